// storage_change_location: moving the whole storage root never loses data. Renamed on one
// file system, copied (staged, checked, renamed) across file systems; media paths follow the
// root; the database reopens at the new place; every failure leaves the old root in use.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "json/codec.hpp"
#include "services/storage/relocation.hpp"
#include "support/database.hpp"
#include "support/database_commands.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using test::DbHarness;

// The path goes through json::quote, so a path holding a quote, a NUL or non-ASCII bytes still
// reaches the command as one valid JSON string.
std::string move_args(const std::string& p) { return "{\"input\":{\"newPath\":" + json::quote(p) + "}}"; }

// Builds the exact answer text, key order included, because the tests compare it as a string. The
// root is repeated as given while the subfolders are joined with fs::path, which adds no second
// separator: "/a/Lib/" gives root "/a/Lib/" but data "/a/Lib/Data".
std::string move_layout_json(const std::string& r) {
    const fs::path p(r);
    return "{\"root\":" + json::quote(r) + ",\"data\":" + json::quote((p / "Data").native()) +
           ",\"logs\":" + json::quote((p / "Logs").native()) +
           ",\"settings\":" + json::quote((p / "Settings").native()) +
           ",\"temp\":" + json::quote((p / "Temp").native()) + "}";
}

// Each test starts from a filled root and ends with one of two helpers or its own checks. The
// helpers look at the files, the database rows, the open pool and the pointer file together, since
// a move that updates some of them and not the others would lose track of data.
class StorageMoveTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_root = h.root();
        ASSERT_TRUE(h.invoke("storage_get_layout").ok);
        test::write_file(old_root / "Data/videos/v1.webm", "video one");
        test::write_file(old_root / "Data/screenshots/s1.png", "shot");
        test::write_file(old_root / "Logs/app.log", "log line\n");
        // A file several levels down, in a folder that the layout answer doesn't name: a move that
        // handled just the named folders would leave it behind.
        test::write_file(old_root / "Exports/deep/nested/notes.md", "# notes");
        const std::string r = old_root.native();
        // No cover.png is ever written, so the later check on this column shows that stored paths
        // are rewritten by their text, whether or not the file exists.
        h.sql("INSERT INTO folders (id, name, cover_image_path) VALUES ('F', 'f', '" + r + "/Data/cover.png')");
        // Four kinds of stored path. L1 lies under the root and must follow it; L2 lies elsewhere
        // and must stay; L3 begins with the root's characters but belongs to a sibling folder
        // ending in "2", so a plain prefix match would corrupt it; L4 is NULL and must stay NULL.
        h.sql(
            "INSERT INTO lectures (id, title, duration_ms, video_path) VALUES "
            "('L1', 'one', 1, '" +
            r +
            "/Data/videos/v1.webm'), "
            "('L2', 'two', 1, '/elsewhere/x.webm'), "
            "('L3', 'three', 1, '" +
            r +
            "2/Data/videos/x.webm'), "
            "('L4', 'four', 1, NULL)");
        h.sql("INSERT INTO screenshots (id, lecture_id, file_path, captured_at) VALUES ('S1', 'L1', '" + r +
              "/Data/screenshots/s1.png', 1)");
        h.sql(
            "INSERT INTO auto_bookmarks (id, lecture_id, timestamp_ms, title, reason, screenshot_path, category, "
            "created_at) VALUES ('B1', 'L1', 1, 't', 'r', '" +
            r + "/Data/screenshots/s1.png', 'c', 1)");
    }

    // The text file that records the chosen root, outside the root itself. The fixture doesn't
    // create it, so its presence shows that a change was recorded.
    fs::path pointer() const { return h.dir() / "config/com.lumora.assistant/storage_location.txt"; }

    // Everything that must hold after a successful move to `n`.
    void expect_moved_to(const fs::path& n) {
        const std::string r = n.native();
        // The old root must be gone after a copy too, not just after a rename, so the copying road
        // has to delete its source once the new place is in use.
        EXPECT_FALSE(fs::exists(old_root));
        EXPECT_EQ(test::read_file(n / "Data/videos/v1.webm"), "video one");
        EXPECT_EQ(test::read_file(n / "Exports/deep/nested/notes.md"), "# notes");
        EXPECT_EQ(test::read_file(n / "Logs/app.log"), "log line\n");
        EXPECT_EQ(test::read_file(pointer()), r);
        EXPECT_EQ(test::mode_of(pointer()), 0600u);
        EXPECT_EQ(h.pool().path(), n / "Data/lumora.sqlite");
        EXPECT_EQ(h.ctx().paths().root, n);
        // In SQLite, joining text with NULL gives NULL, so coalesce is needed to keep the L4 row
        // readable. L3 still shows the old root's name followed by "2", which proves the rewrite
        // stops at a path separator.
        EXPECT_EQ(h.rows("SELECT id || '|' || coalesce(video_path, 'NULL') FROM lectures ORDER BY id"),
                  (std::vector<std::string>{"L1|" + r + "/Data/videos/v1.webm", "L2|/elsewhere/x.webm",
                                            "L3|" + old_root.native() + "2/Data/videos/x.webm", "L4|NULL"}));
        EXPECT_EQ(h.rows("SELECT file_path FROM screenshots"),
                  std::vector<std::string>{r + "/Data/screenshots/s1.png"});
        EXPECT_EQ(h.rows("SELECT screenshot_path FROM auto_bookmarks"),
                  std::vector<std::string>{r + "/Data/screenshots/s1.png"});
        EXPECT_EQ(h.rows("SELECT cover_image_path FROM folders"), std::vector<std::string>{r + "/Data/cover.png"});
        // The pool writes to the moved file.
        auto a = h.invoke("settings_update", R"({"input":{"theme":"after-move"}})");
        ASSERT_TRUE(a.ok) << a.json;
        EXPECT_NE(a.json.find("\"storageRootPath\":" + json::quote(r)), std::string::npos) << a.json;
        // A separate connection opens the file by its new name. On POSIX systems a pool still
        // holding the old, deleted file could go on writing without an error, so reading back
        // through the pool alone would prove nothing.
        auto conn = db::Connection::open(n / "Data/lumora.sqlite");
        ASSERT_TRUE(conn.ok());
        EXPECT_EQ(test::query_rows(**conn, "SELECT value FROM settings WHERE key = 'theme'"),
                  std::vector<std::string>{"after-move"});
    }

    // Everything that must hold after a refused or failed move.
    void expect_still_at_old_root() {
        EXPECT_EQ(test::read_file(old_root / "Data/videos/v1.webm"), "video one");
        EXPECT_EQ(test::read_file(old_root / "Exports/deep/nested/notes.md"), "# notes");
        EXPECT_EQ(h.pool().path(), old_root / "Data/lumora.sqlite");
        EXPECT_EQ(h.ctx().paths().root, old_root);
        // A pointer left behind by a failed move would name a root that was never put in use; the
        // same goes for the settings row checked next.
        EXPECT_FALSE(fs::exists(pointer()));
        EXPECT_EQ(h.count("SELECT count(*) FROM settings WHERE key = 'storage_root_path'"), 0);
        EXPECT_EQ(h.rows("SELECT video_path FROM lectures WHERE id = 'L1'"),
                  std::vector<std::string>{old_root.native() + "/Data/videos/v1.webm"});
        // The paths above could be right while the pool is closed or locked after the failed move,
        // so a real write and a read back are needed.
        EXPECT_TRUE(h.invoke("settings_update", R"({"input":{"theme":"still-old"}})").ok);
        EXPECT_EQ(h.rows("SELECT value FROM settings WHERE key = 'theme'"), std::vector<std::string>{"still-old"});
    }

    DbHarness h;
    fs::path old_root;
};

