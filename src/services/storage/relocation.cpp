#include "services/storage/relocation.hpp"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "core/ids.hpp"
#include "core/white_space.hpp"
#include "database/connection.hpp"
#include "database/pool.hpp"
#include "services/capture/state.hpp"
#include "services/settings/store.hpp"
#include "services/storage/files.hpp"
#include "services/storage/layout.hpp"
#include "services/storage/media.hpp"

namespace lumora::storage {

namespace fs = std::filesystem;

std::shared_mutex& root_lock() {
    static std::shared_mutex mu;
    return mu;
}

// ---------------------------------------------------------------------------------------------
// Copy road

AppResult<void> copy_dir_recursive(const fs::path& source, const fs::path& target, const CopyHooks& hooks) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(target, ec))) LUMORA_CHECK(make_private_dirs(target));
    fs::directory_iterator it(source, ec);
    if (ec) return Err{AppError::io(ec)};
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return Err{AppError::io(ec)};
        const fs::path from = it->path();
        const fs::path to = target / from.filename();
        const auto st = it->symlink_status(ec);
        if (ec) return Err{AppError::io(ec)};
        if (fs::is_directory(st)) {
            LUMORA_CHECK(copy_dir_recursive(from, to, hooks));
            continue;
        }
        if (hooks.before_file) LUMORA_CHECK(hooks.before_file(from));
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (ec) return Err{AppError::io(ec)};
        LUMORA_CHECK(fsync_path(to));
    }
    if (ec) return Err{AppError::io(ec)};
    return fsync_path(target);
}

namespace {

// What a tree holds: relative path -> size of each file (folders as -1); the sizes of the
// source follow links, as the copy does.
using TreeShape = std::map<std::string, std::int64_t>;

AppResult<TreeShape> shape_of(const fs::path& root, bool follow_links) {
    TreeShape out;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, ec);
    if (ec) return Err{AppError::io(ec)};
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return Err{AppError::io(ec)};
        const std::string rel = it->path().lexically_relative(root).native();
        const auto lst = it->symlink_status(ec);
        if (ec) return Err{AppError::io(ec)};
        if (fs::is_directory(lst)) {
            out[rel] = -1;
            continue;
        }
        struct stat st {};
        const int rc = follow_links ? ::stat(it->path().c_str(), &st) : ::lstat(it->path().c_str(), &st);
        if (rc != 0) return Err{AppError::io_errno(errno)};
        out[rel] = static_cast<std::int64_t>(st.st_size);
    }
    if (ec) return Err{AppError::io(ec)};
    return out;
}

// PRAGMA quick_check of a database file that nobody else has open.
AppResult<void> quick_check(const fs::path& file) {
    db::ensure_sqlite_configured();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        AppError e = db ? db::engine_error(db) : db::engine_error(rc, sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return Err{e};
    }
    std::string verdict;
    sqlite3_stmt* st = nullptr;
    int prc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr);
    if (prc == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        const auto* t = sqlite3_column_text(st, 0);
        verdict = t ? reinterpret_cast<const char*>(t) : "";
    } else {
        verdict = sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    if (verdict != "ok") return Err{AppError::io("the copied database failed its check: " + verdict)};
    return {};
}

AppResult<void> verify_copy(const fs::path& source, const fs::path& copy, const std::optional<fs::path>& database_rel) {
    LUMORA_TRY(auto want, shape_of(source, true));
    LUMORA_TRY(auto got, shape_of(copy, false));
    if (want.size() != got.size())
        return Err{AppError::io("the copy holds " + std::to_string(got.size()) + " entries instead of " +
                                std::to_string(want.size()))};
    for (const auto& [rel, size] : want) {
        auto it = got.find(rel);
        if (it == got.end()) return Err{AppError::io("the copy lacks " + rel)};
        if (it->second != size) return Err{AppError::io("the copy of " + rel + " differs in size")};
    }
    if (database_rel && fs::exists(copy / *database_rel)) LUMORA_CHECK(quick_check(copy / *database_rel));
    return {};
}

