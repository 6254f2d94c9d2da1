/*
 * Wraps mkdtemp folders in objects whose destructors delete the tree, with the error_code overload
 * so that a failed removal does not throw.
 */
#include "support/temp_dir.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <stdexcept>
#include <system_error>

namespace lumora::test {

TempDir::TempDir(const std::string& prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X's inside `tmpl` itself.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

OtherFileSystemDir::OtherFileSystemDir() {
    std::string tmpl = "/dev/shm/lumora-test-XXXXXX";
    struct stat shm {
    }, tmp{};
    // mkdtemp comes last, so a missing or same-device /dev/shm creates nothing and leaves `path_`
    // empty.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(std::filesystem::temp_directory_path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev || !mkdtemp(tmpl.data()))
        return;
    path_ = tmpl;
}

OtherFileSystemDir::~OtherFileSystemDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace lumora::test
