/*
 * Adds up entry sizes below a folder. walk_size examines and opens the top folder by path; walk
 * then descends through descriptors, with every level adding to the same total. Each level keeps
 * its folder open while it works on a subfolder, so depth costs descriptors.
 */
#include "services/storage/dir_size.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lumora::storage {
namespace {

// Adds the sizes below the open folder `fd` (closed by this call) to `total`. Returns 0, or
// the errno of the first failure in strict mode.
int walk(int fd, WalkMode mode, std::uint64_t& total) {
    const bool strict = mode == WalkMode::Strict;
    DIR* d = ::fdopendir(fd);
    // Once fdopendir succeeds, closedir closes `fd`; only on failure is it still ours to close.
    if (!d) {
        const int err = errno;
        ::close(fd);
        return strict ? err : 0;
    }
    const int dfd = ::dirfd(d);
    int failure = 0;
    while (failure == 0) {
        // readdir answers null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent* e = ::readdir(d);
        if (!e) {
            if (errno != 0 && strict) failure = errno;
            break;
        }
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;

        bool is_dir = e->d_type == DT_DIR;
        if (!is_dir) {
            struct stat st {};
            if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (strict) failure = errno;
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                is_dir = true;  // d_type was unknown
            } else {
                total += static_cast<std::uint64_t>(st.st_size);
                continue;
            }
        }
        const int sub = ::openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            if (strict) failure = errno;
            continue;
        }
        // A strict failure ends the loop here and in each caller above, and closedir still runs at
        // every level.
        failure = walk(sub, mode, total);
    }
    ::closedir(d);
    return failure;
}

}  // namespace

AppResult<std::uint64_t> walk_size(const std::filesystem::path& dir, WalkMode mode) {
    struct stat st {};
    // stat and the open below follow links, so `dir` itself may be a link to a folder.
    if (::stat(dir.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) return std::uint64_t{0};  // does not exist
        if (mode == WalkMode::Tolerant) return std::uint64_t{0};
        return Err{AppError::io_errno(err)};
    }
    // A regular file passes stat but fails here with ENOTDIR: an error when strict, 0 when
    // tolerant.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (mode == WalkMode::Tolerant) return std::uint64_t{0};
        return Err{AppError::io_errno(errno)};
    }
    std::uint64_t total = 0;
    if (const int err = walk(fd, mode, total); err != 0) return Err{AppError::io_errno(err)};
    return total;
}

}  // namespace lumora::storage