std::optional<std::string> read_whole(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ---------------------------------------------------------------------------------------------
// Checks on the request

AppResult<void> check_new_path(const std::string& text) {
    if (text.empty()) return Err{AppError::internal("the new storage location is empty")};
    if (text.find('\0') != std::string::npos)
        return Err{AppError::internal("the new storage location contains a NUL character")};
    if (text::has_outer_white_space(text))
        return Err{AppError::internal("the new storage location begins or ends with white space")};
    if (!fs::path(text).is_absolute())
        return Err{AppError::internal("the new storage location must be an absolute path")};
    return {};
}

// Whether `p` is missing, or an empty folder (not a link to one).
AppResult<bool> usable_target(const fs::path& p, bool& exists) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            exists = false;
            return true;
        }
        return Err{AppError::io_errno(errno)};
    }
    exists = true;
    if (!S_ISDIR(st.st_mode)) return false;
    std::error_code ec;
    const bool empty = fs::is_empty(p, ec);
    if (ec) return Err{AppError::io(ec)};
    return empty;
}

bool recording_in_progress(const StorageHost& host) {
    auto capture = host.capture();
    if (!capture) return false;
    {
        std::lock_guard lk(capture->mic_mutex);
        if (capture->mic) return true;
    }
    std::lock_guard lk(capture->sys_mutex);
    return static_cast<bool>(capture->sys);
}

AppResult<void> write_root_setting(db::Connection& conn, const std::string& value) {
    return settings::write_setting(conn, kRootSettingKey, value);
}

// Media paths that point into the old root follow it to the new one.
AppResult<void> rewrite_media_paths(db::Connection& conn, const std::string& old_prefix,
                                    const std::string& new_prefix) {
    static constexpr const char* kStatements[] = {
        "UPDATE lectures SET video_path = ?2 || substr(video_path, length(?1) + 1) "
        "WHERE substr(video_path, 1, length(?1)) = ?1",
        "UPDATE screenshots SET file_path = ?2 || substr(file_path, length(?1) + 1) "
        "WHERE substr(file_path, 1, length(?1)) = ?1",
        "UPDATE auto_bookmarks SET screenshot_path = ?2 || substr(screenshot_path, length(?1) + 1) "
        "WHERE substr(screenshot_path, 1, length(?1)) = ?1",
        "UPDATE folders SET cover_image_path = ?2 || substr(cover_image_path, length(?1) + 1) "
        "WHERE substr(cover_image_path, 1, length(?1)) = ?1",
    };
    for (const char* sql : kStatements) {
        auto st = conn.prepare(sql);
        st.bind(1, old_prefix).bind(2, new_prefix);
        LUMORA_CHECK(st.execute());
    }
    return {};
}

void note(const std::string& line) { std::fprintf(stderr, "[Storage] %s\n", line.c_str()); }

