#include "services/storage/media.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/ids.hpp"
#include "services/storage/files.hpp"
#include "services/storage/layout.hpp"
#include "services/storage/media_scope.hpp"
#include "services/storage/scratch.hpp"

namespace lumora::storage {

namespace fs = std::filesystem;

namespace {

std::uint64_t followed_size(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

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

// Unlinks `file` when it exists and may be removed; reports a failure on stderr.
void remove_media_file(const std::string& file, const MediaScope& scope, const char* what) {
    struct stat st {};
    if (file.find('\0') != std::string::npos || ::lstat(file.c_str(), &st) != 0) return;  // nothing there
    if (auto why = refuse_delete(file, scope)) {
        std::fprintf(stderr, "Failed to delete %s file: %s\n", what, why->c_str());
        return;
    }
    if (::unlink(file.c_str()) != 0)
        std::fprintf(stderr, "Failed to delete %s file: %s\n", what, AppError::io_errno(errno).message().c_str());
}

}  // namespace

AppResult<void> delete_video(db::Pool& pool, const std::string& id, const MediaScope& scope) {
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
    remove_media_file(*path, scope, "video");
    auto st = conn->prepare("UPDATE lectures SET video_path = NULL WHERE id = ?");
    st.bind(1, id);
    LUMORA_CHECK(st.execute());
    return {};
}

AppResult<void> delete_screenshot(db::Pool& pool, const std::string& id, const MediaScope& scope) {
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
    remove_media_file(path, scope, "screenshot");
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

AppResult<void> backup_database(const StorageHost& host, db::Pool& pool, const std::string& destination) {
    const fs::path config_dir = host.paths().config_dir;
    sweep_scratch(config_dir);  // what a killed backup left beside its destination
    if (destination.empty()) return Err{AppError::internal("the backup destination is empty")};
    if (destination.find('\0') != std::string::npos)
        return Err{AppError::internal("the backup destination contains a NUL character")};
    // Absolute, so that the text SQLite receives can never be read as a "file:" URI, and never
    // relative to whatever the working folder happens to be.
    if (!fs::path(destination).is_absolute())
        return Err{AppError::internal("the backup destination must be an absolute path")};
    // The folders resolved and ".." applied once, here: SQLite would otherwise apply ".." to
    // the text itself and write somewhere the temporary copy's cleanup does not look.
    fs::path dest = resolve_for_write(fs::path(destination));

    struct stat st {};
    if (::lstat(dest.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return Err{AppError::io_errno(EISDIR)};
        if (::access(dest.parent_path().c_str(), W_OK) != 0) return Err{AppError::io_errno(errno)};
    }
    if (is_live_file(dest, pool.path())) return Err{AppError::internal("the backup cannot replace the live database")};
    {
        // Never Settings/ or Logs/, and only where the user chose (destinations.hpp).
        LUMORA_TRY(auto scope, media_scope(host, &pool));
        if (auto refused = refuse_write(dest, scope)) return Err{AppError::io(std::move(*refused))};
    }

    fs::path tmp_path = dest;
    tmp_path += "." + ids::new_uuid_v4() + ".tmp";
    // An empty file is a valid VACUUM INTO target; made here it has mode 0600. When it cannot
    // be made (no such folder) SQLite reports the failure below.
    ScratchFile tmp(config_dir, tmp_path);

    auto finish = [&]() -> AppResult<void> {
        {
            LUMORA_TRY(auto conn, pool.acquire());
            auto q = conn->prepare("VACUUM INTO ?1");
            q.bind(1, tmp.path().native());
            LUMORA_CHECK(q.execute());
        }
        LUMORA_CHECK(fsync_path(tmp.path()));
        if (::rename(tmp.path().c_str(), dest.c_str()) != 0) return Err{AppError::io_errno(errno)};
        tmp.keep();
        return fsync_parent(dest);
    }();
    return finish;
}

}  // namespace lumora::storage