TEST_F(StorageMoveTest, RenameOnTheSameFileSystem) {
    const fs::path n = h.dir() / "Moved/My Library";  // its parent does not exist yet
    auto a = h.invoke("storage_change_location", move_args(n.native()));
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, move_layout_json(n.native()));
    expect_moved_to(n);
    EXPECT_EQ(h.rows("SELECT value FROM settings WHERE key = 'storage_root_path'"),
              std::vector<std::string>{n.native()});
    // The missing parent is created by the move itself, and must be open to its owner alone.
    EXPECT_EQ(test::mode_of(h.dir() / "Moved"), 0700u);
}

TEST_F(StorageMoveTest, CopyAcrossFileSystems) {
    // A rename can't cross file systems, so a target here forces the copying road through the
    // ordinary command. The path is empty when there is no second file system, and the test is
    // then skipped.
    test::OtherFileSystemDir shm;
    if (shm.path().empty()) GTEST_SKIP() << "no second file system at /dev/shm";
    const fs::path n = shm.path() / "Lib";
    fs::create_directory(n);  // an empty target folder is fine
    auto a = h.invoke("storage_change_location", move_args(n.native() + "/"));
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, move_layout_json(n.native() + "/"));
    // The answer, the row and the file keep the path as sent; stored media paths are joined
    // without the trailing separator.
    EXPECT_EQ(test::read_file(pointer()), n.native() + "/");
    EXPECT_EQ(h.rows("SELECT video_path FROM lectures WHERE id = 'L1'"),
              std::vector<std::string>{n.native() + "/Data/videos/v1.webm"});
    EXPECT_FALSE(fs::exists(old_root));
    EXPECT_EQ(test::read_file(n / "Data/videos/v1.webm"), "video one");
    // The copied database must be readable and writable by its owner alone, whatever mode a newly
    // created file would get by default.
    EXPECT_EQ(test::mode_of(n / "Data/lumora.sqlite"), 0600u);
    EXPECT_EQ(h.pool().path(), n / "Data/lumora.sqlite");
    // No staging folder is left beside the target.
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(shm.path())) beside.push_back(e.path().filename().native());
    EXPECT_EQ(beside, std::vector<std::string>{"Lib"});
    // The write goes in through the pool and is read back through a fresh connection to the new
    // file, to show that the pool was really reopened there.
    EXPECT_TRUE(h.invoke("settings_update", R"({"input":{"theme":"on-shm"}})").ok);
    auto conn = db::Connection::open(n / "Data/lumora.sqlite");
    EXPECT_EQ(test::query_rows(**conn, "SELECT value FROM settings WHERE key = 'theme'"),
              std::vector<std::string>{"on-shm"});
}