// Writes the root setting through the pool and the pointer file (its failure only noted):
// the steps of a call that moves nothing.
AppResult<records::StorageLayout> record_without_move(const StorageHost& host, db::Pool& pool, const fs::path& new_root,
                                                      const std::string& new_path) {
    if (auto first = ensure_storage_layout(new_root); !first.ok()) return Err{first.error()};
    {
        LUMORA_TRY(auto conn, pool.acquire());
        LUMORA_CHECK(write_root_setting(*conn, new_path));
    }
    const auto paths = host.paths();
    if (!paths.config_dir.empty()) {
        (void)make_private_dirs(paths.config_dir);
        if (auto w = write_file_atomic(pointer_file(paths), new_path); !w.ok())
            note("could not record the storage location for the next start: " + w.error().display());
    }
    return ensure_storage_layout(new_root);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

AppResult<records::StorageLayout> change_storage_root(StorageHost& host, DbState& state, const std::string& new_path,
                                                      const MoveOptions& options) {
    LUMORA_CHECK(check_new_path(new_path));
    std::unique_lock lock(root_lock());
    db::Pool& pool = *state.pool;
    remember_default_root(default_root(host.paths()));

    LUMORA_TRY(const fs::path old_as_stored, current_root(host, pool));
    const fs::path new_as_sent(new_path);
    if (same_root(old_as_stored, new_as_sent)) return record_without_move(host, pool, new_as_sent, new_path);

    // The file-system work uses the roots without trailing separators ("/x/Lib/" has no file
    // name); the answer and the records keep the path as sent.
    const fs::path old_root = strip_trailing_separators(old_as_stored);
    const fs::path new_root = strip_trailing_separators(new_as_sent);

    const fs::path old_c = canonical_form(old_root);
    const fs::path new_c = canonical_form(new_root);
    if (is_within(new_c, old_c)) return Err{AppError::internal("the new storage location lies inside the current one")};
    if (is_within(old_c, new_c)) return Err{AppError::internal("the current storage location lies inside the new one")};
    bool target_existed = false;
    LUMORA_TRY(bool usable, usable_target(new_root, target_existed));
    if (!usable) return Err{AppError::internal("the new storage location must be an empty folder or a new one")};

    std::error_code ec;
    if (!fs::exists(fs::symlink_status(old_root, ec))) {
        // Nothing to move: the new root starts empty.
        LUMORA_CHECK(make_private_dirs(new_root));
        return record_without_move(host, pool, new_as_sent, new_path);
    }
    if (recording_in_progress(host))
        return Err{AppError::internal("a recording is in progress; move the storage location after it ends")};

    // Where the live database is now and where it will be.
    const fs::path live_db = pool.path();
    const fs::path live_db_c = canonical_form(live_db);
    std::optional<fs::path> db_rel;
    if (is_within(live_db_c, old_c)) db_rel = live_db_c.lexically_relative(old_c);
    const fs::path moved_db = db_rel ? new_root / *db_rel : live_db;

    // Quiesce: flush the write-ahead log, then close every connection.
    if (auto conn = pool.acquire(); conn.ok()) (void)(*conn)->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    if (auto s = pool.suspend(options.drain_timeout); !s.ok())
        return Err{AppError::internal("the database stayed busy; the storage location was not changed")};
    bool resumed = false;
    auto resume_old = [&] {
        if (!resumed) pool.resume();
        resumed = true;
    };

    // Move the tree.
    if (auto r = make_private_dirs(new_root.parent_path()); !r.ok()) {
        resume_old();
        return Err{r.error()};
    }
    bool renamed = false;
    if (!options.force_copy && ::rename(old_root.c_str(), new_root.c_str()) == 0) {
        renamed = true;
        (void)fsync_parent(new_root);
        (void)fsync_parent(old_root);
    } else {
        const fs::path staging = new_root.parent_path() /
                                 ("." + new_root.filename().native() + ".moving-" + ids::new_uuid_v4().substr(0, 8));
        auto copied = copy_dir_recursive(old_root, staging, options.hooks);
        if (copied.ok()) copied = verify_copy(old_root, staging, db_rel);
        if (copied.ok() && ::rename(staging.c_str(), new_root.c_str()) != 0) copied = Err{AppError::io_errno(errno)};
        if (!copied.ok()) {
            fs::remove_all(staging, ec);
            resume_old();
            return Err{copied.error()};
        }
        (void)fsync_parent(new_root);
    }

    auto undo_move = [&] {
        if (renamed) {
            if (::rename(new_root.c_str(), old_root.c_str()) != 0)
                note("could not move the storage folder back to " + old_root.native());
        } else {
            fs::remove_all(new_root, ec);
        }
        if (target_existed) (void)make_private_dirs(new_root);
        resume_old();
    };

    // Record the move: media paths and the settings row in one transaction, the pointer file
    // before the commit; undo everything when any step fails.
    const auto paths = host.paths();
    const fs::path pointer = paths.config_dir.empty() ? fs::path() : pointer_file(paths);
    std::optional<std::string> old_pointer;
    bool pointer_written = false;
    auto recorded = [&]() -> AppResult<void> {
        LUMORA_TRY(auto conn, db::Connection::open(moved_db));
        LUMORA_TRY(auto tx, conn->begin());
        std::vector<std::string> old_prefixes{old_root.native() + "/"};
        if (old_c.native() + "/" != old_prefixes.front()) old_prefixes.push_back(old_c.native() + "/");
        const std::string new_prefix = new_root.native() + "/";
        for (const auto& prefix : old_prefixes) LUMORA_CHECK(rewrite_media_paths(*conn, prefix, new_prefix));
        LUMORA_CHECK(write_root_setting(*conn, new_path));
        if (!pointer.empty()) {
            old_pointer = read_whole(pointer);
            LUMORA_CHECK(make_private_dirs(paths.config_dir));
            LUMORA_CHECK(write_file_atomic(pointer, new_path));
            pointer_written = true;
        }
        auto committed = tx.commit();
        if (!committed.ok()) return Err{committed.error()};
        return {};
    }();
    if (!recorded.ok()) {
        if (pointer_written) {
            if (old_pointer) {
                (void)write_file_atomic(pointer, *old_pointer);
            } else {
                ::unlink(pointer.c_str());
            }
        }
        undo_move();
        return Err{recorded.error()};
    }

    // The new place is in use from here on.
    pool.resume(moved_db);
    resumed = true;
    host.set_storage_root(new_root);

    if (!renamed) {
        std::error_code rm;
        fs::remove_all(old_root, rm);
        if (rm) note("could not remove the old storage folder " + old_root.native() + ": " + rm.message());
    }
    return ensure_storage_layout(new_as_sent);
}

}  // namespace lumora::storage
