/*
 * Moves whole files between disk and string in binary mode, so tests compare exact bytes.
 */
#include "support/files.hpp"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace lumora::test {

void write_file(const std::filesystem::path& file, std::string_view content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << content;
}

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    // The mask keeps the set-id and sticky bits beside rwx and drops the file type.
    return st.st_mode & 07777;
}

}  // namespace lumora::test