TEST_F(StorageMoveTest, TheForcedCopyRoadOnOneFileSystemEndsTheSame) {
    const fs::path n = h.dir() / "Copied";
    // The dispatcher offers no way to pass options, so the service is called directly. Forcing the
    // copy gives that road the full set of checks even on a machine without a second file system.
    storage::MoveOptions o;
    o.force_copy = true;
    auto r = storage::change_storage_root(*h.shared_ctx(), h.state(), n.native(), o);
    ASSERT_TRUE(r.ok()) << r.error().display();
    expect_moved_to(n);
}

TEST_F(StorageMoveTest, TheSameRootMovesNothingButRecordsIt) {
    // The second round adds a trailing slash: it must still count as the same root, yet the
    // spelling sent replaces the one recorded in the first round.
    for (const std::string& same : {old_root.native(), old_root.native() + "/"}) {
        auto a = h.invoke("storage_change_location", move_args(same));
        ASSERT_TRUE(a.ok) << a.json;
        EXPECT_EQ(a.json, move_layout_json(same));
        EXPECT_EQ(test::read_file(pointer()), same);
        EXPECT_EQ(h.rows("SELECT value FROM settings WHERE key = 'storage_root_path'"), std::vector<std::string>{same});
        EXPECT_EQ(test::read_file(old_root / "Data/videos/v1.webm"), "video one");
        EXPECT_EQ(h.pool().path(), old_root / "Data/lumora.sqlite");
    }
}

