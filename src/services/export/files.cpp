/*
 * Checks destinations and puts bytes on disk for the exports. The check comes before folder
 * creation, opening a source or writing, so a refused path leaves nothing behind. Text goes
 * through write_with_folders or write_whole_file, while place_screenshots judges each stored path
 * by the scope and hands the accepted ones to copy_regular_file. Failures come back as errors,
 * except in place_screenshots, which skips or carries on.
 */
#include "services/export/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/utf8.hpp"
#include "services/export/names.hpp"
#include "services/storage/files.hpp"

namespace lumora::exports {

namespace fs = std::filesystem;

// NUL is looked for first because system calls stop at it, and the path judged would then differ
// from the path opened. The empty test must precede front(), which is undefined on an empty view.
AppResult<void> check_destination(std::string_view path, const storage::MediaScope& scope) {
    if (path.find('\0') != std::string_view::npos) return Err{AppError::io("path contains NUL")};
    if (path.empty() || path.front() != '/') return Err{AppError::io("path must be absolute")};
    if (auto refused = storage::refuse_write(fs::path(path), scope)) return Err{AppError::io(std::move(*refused))};
    return {};
}

namespace {

AppResult<void> create_parent_folders(const fs::path& path) {
    const fs::path parent = path.parent_path();
    // A bare root is its own parent: nothing to create.
    if (parent.empty() || parent == path) return {};
    std::error_code ec;
    // A folder that already exists sets no error, so repeated exports into one folder succeed.
    fs::create_directories(parent, ec);
    if (ec) return Err{AppError::io(ec)};
    return {};
}

}  // namespace

AppResult<void> write_whole_file(std::string_view path, std::string_view content, const storage::MediaScope& scope) {
    LUMORA_CHECK(check_destination(path, scope));
    return storage::write_file_atomic(fs::path(path), content, storage::NewFileMode::Shared);
}

AppResult<void> write_with_folders(std::string_view path, std::string_view content, const storage::MediaScope& scope) {
    // Checked here as well as in write_whole_file, because folders are created in between.
    LUMORA_CHECK(check_destination(path, scope));
    LUMORA_CHECK(create_parent_folders(fs::path(path)));
    return write_whole_file(path, content, scope);
}

AppResult<void> copy_regular_file(const fs::path& source, const fs::path& target, const storage::MediaScope& scope) {
    LUMORA_CHECK(check_destination(target.native(), scope));
    // Non-blocking, so that opening a FIFO cannot hang; only regular files are read.
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return Err{AppError::io_errno(errno)};
    struct stat st {};
    // Asks the open descriptor, not the path, so the file tested is the file read even if the path
    // is replaced meanwhile.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return Err{AppError::io("Not a regular file")};
    }
    // The callback reports 0 at end of file, or the errno of the failed read or write.
    auto copied = storage::replace_file(target, storage::NewFileMode::Shared, [&](int out) {
        char buf[1 << 16];
        while (true) {
            const ssize_t n = ::read(in, buf, sizeof buf);
            if (n == 0) return 0;
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return errno;
            }
            // A read may return fewer bytes than the buffer's 65,536, so only the n bytes received
            // are passed on.
            if (const int err = storage::write_all(out, std::string_view(buf, static_cast<std::size_t>(n))); err != 0)
                return err;
        }
    });
    ::close(in);
    return copied;
}

// Skipped paths leave no gap in the result, so links[i] need not belong to stored[i].
std::vector<std::string> place_screenshots(const std::vector<std::string>& stored, const ScreenshotPlacement& where) {
    std::vector<std::string> links;
    if (stored.empty()) return links;
    if (where.assets) {
        std::error_code ec;
        if (!fs::exists(*where.assets, ec)) fs::create_directories(*where.assets, ec);  // a failure is ignored
    }
    for (const auto& path : stored) {
        const auto name = screenshot_file_name(path);
        if (!name) continue;
        const fs::path source = where.data_dir / fs::path(path);  // an absolute stored path stays as it is
        // Only media the scope admits, judged where it really is; a refused one is as missing.
        const auto real = storage::resolved(source);
        if (!real || !where.scope.admits(*real) || storage::is_database_file(*real, where.scope)) continue;
        if (where.assets) {
            (void)copy_regular_file(*real, *where.assets / *name, where.scope);  // a failed copy keeps its link
            links.push_back("assets/" + utf8::lossy(*name));
        } else {
            std::string link = utf8::lossy(path);
            // For example, "shots\a.png" is linked as "shots/a.png".
            for (char& c : link) {
                if (c == '\\') c = '/';
            }
            links.push_back(std::move(link));
        }
    }
    return links;
}

}  // namespace lumora::exports
