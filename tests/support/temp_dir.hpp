// A fresh temporary folder, removed with everything in it when the object goes away.
#pragma once

#include <filesystem>
#include <string>

namespace lumora::test {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "lumora-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

// A fresh folder on /dev/shm, removed with everything in it, for tests that need a second file
// system. `path()` is empty when there is no /dev/shm or it lies on the temporary folder's
// file system.
class OtherFileSystemDir {
public:
    OtherFileSystemDir();
    ~OtherFileSystemDir();
    OtherFileSystemDir(const OtherFileSystemDir&) = delete;
    OtherFileSystemDir& operator=(const OtherFileSystemDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace lumora::test
