#include "support/headless.hpp"

#include <gtest/gtest.h>
#include <signal.h>

namespace lumora::test {

using namespace std::chrono_literals;

HeadlessProgram::HeadlessProgram(const PrivateHome& home, std::vector<std::string> extra) : home_(home) {
    std::vector<std::string> argv = {build_binary("lumora"), "--headless"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    child_ = std::make_unique<Child>(argv, home_.env());
}

void HeadlessProgram::wait_started(std::string_view db_line) {
    child_->read_out_until("\n", 30s);
    child_->read_err_until(std::string(db_line), 30s);
    ASSERT_NE(child_->out().find("http://127.0.0.1:"), std::string::npos) << child_->out();
    ASSERT_NE(child_->err().find(db_line), std::string::npos) << child_->err();
}

RunResult HeadlessProgram::invoke(const std::string& cmd, const std::string& args, const std::string& window) const {
    return run_program({build_binary("lumora-invoke"), "--window", window, cmd, args}, home_.env());
}

std::optional<int> HeadlessProgram::stop() {
    child_->signal(SIGTERM);
    return child_->wait(10s);
}

}  // namespace lumora::test
