#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/dump_commands.hpp"
#include "types/commands.hpp"

namespace lumora {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The committed listing is the reviewed state of every command's arguments. When a change
// is intended, regenerate it with `build/lumora --dump-commands > tests/golden/commands.txt`.
TEST(DumpCommandsTest, MatchesTheCommittedListing) {
    const std::string listing = app::dump_commands();
    const std::string golden = read_file(LUMORA_SOURCE_DIR "/tests/golden/commands.txt");
    if (listing != golden) {
        const std::string fresh = LUMORA_BUILD_DIR "/commands.txt";
        std::ofstream(fresh, std::ios::binary) << listing;
        ADD_FAILURE() << "the command listing differs from tests/golden/commands.txt; the fresh listing is in " << fresh
                      << " (diff it, and if the change is intended copy it over the golden file)";
    }
}

TEST(DumpCommandsTest, OneLinePerCommandInTableOrder) {
    const auto lines = lines_of(app::dump_commands());
    ASSERT_GT(lines.size(), sig::kCommandCount);
    std::size_t i = 0;
    std::apply(
        [&](const auto&... s) {
            (
                [&] {
                    const std::string& line = lines[i++];
                    EXPECT_EQ(line.rfind(std::string(s.name) + "(", 0), 0u) << line;
                    // Every declared key is printed, in order.
                    std::size_t at = 0;
                    for (std::string_view key : s.keys) {
                        const auto found = line.find(std::string(key) + ": ", at);
                        ASSERT_NE(found, std::string::npos) << line << " lacks " << key;
                        at = found + key.size();
                    }
                }(),
                ...);
        },
        sig::all);
    EXPECT_EQ(lines[sig::kCommandCount], "");
    // Injected keys keep their place among the sent ones.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "storage_change_location(app: injected AppHandle, input: ChangeLocationInput, state: injected "
                        "DbState)"),
              lines.end());
}

}  // namespace
}  // namespace lumora
