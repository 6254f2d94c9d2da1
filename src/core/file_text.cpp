/*
 * Copies a file through a binary stream, so no line ending is translated.
 */
#include "core/file_text.hpp"

#include <fstream>
#include <sstream>

namespace lumora {

std::optional<std::string> read_file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    // An empty file sets the fail bit on `ss`, not on `in`, and so yields an empty string.
    if (in.bad()) return std::nullopt;
    return ss.str();
}

}  // namespace lumora
