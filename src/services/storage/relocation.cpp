#include "services/storage/relocation.hpp"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>

#include "core/file_text.hpp"
#include "core/ids.hpp"
#include "core/white_space.hpp"
#include "database/connection.hpp"
#include "database/pool.hpp"
#include "platform/process.hpp"
#include "services/capture/state.hpp"
#include "services/settings/store.hpp"
#include "services/storage/files.hpp"
#include "services/storage/layout.hpp"
#include "services/storage/move_record.hpp"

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

bool exists_here(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

bool non_empty_folder(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    std::error_code ec;
    return !fs::is_empty(p, ec) && !ec;
}

fs::path pointer_in(const fs::path& config_dir) {
    return config_dir.empty() ? fs::path() : config_dir / kPointerFileName;
}

void stage_reached(const MoveOptions& options, MoveStage stage) {
    if (options.at_stage) options.at_stage(stage);
}

// The database step of a move, on the moved database: the media paths and the root setting in
// one transaction, the pointer file replaced before the commit. Running it again changes
// nothing more.
AppResult<void> record_move(const MoveRecord& m, const fs::path& config_dir, const MoveOptions& options) {
    LUMORA_TRY(auto conn, db::Connection::open(m.database));
    LUMORA_TRY(auto tx, conn->begin());
    for (const auto& prefix : m.old_prefixes) LUMORA_CHECK(rewrite_media_paths(*conn, prefix, m.new_prefix));
    LUMORA_CHECK(write_root_setting(*conn, m.new_path));
    if (!config_dir.empty()) {
        LUMORA_CHECK(make_private_dirs(config_dir));
        LUMORA_CHECK(write_file_atomic(pointer_in(config_dir), m.new_path));
    }
    stage_reached(options, MoveStage::PointerWritten);
    return tx.commit();
}

// The pointer file as it was before the move.
void restore_pointer(const MoveRecord& m, const fs::path& config_dir) {
    const fs::path pointer = pointer_in(config_dir);
    if (pointer.empty()) return;
    if (m.old_pointer) {
        (void)write_file_atomic(pointer, *m.old_pointer);
    } else if (::unlink(pointer.c_str()) == 0) {
        (void)fsync_parent(pointer);
    }
}

// Takes a move back: the staging folder goes, a tree that reached the new root returns (renamed
// back, or the copy removed while the old tree is whole) and the pointer file is restored. The
// new root is touched only when the move put the tree there. The record says "undoing" first,
// so a kill in the middle finishes the undo rather than the move.
void undo_move(MoveRecord m, const fs::path& config_dir, bool tree_at_new) {
    if (!config_dir.empty() && tree_at_new) {
        m.stage = MoveRecord::Stage::Undoing;
        if (auto w = write_move_record(config_dir, m); !w.ok())
            note("could not update the move record: " + w.error().display());
    }
    std::error_code ec;
    if (exists_here(m.staging)) fs::remove_all(m.staging, ec);
    if (tree_at_new) {
        if (!exists_here(m.old_root)) {
            if (exists_here(m.new_root) && ::rename(m.new_root.c_str(), m.old_root.c_str()) != 0) {
                note("could not move the storage folder back to " + m.old_root.native());
                return;  // the record stays: the next start tries again
            }
            (void)fsync_parent(m.old_root);
        } else if (exists_here(m.new_root)) {
            fs::remove_all(m.new_root, ec);
        }
        if (m.target_existed) (void)make_private_dirs(m.new_root);
    }
    restore_pointer(m, config_dir);
    if (!config_dir.empty()) remove_move_record(config_dir);
}

// The last steps of a recorded move: the pointer file names the new root and the old tree of a
// copied move goes.
void finish_recorded_move(const MoveRecord& m, const fs::path& config_dir, const MoveOptions& options) {
    if (!m.renamed && exists_here(m.old_root)) {
        std::error_code rm;
        fs::remove_all(m.old_root, rm);
        if (rm) note("could not remove the old storage folder " + m.old_root.native() + ": " + rm.message());
    }
    stage_reached(options, MoveStage::OldRemoved);
    if (!config_dir.empty()) remove_move_record(config_dir);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

AppResult<records::StorageLayout> change_storage_root(StorageHost& host, DbState& state, const std::string& new_path,
                                                      const MoveOptions& options) {
    LUMORA_CHECK(check_new_path(new_path));
    std::unique_lock lock(root_lock());
    db::Pool& pool = *state.pool;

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

    if (!exists_here(old_root)) {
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

    const fs::path config_dir = host.paths().config_dir;
    MoveRecord m;
    m.target_existed = target_existed;
    m.old_root = old_root;
    m.new_root = new_root;
    m.staging =
        new_root.parent_path() / ("." + new_root.filename().native() + ".moving-" + ids::new_uuid_v4().substr(0, 8));
    m.database = db_rel ? new_root / *db_rel : live_db;
    m.new_path = new_path;
    m.old_prefixes = {old_root.native() + "/"};
    if (old_c.native() + "/" != m.old_prefixes.front()) m.old_prefixes.push_back(old_c.native() + "/");
    m.new_prefix = new_root.native() + "/";
    if (!config_dir.empty()) m.old_pointer = read_file_text(pointer_in(config_dir));
    m.owner = platform::this_process();

    // Quiesce: flush the write-ahead log, then close every connection.
    if (auto conn = pool.acquire(); conn.ok()) (void)(*conn)->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    if (auto s = pool.suspend(options.drain_timeout); !s.ok())
        return Err{AppError::internal("the database stayed busy; the storage location was not changed")};
    auto give_up = [&](const AppError& e) -> AppResult<records::StorageLayout> {
        if (!config_dir.empty()) remove_move_record(config_dir);
        pool.resume();
        return Err{e};
    };

    // The record first: from here on a kill is finished or taken back at the next start.
    if (!config_dir.empty()) {
        if (auto w = write_move_record(config_dir, m); !w.ok()) {
            pool.resume();
            return Err{w.error()};
        }
    }
    stage_reached(options, MoveStage::RecordWritten);

    // Move the tree.
    if (auto r = make_private_dirs(new_root.parent_path()); !r.ok()) return give_up(r.error());
    bool renamed = false;
    if (!options.force_copy && ::rename(old_root.c_str(), new_root.c_str()) == 0) {
        renamed = true;
        (void)fsync_parent(new_root);
        (void)fsync_parent(old_root);
    } else {
        std::error_code ec;
        auto copied = copy_dir_recursive(old_root, m.staging, options.hooks);
        if (copied.ok()) copied = verify_copy(old_root, m.staging, db_rel);
        if (copied.ok() && ::rename(m.staging.c_str(), new_root.c_str()) != 0) copied = Err{AppError::io_errno(errno)};
        if (!copied.ok()) {
            fs::remove_all(m.staging, ec);
            return give_up(copied.error());
        }
        (void)fsync_parent(new_root);
    }
    stage_reached(options, MoveStage::TreeMoved);

    // Record the move on the moved database; undo everything when that fails.
    if (auto recorded = record_move(m, config_dir, options); !recorded.ok()) {
        undo_move(m, config_dir, true);
        pool.resume();
        return Err{recorded.error()};
    }
    stage_reached(options, MoveStage::Committed);
    m.stage = MoveRecord::Stage::Recorded;
    m.renamed = renamed;
    if (!config_dir.empty()) {
        if (auto w = write_move_record(config_dir, m); !w.ok())
            note("could not update the move record: " + w.error().display());
    }
    stage_reached(options, MoveStage::Recorded);

    // The new place is in use from here on.
    pool.resume(m.database);
    host.set_storage_root(new_root);
    finish_recorded_move(m, config_dir, options);
    return ensure_storage_layout(new_as_sent);
}

void finish_interrupted_move(const fs::path& config_dir) {
    if (config_dir.empty()) return;
    auto read = read_move_record(config_dir);
    if (!read.ok()) {
        note(read.error().message());
        return;
    }
    if (!*read) return;
    MoveRecord m = std::move(**read);
    // A move that another process is making right now is its own business.
    if (platform::still_running(m.owner)) return;

    if (m.stage == MoveRecord::Stage::Undoing) {
        undo_move(m, config_dir, true);
        note("took back the storage move to " + m.new_root.native() + " that was cut short");
        return;
    }
    if (m.stage == MoveRecord::Stage::Moving) {
        // The tree is at the new place when it was renamed there (the old root is gone) or when
        // the verified copy was renamed there from its staging folder.
        const bool staged = exists_here(m.staging);
        const bool moved = !staged && non_empty_folder(m.new_root);
        if (!moved) {
            undo_move(m, config_dir, false);
            note("took back the storage move to " + m.new_root.native() + " that was cut short");
            return;
        }
        m.renamed = !exists_here(m.old_root);
        if (auto recorded = record_move(m, config_dir, {}); !recorded.ok()) {
            note("could not complete the storage move to " + m.new_root.native() + ": " + recorded.error().display());
            undo_move(m, config_dir, true);
            return;
        }
        m.stage = MoveRecord::Stage::Recorded;
        if (auto w = write_move_record(config_dir, m); !w.ok())
            note("could not update the move record: " + w.error().display());
    }
    // Recorded: the pointer file names the new root unless a kill came between its own steps.
    if (auto w = write_file_atomic(pointer_in(config_dir), m.new_path); !w.ok()) {
        note("could not record the storage location for the next start: " + w.error().display());
        return;
    }
    finish_recorded_move(m, config_dir, {});
    note("completed the storage move to " + m.new_root.native() + " that was cut short");
}

}  // namespace lumora::storage
