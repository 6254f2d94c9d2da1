// Reading a whole small file (a pointer file, a record, a /proc entry) into memory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lumora {

// The bytes of the file at `path`, or nothing when it cannot be opened or read.
std::optional<std::string> read_file_text(const std::filesystem::path& path);

}  // namespace lumora
