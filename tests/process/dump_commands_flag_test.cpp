// `lumora --dump-commands` prints the command listing and exits without starting the program.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "app/dump_commands.hpp"

namespace lumora {
namespace {

TEST(DumpCommandsFlagTest, PrintsTheListingAndExits) {
    FILE* p = ::popen(LUMORA_EXE " --dump-commands", "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = ::pclose(p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(out, app::dump_commands());
}

}  // namespace
}  // namespace lumora
