/*
 * Runs the built program as a child process and checks it through its pipes. What is read from
 * standard error accumulates in the child, so wait_started and extension_ws_port can both search
 * the same text. connect_extension dials the port found there, and stop sends a signal and waits a
 * bounded time.
 */
#include "support/headless.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <regex>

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

int extension_ws_port(HeadlessProgram& p) {
    // The closing newline in the pattern keeps a port that has only half arrived, such as 421 of
    // 42133, from matching.
    static const std::regex kListening(R"(WebSocket Server listening on ws://127\.0\.0\.1:(\d+)\n)");
    for (int i = 0; i < 300; ++i) {
        // This byte is not expected in the log, so a call keeps reading for its full 100 ms, and
        // 300 rounds make the 30 s limit.
        const std::string err = p.child().read_err_until("\x01", 100ms);
        std::smatch m;
        if (std::regex_search(err, m, kListening)) return std::stoi(m[1]);
    }
    return 0;
}

std::unique_ptr<bridge::WsClient> connect_extension(HeadlessProgram& p) {
    const int port = extension_ws_port(p);
    EXPECT_NE(port, 0) << p.child().err();
    bridge::WsClient::Options o;
    o.port = static_cast<std::uint16_t>(port);
    o.headers = {{"Origin", "chrome-extension://abcdefghijklmnopabcdefghijklmnop"}};
    auto ws = bridge::WsClient::connect(o);
    EXPECT_TRUE(ws.ok()) << (ws.ok() ? "" : ws.error());
    return ws.ok() ? std::move(*ws) : nullptr;
}

}  // namespace lumora::test
