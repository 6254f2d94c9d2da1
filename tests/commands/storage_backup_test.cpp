// storage_backup_database: a consistent, private copy written under a temporary name and
// renamed into place; never over the live database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "json/codec.hpp"
#include "services/storage/scratch.hpp"
#include "support/database_commands.hpp"
#include "support/files.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using test::DbHarness;

// The path goes through the JSON quoting because the names used here contain spaces and an
// apostrophe, and a temporary folder may hold anything.
std::string backup_args(const fs::path& p) {
    return "{\"input\":{\"destinationPath\":" + json::quote(p.native()) + "}}";
}

// Opens a backup on its own and runs a query returning one text.
std::string ask(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    // Opened read-only, so a missing backup is reported instead of being created empty by the
    // check itself.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite can hand out a handle even when opening fails, and it has to be closed as well.
        sqlite3_close(db);
        return "cannot open";
    }
    std::string out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        const auto* t = sqlite3_column_text(st, 0);
        // Copied into a string before the statement is finalized, because SQLite's text pointer
        // does not outlive it. A query without rows takes the other branch, so callers ask for
        // something that yields a row.
        out = t ? reinterpret_cast<const char*>(t) : "NULL";
    } else {
        out = sqlite3_errmsg(db);
    }
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// Entries of a folder other than `keep`.
std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().native());
    // Directory order is unspecified, so the names are sorted to compare with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(StorageBackupTest, WritesAPrivateConsistentCopyAndReplacesAnOldOne) {
    DbHarness h;
    h.sql("INSERT INTO settings (key, value) VALUES ('theme', 'solar')");
    // The apostrophe would end an SQL string literal early if the path were put into a statement
    // unescaped.
    const fs::path out = h.dir() / "backups/it's a backup.sqlite";
    fs::create_directories(out.parent_path());
    // The old file is not a database, so the backup can only succeed by replacing it, not by
    // opening and updating it.
    test::write_file(out, "an older backup that is not a database");

    auto a = h.invoke("storage_backup_database", backup_args(out));
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, "null");
    EXPECT_EQ(ask(out, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(ask(out, "SELECT value FROM settings WHERE key = 'theme'"), "solar");
    EXPECT_EQ(test::mode_of(out), 0600u);
    EXPECT_EQ(leftovers(out.parent_path()), std::vector<std::string>{"it's a backup.sqlite"});

    // Again onto the backup just written.
    h.sql("UPDATE settings SET value = 'night' WHERE key = 'theme'");
    ASSERT_TRUE(h.invoke("storage_backup_database", backup_args(out)).ok);
    EXPECT_EQ(ask(out, "SELECT value FROM settings WHERE key = 'theme'"), "night");
    EXPECT_EQ(leftovers(out.parent_path()).size(), 1u);
}

TEST(StorageBackupTest, RefusalsAndFailuresLeaveNothingBehind) {
    DbHarness h;
    const fs::path live = h.root() / "Data/lumora.sqlite";
    struct Case {
        fs::path dest;
        const char* error;
    };
    fs::create_directories(h.dir() / "a-folder");
    // The -wal and -shm companions belong to the live database and are refused like the main file.
    // The path through Data/../Data shows that the comparison is not made on the text as given.
    const Case cases[] = {
        {"", "Internal error: the backup destination is empty"},
        {live, "Internal error: the backup cannot replace the live database"},
        {h.root() / "Data/lumora.sqlite-wal", "Internal error: the backup cannot replace the live database"},
        {h.root() / "Data/../Data/lumora.sqlite-shm", "Internal error: the backup cannot replace the live database"},
        {h.dir() / "a-folder", "IO error: Is a directory (os error 21)"},
        {h.dir() / "no/such/folder/b.sqlite",
         "Database error: error returned from database: (code: 14) unable to open database: "},
    };
    for (const auto& c : cases) {
        auto a = h.invoke("storage_backup_database", backup_args(c.dest));
        // Only the start is compared, since the "unable to open" message goes on after the listed
        // text.
        EXPECT_EQ(a.error_text().substr(0, std::string(c.error).size()), c.error) << c.dest;
    }
    // A missing parent folder is an error and is not created along the way.
    EXPECT_FALSE(fs::exists(h.dir() / "no"));
    EXPECT_TRUE(fs::is_empty(h.dir() / "a-folder"));
    // The live database is untouched and in use.
    EXPECT_EQ(h.rows("PRAGMA quick_check"), std::vector<std::string>{"ok"});
    // A write has to succeed after the refusals, so no failed backup may leave the database
    // locked.
    EXPECT_TRUE(h.invoke("settings_update", R"({"input":{"theme":"still-here"}})").ok);
}

// A backup killed while it wrote leaves its temporary file (and SQLite's journal of it) beside
// the destination; the next backup removes them, and nothing else.
TEST(StorageBackupTest, WhatAKilledBackupLeftIsRemovedByTheNextOne) {
    DbHarness h;
    const fs::path config = h.ctx().paths().config_dir;
    const fs::path dir = h.dir() / "backups";
    fs::create_directories(dir);
    const fs::path left = dir / "b.sqlite.0b8a1c2e-0000-4000-8000-000000000000.tmp";
    // The file has to be abandoned by a process that really ends, so a child makes it. Leaving
    // through _exit skips the destructor of ScratchFile, which a normal return would run.
    const pid_t child = ::fork();
    if (child == 0) {
        storage::ScratchFile tmp(config, left);
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before _exit, which flushes nothing.
        std::ofstream(left.native() + "-journal") << "journal";
        ::_exit(tmp.made() ? 0 : 1);  // killed: no clean-up
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Same beginning and same ending as a leftover, but with "mine" where the leftover has a UUID.
    // It must survive.
    test::write_file(dir / "b.sqlite.mine.tmp", "the user's");

    ASSERT_TRUE(h.invoke("storage_backup_database", backup_args(dir / "b.sqlite")).ok);
    EXPECT_EQ(leftovers(dir), (std::vector<std::string>{"b.sqlite", "b.sqlite.mine.tmp"}));
    // The scratch folder under the config folder has to end up empty too, not just the backup
    // folder cleared.
    EXPECT_TRUE(fs::is_empty(config / "scratch"));
}

TEST(StorageBackupTest, ACopyTakenWhileAnotherTaskWritesIsWhole) {
    DbHarness h;
    h.sql("CREATE TABLE churn (n INTEGER PRIMARY KEY, blob TEXT)");
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        while (!stop) {
            auto conn = h.pool().acquire();
            if (!conn.ok()) continue;
            auto tx = (*conn)->begin();
            if (!tx.ok()) continue;
            // Twenty rows per transaction make a torn copy visible: a backup that caught half a
            // batch would have a row count that 20 does not divide.
            for (int i = 0; i < 20; ++i) {
                auto st = (*conn)->prepare("INSERT INTO churn (blob) VALUES (randomblob(2000))");
                (void)st.execute();
            }
            if (tx->commit().ok()) ++written;
        }
    });
    while (written < 5) std::this_thread::yield();
    for (int i = 0; i < 3; ++i) {
        const fs::path out = h.dir() / ("busy" + std::to_string(i) + ".sqlite");
        auto a = h.invoke("storage_backup_database", backup_args(out));
        ASSERT_TRUE(a.ok) << a.json;
        EXPECT_EQ(ask(out, "PRAGMA integrity_check"), "ok");
        // Whole transactions only: the row count is a multiple of the batch.
        EXPECT_EQ(std::stoll(ask(out, "SELECT count(*) % 20 FROM churn")), 0);
        // The backups start only after five commits, so each copy holds at least 5 * 20 rows.
        EXPECT_GE(std::stoll(ask(out, "SELECT count(*) FROM churn")), 100);
    }
    // The flag comes before the join, or the writer would loop forever. The join comes before the
    // harness goes away, because the thread uses its pool.
    stop = true;
    writer.join();
}

}  // namespace
}  // namespace lumora
