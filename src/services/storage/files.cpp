/*
 * Creates private folders, replaces files durably and compares paths. write_file_atomic supplies
 * write_all as the filler for replace_file, which finishes with fsync_parent. The comparisons work
 * on path text alone; only canonical_form consults the file system. Where cleanup follows a failed
 * call, errno is saved first, since close or unlink may change it.
 */
#include "services/storage/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/ids.hpp"
#include "services/storage/dir_size.hpp"

namespace lumora::storage {

namespace fs = std::filesystem;

AppResult<void> make_private_dirs(const fs::path& dir) {
    if (dir.empty()) return Err{AppError::io_errno(ENOENT)};
    fs::path current;
    const fs::path last = strip_trailing_separators(dir);
    for (const auto& part : dir) {
        current /= part;
        if (part.empty() || part == "/" || part == "." || part == "..") continue;
        // Creating first and examining only on EEXIST means that another process making the same
        // folder in between does no harm.
        if (::mkdir(current.c_str(), 0700) == 0) continue;
        const int err = errno;
        if (err != EEXIST) return Err{AppError::io_errno(err)};
        // Something is there: fine when it is a folder; a file in the middle makes the next
        // level fail with "Not a directory", a file at the end is "File exists".
        struct stat st {};
        if (::stat(current.c_str(), &st) != 0) return Err{AppError::io_errno(errno)};
        if (!S_ISDIR(st.st_mode) && strip_trailing_separators(current) == last) return Err{AppError::io_errno(EEXIST)};
    }
    return {};
}

AppResult<void> fsync_path(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Err{AppError::io_errno(errno)};
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    // Some file systems do not sync folders; that is not a failure of ours.
    if (rc != 0 && err != EINVAL && err != EROFS) return Err{AppError::io_errno(err)};
    return {};
}

AppResult<void> fsync_parent(const fs::path& p) {
    fs::path parent = p.parent_path();
    if (parent.empty()) parent = ".";
    return fsync_path(parent);
}

int write_all(int fd, std::string_view content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write may take only part: for 10 bytes, a first write of 6 leaves `done` at 6 and the
        // next one starts there with 4.
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

AppResult<void> replace_file(const fs::path& target, NewFileMode mode, const std::function<int(int fd)>& fill) {
    // The temporary file sits beside the target because rename cannot cross file systems.
    fs::path tmp = target.parent_path();
    if (tmp.empty()) tmp = ".";
    // A short name of its own: the target's name plus a suffix could pass NAME_MAX.
    tmp /= ".lumora-" + ids::new_uuid_v4() + ".tmp";
    const int fd =
        ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode == NewFileMode::Private ? 0600 : 0666);
    if (fd < 0) return Err{AppError::io_errno(errno)};
    auto fail = [&](int err) -> AppResult<void> {
        ::close(fd);
        ::unlink(tmp.c_str());
        return Err{AppError::io_errno(err)};
    };
    if (mode == NewFileMode::Shared) {
        struct stat old {};
        // fchmod sets the old bits exactly, where the mode given to open is cut by the umask.
        // lstat keeps the bits of a link's destination from being copied.
        if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0)
            return fail(errno);
    }
    if (const int err = fill(fd); err != 0) return fail(err);
    // Content must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (::fsync(fd) != 0) return fail(errno);
    // `fail` would close the descriptor a second time, so from here on errors only unlink.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return Err{AppError::io_errno(err)};
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return Err{AppError::io_errno(err)};
    }
    // An error here comes after the rename: the target already has the new content, but it may not
    // survive a power loss.
    return fsync_parent(target);
}

AppResult<void> write_file_atomic(const fs::path& target, std::string_view content, NewFileMode mode) {
    return replace_file(target, mode, [&](int fd) { return write_all(fd, content); });
}

fs::path strip_trailing_separators(const fs::path& p) {
    std::string s = p.native();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return fs::path(std::move(s));
}

bool same_root(const fs::path& a, const fs::path& b) {
    return strip_trailing_separators(a) == strip_trailing_separators(b);
}

bool is_within(const fs::path& inner, const fs::path& outer) {
    const fs::path in = strip_trailing_separators(inner);
    const fs::path out = strip_trailing_separators(outer);
    auto i = in.begin();
    // "/x/ab" against "/x/a" matches "/" and "x", then fails on "ab". An empty `outer` has no
    // components and so contains every path, which is why has_hidden_part tests for an empty home
    // first.
    for (auto o = out.begin(); o != out.end(); ++o, ++i) {
        if (o->empty()) continue;  // a trailing "" element cannot occur after stripping, but be safe
        if (i == in.end() || *i != *o) return false;
    }
    return true;
}

fs::path canonical_form(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    if (ec) {
        fs::path abs = fs::absolute(p, ec);
        // fs::absolute resets `ec` on success, so it now tells only whether that call failed; if
        // so, `p` itself is normalised.
        c = (ec ? p : abs).lexically_normal();
    }
    return strip_trailing_separators(c);
}

std::uint64_t dir_size(const fs::path& dir) { return walk_size(dir, WalkMode::Tolerant).value_or(0); }

}  // namespace lumora::storage
