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

}  // namespace lumora::test
