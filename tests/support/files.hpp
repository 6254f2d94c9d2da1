// Small file helpers shared by the tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lumora::test {

// Writes `content` to `file`, creating its folders.
void write_file(const std::filesystem::path& file, std::string_view content);
// The whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& file);
// Permission bits of a path (lstat: a link's own); 0 when it does not exist.
unsigned mode_of(const std::filesystem::path& p);

}  // namespace lumora::test