// All refusals share one fixture, which works because a refused move changes nothing. The accepted
// move comes last, since it takes the root away from the paths used in the cases.
TEST_F(StorageMoveTest, UnsafeTargetsAreRefused) {
    test::write_file(h.dir() / "Full/something.txt", "occupied");
    test::write_file(h.dir() / "a-file", "x");
    // A link to the current root: comparing the path text would see an unrelated folder, so the
    // links have to be resolved to find the overlap.
    fs::create_directory_symlink(old_root, h.dir() / "alias");
    fs::create_directories(h.dir() / "EmptyTarget");
    // A link is refused even when the folder it points to is empty and would be accepted under its
    // own name.
    fs::create_directory_symlink(h.dir() / "EmptyTarget", h.dir() / "link-to-empty");
    struct Case {
        std::string path;
        const char* error;
    };
    // The bytes C2 A0 are a no-break space in UTF-8, so the white space rule reaches beyond ASCII.
    // "Data/../Logs/x" reduces to "Logs/x", which is still inside the root. Documents is the
    // reverse case, a folder that contains the current root.
    const Case cases[] = {
        {"", "Internal error: the new storage location is empty"},
        {"relative/Lib", "Internal error: the new storage location must be an absolute path"},
        {" " + (h.dir() / "X").native(), "Internal error: the new storage location begins or ends with white space"},
        {(h.dir() / "X").native() + "\xc2\xa0",
         "Internal error: the new storage location begins or ends with white space"},
        {(old_root / "inside").native(), "Internal error: the new storage location lies inside the current one"},
        {(old_root / "Data/../Logs/x").native(),
         "Internal error: the new storage location lies inside the current one"},
        {(h.dir() / "alias").native(), "Internal error: the new storage location lies inside the current one"},
        {(h.dir() / "Documents").native(), "Internal error: the current storage location lies inside the new one"},
        {(h.dir() / "Full").native(), "Internal error: the new storage location must be an empty folder or a new one"},
        {(h.dir() / "a-file").native(),
         "Internal error: the new storage location must be an empty folder or a new one"},
        {(h.dir() / "link-to-empty").native(),
         "Internal error: the new storage location must be an empty folder or a new one"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(h.invoke("storage_change_location", move_args(c.path)).error_text(), c.error) << c.path;
    // The NUL is appended as a one-character std::string because a C string literal would be cut
    // off at it, and the command would then see a harmless shorter path.
    std::string with_nul = (h.dir() / "X").native();
    with_nul += std::string(1, '\0') + "y";
    EXPECT_EQ(h.invoke("storage_change_location", move_args(with_nul)).error_text(),
              "Internal error: the new storage location contains a NUL character");
    // A sibling whose name only starts like the root's is not inside it.
    EXPECT_TRUE(h.invoke("storage_change_location", move_args(old_root.native() + "2")).ok);
    EXPECT_TRUE(fs::exists(old_root.native() + "2/Data/lumora.sqlite"));
}

TEST_F(StorageMoveTest, RefusedMovesLeaveEverythingInPlace) {
    test::write_file(h.dir() / "Full/something.txt", "occupied");
    EXPECT_FALSE(h.invoke("storage_change_location", move_args((h.dir() / "Full").native())).ok);
    EXPECT_FALSE(h.invoke("storage_change_location", move_args((old_root / "x").native())).ok);
    expect_still_at_old_root();
    EXPECT_EQ(test::read_file(h.dir() / "Full/something.txt"), "occupied");
    // The target must be refused before any folder is made for it, or the old root would gain a
    // stray "x".
    EXPECT_FALSE(fs::exists(old_root / "x"));
}

TEST_F(StorageMoveTest, AFailureInTheMiddleOfTheCopyKeepsTheOldRootInUse) {
    const fs::path n = h.dir() / "Target";
    int copied = 0;
    storage::MoveOptions o;
    o.force_copy = true;
    // The hook runs ahead of each file. Two calls let the copy go on and the third returns an
    // error, so the failure comes with files already staged.
    o.hooks.before_file = [&](const fs::path&) -> AppResult<void> {
        if (++copied == 3) return Err{AppError::io("injected failure")};
        return {};
    };
    auto r = storage::change_storage_root(*h.shared_ctx(), h.state(), n.native(), o);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "IO error: injected failure");
    // A count of exactly 3 shows that copying stopped at the error instead of going on to the
    // remaining files.
    EXPECT_EQ(copied, 3);
    EXPECT_FALSE(fs::exists(n));
    // Counting the entries also catches a staging folder left under a name the test doesn't know.
    EXPECT_EQ(std::distance(fs::directory_iterator(h.dir().path()), fs::directory_iterator()), 2)
        << "only Documents and config";
    expect_still_at_old_root();
}

TEST_F(StorageMoveTest, AFileThatCannotBeCopiedFailsTheMoveThroughTheCommand) {
    test::OtherFileSystemDir shm;
    if (shm.path().empty()) GTEST_SKIP() << "no second file system at /dev/shm";
    // A named pipe has no contents to copy, and opening one for reading normally blocks until a
    // writer appears, so it must end in an error instead of a hang. mkfifo makes no parent
    // folders, so Data/temp has to exist already.
    ASSERT_EQ(::mkfifo((old_root / "Data/temp/pipe").c_str(), 0600), 0);
    const fs::path n = shm.path() / "Lib";
    auto a = h.invoke("storage_change_location", move_args(n.native()));
    EXPECT_EQ(a.error_text().substr(0, 10), "IO error: ") << a.error_text();
    // Neither the target nor a staging folder may remain on the other file system.
    EXPECT_TRUE(fs::is_empty(shm.path()));
    expect_still_at_old_root();
    EXPECT_TRUE(fs::exists(fs::symlink_status(old_root / "Data/temp/pipe")));
}

TEST_F(StorageMoveTest, AFailureToRecordTheMoveUndoesIt) {
    // The configuration folder cannot be created: a file stands in its way.
    fs::remove_all(h.dir() / "config");
    test::write_file(h.dir() / "config", "not a folder");
    const fs::path n = h.dir() / "Moved";
    auto a = h.invoke("storage_change_location", move_args(n.native()));
    // 20 is ENOTDIR on Linux. The files could be moved here without trouble, so the failure comes
    // from writing the pointer, and the target must then be gone again.
    EXPECT_EQ(a.error_text(), "IO error: Not a directory (os error 20)");
    EXPECT_FALSE(fs::exists(n));
    fs::remove(h.dir() / "config");
    expect_still_at_old_root();
}

TEST_F(StorageMoveTest, AMissingOldRootGivesAFreshLayout) {
    const fs::path gone = h.dir() / "Gone";
    // The row names a root that doesn't exist on disk, while the open database still lies under
    // the fixture's root.
    h.sql("INSERT INTO settings (key, value) VALUES ('storage_root_path', '" + gone.native() + "')");
    const fs::path n = h.dir() / "Fresh";
    auto a = h.invoke("storage_change_location", move_args(n.native()));
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, move_layout_json(n.native()));
    // With nothing to move, the command creates the subfolders itself.
    EXPECT_TRUE(fs::is_directory(n / "Data/screenshots"));
    EXPECT_EQ(test::read_file(pointer()), n.native());
    // The database was not under the missing root: it stays where it is.
    EXPECT_EQ(h.pool().path(), old_root / "Data/lumora.sqlite");
    EXPECT_EQ(h.rows("SELECT value FROM settings WHERE key = 'storage_root_path'"),
              std::vector<std::string>{n.native()});
}

TEST_F(StorageMoveTest, ArgumentErrors) {
    // Two levels of decoding fail with different texts: here the whole `input` argument is absent,
    // below it is present but lacks its field.
    EXPECT_EQ(h.invoke("storage_change_location", "{}").error_text(),
              "invalid args `input` for command `storage_change_location`: command storage_change_location missing "
              "required key input");
    EXPECT_EQ(h.invoke("storage_change_location", R"({"input":{}})").error_text(),
              "invalid args `input` for command `storage_change_location`: missing field `newPath`");
}

}  // namespace
}  // namespace lumora
