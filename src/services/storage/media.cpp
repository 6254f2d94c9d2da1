#include "services/storage/media.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "core/ids.hpp"
#include "services/storage/files.hpp"
#include "services/storage/layout.hpp"

namespace lumora::storage {

namespace fs = std::filesystem;

namespace {

std::uint64_t followed_size(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

// The root that holds the open database (root/Data/lumora.sqlite).
fs::path root_of_database(const fs::path& db) { return db.parent_path().parent_path(); }

}  // namespace

AppResult<records::StorageBreakdown> storage_breakdown(const StorageHost& host, db::Pool& pool) {
    LUMORA_TRY(auto layout, resolve_storage_layout(host, pool));
    records::StorageBreakdown b;
    b.databaseBytes = followed_size(layout.data / "lumora.sqlite");
    b.logsBytes = dir_size(layout.logs);
    {
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare("SELECT video_path FROM lectures WHERE video_path IS NOT NULL AND deleted_at IS NULL");
        LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
            LUMORA_TRY(auto path, row.get<std::string>(0));
            b.videosBytes += followed_size(path);
            return {};
        }));
    }
    b.otherBytes = sub_floor(sub_floor(dir_size(layout.data), b.databaseBytes), b.videosBytes);
    b.totalBytes = b.databaseBytes + b.videosBytes + b.logsBytes + b.otherBytes;
    return b;
}

namespace {

std::mutex g_default_root_mu;
fs::path g_default_root;

}  // namespace

void remember_default_root(const fs::path& root) {
    std::lock_guard lk(g_default_root_mu);
    g_default_root = root;
}

AppResult<std::vector<fs::path>> deletable_roots(db::Pool& pool, const StoragePaths* paths) {
    std::vector<fs::path> roots{root_of_database(pool.path())};
    {
        std::lock_guard lk(g_default_root_mu);
        if (!g_default_root.empty()) roots.push_back(g_default_root);
    }
    std::optional<std::string> stored;
    {
        LUMORA_TRY(auto conn, pool.acquire());
        LUMORA_TRY(stored, stored_root(*conn));
    }
    if (stored && !stored->empty()) roots.emplace_back(*stored);
    if (paths) {
        roots.push_back(default_root(*paths));
        if (!paths->root.empty()) roots.push_back(paths->root);
    }
    for (auto& r : roots) r = canonical_form(r);
    return roots;
}

std::optional<std::string> refuse_delete(const fs::path& file, const std::vector<fs::path>& roots) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return AppError::io_errno(errno).message();
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return std::string("not a regular file");
    // The entry's own location: its folder resolved, its name as it stands (a link is removed,
    // never followed).
    const fs::path where = canonical_form(file.parent_path()) / file.filename();
    for (const auto& r : roots)
        if (!r.empty() && is_within(where, r) && where != r) return std::nullopt;
    return std::string("refusing to delete a file outside the storage folders");
}

namespace {

// Unlinks `file` when it exists and may be removed; reports a failure on stderr.
void remove_media_file(const std::string& file, const std::vector<fs::path>& roots, const char* what) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return;  // nothing there
    if (auto why = refuse_delete(file, roots)) {
        std::fprintf(stderr, "Failed to delete %s file: %s\n", what, why->c_str());
        return;
    }
    if (::unlink(file.c_str()) != 0)
        std::fprintf(stderr, "Failed to delete %s file: %s\n", what, AppError::io_errno(errno).message().c_str());
}

}  // namespace

AppResult<void> delete_video(db::Pool& pool, const std::string& id, const std::vector<fs::path>& roots) {
    LUMORA_TRY(auto conn, pool.acquire());
    std::optional<std::string> path;
    {
        auto st = conn->prepare("SELECT video_path FROM lectures WHERE id = ?");
        st.bind(1, id);
        LUMORA_TRY(auto row, st.first_row<std::optional<std::string>>());
        if (!row) return {};
        path = std::move(*row);
    }
    if (!path) return {};
    remove_media_file(*path, roots, "video");
    auto st = conn->prepare("UPDATE lectures SET video_path = NULL WHERE id = ?");
    st.bind(1, id);
    LUMORA_CHECK(st.execute());
    return {};
}

AppResult<void> delete_screenshot(db::Pool& pool, const std::string& id, const std::vector<fs::path>& roots) {
    LUMORA_TRY(auto conn, pool.acquire());
    std::string path;
    {
        auto st = conn->prepare("SELECT file_path FROM screenshots WHERE id = ?");
        st.bind(1, id);
        LUMORA_TRY(auto row, st.first_row<std::string>());
        if (!row) return {};
        path = std::move(*row);
    }
    // The row goes first: a key frame that a timeline event or a knowledge node still names
    // cannot be deleted, and must then keep its image.
    {
        auto st = conn->prepare("DELETE FROM screenshots WHERE id = ?");
        st.bind(1, id);
        LUMORA_CHECK(st.execute());
    }
    remove_media_file(path, roots, "screenshot");
    return {};
}

// ---------------------------------------------------------------------------------------------
// Backup

namespace {

bool same_folder(const fs::path& a, const fs::path& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.empty() ? "." : a.c_str(), &sa) != 0 || ::stat(b.empty() ? "." : b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Whether `dest` names the live database or one of its companion files.
bool is_live_file(const fs::path& dest, const fs::path& live) {
    if (!same_folder(dest.parent_path(), live.parent_path())) return false;
    const std::string name = dest.filename().native();
    const std::string base = live.filename().native();
    return name == base || name == base + "-wal" || name == base + "-shm" || name == base + "-journal";
}

}  // namespace

AppResult<void> backup_database(db::Pool& pool, const std::string& destination) {
    if (destination.empty()) return Err{AppError::internal("the backup destination is empty")};
    if (destination.find('\0') != std::string::npos)
        return Err{AppError::internal("the backup destination contains a NUL character")};
    // Absolute, so that the text SQLite receives can never be read as a "file:" URI.
    std::error_code ec;
    fs::path dest = fs::absolute(fs::path(destination), ec);
    if (ec) return Err{AppError::io(ec)};

    struct stat st {};
    if (::lstat(dest.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return Err{AppError::io_errno(EISDIR)};
        if (::access(dest.parent_path().c_str(), W_OK) != 0) return Err{AppError::io_errno(errno)};
    }
    if (is_live_file(dest, pool.path())) return Err{AppError::internal("the backup cannot replace the live database")};

    fs::path tmp = dest;
    tmp += "." + ids::new_uuid_v4() + ".tmp";
    // An empty file is a valid VACUUM INTO target; creating it here gives it mode 0600. When
    // it cannot be created (no such folder) SQLite reports the failure below.
    if (const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) ::close(fd);

    auto vacuum = [&]() -> AppResult<void> {
        LUMORA_TRY(auto conn, pool.acquire());
        auto q = conn->prepare("VACUUM INTO ?1");
        q.bind(1, tmp.native());
        LUMORA_CHECK(q.execute());
        return {};
    }();
    auto finish = [&]() -> AppResult<void> {
        LUMORA_CHECK(vacuum);
        LUMORA_CHECK(fsync_path(tmp));
        if (::rename(tmp.c_str(), dest.c_str()) != 0) return Err{AppError::io_errno(errno)};
        return fsync_parent(dest);
    }();
    if (!finish.ok()) ::unlink(tmp.c_str());
    return finish;
}

}  // namespace lumora::storage
