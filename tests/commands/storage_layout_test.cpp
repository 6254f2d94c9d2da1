// storage_get_layout, storage_get_breakdown, storage_delete_video, storage_delete_screenshot.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "json/codec.hpp"
#include "services/storage/files.hpp"
#include "services/storage/media.hpp"
#include "support/database_commands.hpp"
#include "support/files.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using test::DbHarness;

// The expected answer as exact text, key order included. The root is printed as given, so a
// trailing slash survives in "root", while the joined paths below it do not get a second one.
std::string layout_json(const fs::path& r) {
    return "{\"root\":" + json::quote(r.native()) + ",\"data\":" + json::quote((r / "Data").native()) +
           ",\"logs\":" + json::quote((r / "Logs").native()) +
           ",\"settings\":" + json::quote((r / "Settings").native()) +
           ",\"temp\":" + json::quote((r / "Temp").native()) + "}";
}

// Paths relative to a storage root. The command's answer names only Data, Logs, Settings and Temp
// besides the root, so the rest can be checked only on disk. Data/temp and Temp are two different
// folders.
const char* kFolders[] = {"",        "Data", "Data/temp", "Data/videos", "Data/keyframes", "Data/screenshots",
                          "Exports", "Logs", "Settings",  "Temp"};

TEST(StorageLayoutTest, DefaultRootAndSettingsRootGetTheirTenFolders) {
    DbHarness h;
    // Asking for the layout is what creates the folders. This guards the test against a harness
    // that already made them, which would let the checks below pass for nothing.
    ASSERT_FALSE(fs::exists(h.root() / "Logs"));  // only Data (the database) is there yet
    auto a = h.invoke("storage_get_layout");
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, layout_json(h.root()));
    for (const char* f : kFolders) EXPECT_TRUE(fs::is_directory(h.root() / f)) << f;
    // New data folders are private.
    EXPECT_EQ(test::mode_of(h.root() / "Data/videos"), 0700u);
    EXPECT_EQ(test::mode_of(h.root() / "Logs"), 0700u);

    // The settings row names the root for commands, as stored.
    const fs::path other = h.dir() / "Elsewhere/Lib/";
    h.sql("INSERT INTO settings (key, value) VALUES ('storage_root_path', '" + other.native() + "')");
    a = h.invoke("storage_get_layout");
    EXPECT_EQ(a.json, layout_json(other));
    // The parent folder Elsewhere did not exist either, so missing parents are created on the way.
    for (const char* f : kFolders) EXPECT_TRUE(fs::is_directory(other / f)) << f;

    // An existing folder keeps its mode.
    fs::create_directories(h.dir() / "Shared");
    ::chmod((h.dir() / "Shared").c_str(), 0755);
    h.sql("UPDATE settings SET value = '" + (h.dir() / "Shared").native() + "' WHERE key = 'storage_root_path'");
    ASSERT_TRUE(h.invoke("storage_get_layout").ok);
    // New folders get 0700, so a call that set the mode on each visit would have turned this 0755
    // into 0700 and locked other users out of a folder they share.
    EXPECT_EQ(test::mode_of(h.dir() / "Shared"), 0755u);
}

TEST(StorageLayoutTest, FailuresAndPathsThatAreNotText) {
    DbHarness h;
    test::write_file(h.dir() / "plain-file", "x");
    // The root is placed below a plain file, so no folder can be created there. The breakdown
    // fails with the same error as the layout.
    h.sql("INSERT INTO settings (key, value) VALUES ('storage_root_path', '" + (h.dir() / "plain-file/Lib").native() +
          "')");
    auto a = h.invoke("storage_get_layout");
    EXPECT_EQ(a.error_text(), "IO error: Not a directory (os error 20)");
    a = h.invoke("storage_get_breakdown");
    EXPECT_EQ(a.error_text(), "IO error: Not a directory (os error 20)");

    // A root whose bytes are not UTF-8 exists on disk but has no JSON form.
    auto conn = *h.pool().acquire();
    auto st = conn->prepare("UPDATE settings SET value = ? WHERE key = 'storage_root_path'");
    // The value is bound, not spliced into the statement, and holds the byte 0xff, which never
    // occurs in valid UTF-8.
    st.bind(1, (h.dir() / "bad\xff").native());
    ASSERT_TRUE(st.execute().ok());
    a = h.invoke("storage_get_layout");
    EXPECT_EQ(a.error_text(), "path contains invalid UTF-8 characters");
    // The call failed, yet its folders are there: they are created before the answer is turned
    // into JSON, and only that last step needs the path as text.
    EXPECT_TRUE(fs::is_directory(h.dir() / "bad\xff" / "Temp"));

    // Taking the database away comes last, because the root in use until now was read from it.
    h.ctx().manage_db(nullptr);
    a = h.invoke("storage_get_layout");
    EXPECT_EQ(a.error_text(),
              "state not managed for field `state` on command `storage_get_layout`. You must call `.manage()` before "
              "using this command");
}

// A missing file counts as 0, so the -wal and -shm companions can be added whether or not they
// exist. Unlike the folder walk under test, stat follows links.
std::uint64_t size_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

TEST(StorageLayoutTest, BreakdownCountsEachCategoryOnce) {
    DbHarness h;
    ASSERT_TRUE(h.invoke("storage_get_layout").ok);
    const fs::path r = h.root();
    test::write_file(r / "Logs/app.log", std::string(1000, 'l'));
    test::write_file(r / "Logs/old/app.1.log", std::string(234, 'l'));
    // A link's own size is the length of the path it holds. Following it would add the 5000 bytes
    // of the video to the logs.
    fs::create_symlink(r / "Data/videos/a.webm", r / "Logs/link");            // its own size, never followed
    test::write_file(r / "Data/videos/a.webm", std::string(5000, 'v'));       // live lecture
    test::write_file(r / "Data/videos/deleted.webm", std::string(700, 'd'));  // soft-deleted: "other"
    test::write_file(r / "Data/screenshots/s.png", std::string(300, 's'));
    test::write_file(h.dir() / "outside.webm", std::string(4000, 'o'));  // outside Data
    test::write_file(r / "Exports/e.md", std::string(999, 'e'));         // counted nowhere
    // Five lectures, one for each case: a video inside Data, one outside it, one whose file is
    // missing, one to be soft-deleted, and one without a path.
    h.sql("INSERT INTO lectures (id, title, duration_ms, video_path) VALUES ('a', 'A', 1, '" +
          (r / "Data/videos/a.webm").native() + "'), ('b', 'B', 1, '" + (h.dir() / "outside.webm").native() +
          "'), ('c', 'C', 1, '" + (r / "Data/videos/missing.webm").native() + "'), ('d', 'D', 1, '" +
          (r / "Data/videos/deleted.webm").native() + "'), ('e', 'E', 1, NULL)");
    h.sql("UPDATE lectures SET deleted_at = 1 WHERE id = 'd'");
    // Moves the pending pages into the main file and empties the write-ahead log, so the database
    // size holds still while it is measured.
    h.sql("PRAGMA wal_checkpoint(TRUNCATE)");

    auto a = h.invoke("storage_get_breakdown");
    ASSERT_TRUE(a.ok) << a.json;
    const std::uint64_t db = size_of(r / "Data/lumora.sqlite");
    const std::uint64_t logs = 1000 + 234 + (r / "Data/videos/a.webm").native().size();
    // Only live lectures count, wherever their file lies: a.webm with 5000 and outside.webm with
    // 4000. The missing file adds nothing, and the deleted lecture's 700 bytes stay in "other".
    const std::uint64_t videos = 5000 + 4000;
    // Data holds the database (+ its -wal/-shm), a.webm, deleted.webm and s.png.
    const std::uint64_t data = storage::dir_size(r / "Data");
    EXPECT_EQ(data,
              db + size_of(r / "Data/lumora.sqlite-wal") + size_of(r / "Data/lumora.sqlite-shm") + 5000 + 700 + 300);
    // The videos include 4000 bytes that Data never held. With empty companions, Data minus the
    // database is 6000, and taking 9000 from that in unsigned arithmetic would wrap to a huge
    // number; hence sub_floor instead of a plain minus.
    const std::uint64_t other = storage::sub_floor(storage::sub_floor(data, db), videos);
    // The total is the sum of the four parts, not a measurement of its own, so the 999 bytes in
    // Exports appear nowhere.
    EXPECT_EQ(a.json, "{\"databaseBytes\":" + std::to_string(db) + ",\"videosBytes\":" + std::to_string(videos) +
                          ",\"logsBytes\":" + std::to_string(logs) + ",\"otherBytes\":" + std::to_string(other) +
                          ",\"totalBytes\":" + std::to_string(db + videos + logs + other) + "}");
    EXPECT_GT(db, 0u);

    // Without videos, other is the Data folder minus the database.
    h.sql("UPDATE lectures SET video_path = NULL");
    a = h.invoke("storage_get_breakdown");
    // Measured again, because the UPDATE wrote to the database and may have changed the size of
    // its companion files.
    const std::uint64_t data2 = storage::dir_size(r / "Data");
    EXPECT_NE(a.json.find("\"videosBytes\":0,"), std::string::npos) << a.json;
    EXPECT_NE(a.json.find("\"otherBytes\":" + std::to_string(data2 - size_of(r / "Data/lumora.sqlite")) + ","),
              std::string::npos)
        << a.json;
}

TEST(StorageLayoutTest, DirSizeSkipsWhatItCannotReadAndNeverFollowsLinks) {
    test::TempDir dir;
    EXPECT_EQ(storage::dir_size(dir / "missing"), 0u);
    test::write_file(dir / "f", "12345");
    EXPECT_EQ(storage::dir_size(dir / "f"), 0u);  // not a folder
    test::write_file(dir / "t/a", "abc");
    test::write_file(dir / "t/deep/er/b", std::string(10, 'b'));
    fs::create_directory_symlink(dir / "t/deep", dir / "t/loop");  // a link to a folder: its own size
    // Opening a FIFO for reading normally blocks until a writer appears, so a walk that opened
    // what it found would hang here.
    ASSERT_EQ(::mkfifo((dir / "t/fifo").c_str(), 0600), 0);        // a FIFO: size 0, never opened
    // 3 bytes for a, 10 for b and the length of the link's target path. Going through the link
    // would count b twice.
    EXPECT_EQ(storage::dir_size(dir / "t"), 3u + 10u + (dir / "t/deep").native().size());
}

class MediaDeleteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The layout call comes first because the tests put links and files into folders it
        // creates.
        ASSERT_TRUE(h.invoke("storage_get_layout").ok);
        h.sql("INSERT INTO lectures (id, title, duration_ms, updated_at) VALUES ('L', 'T', 1, '2020-01-01 00:00:00')");
    }
    // Puts updated_at back to a fixed old time along with the path, so a test can see whether the
    // delete command touched it. The path is spliced into the SQL and must not contain a quote.
    void set_video(const fs::path& p) {
        h.sql("UPDATE lectures SET video_path = '" + p.native() +
              "', updated_at = '2020-01-01 00:00:00' WHERE id = 'L'");
    }
    DbHarness h;
};

TEST_F(MediaDeleteTest, VideoFileGoesAndTheColumnIsCleared) {
    // An unknown lecture is answered with null, like a successful delete.
    EXPECT_EQ(h.invoke("storage_delete_video", R"({"id":"nobody"})").json, "null");

    const fs::path v = h.root() / "Data/videos/L.webm";
    test::write_file(v, "video");
    set_video(v);
    auto a = h.invoke("storage_delete_video", R"({"id":"L"})");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json, "null");
    EXPECT_FALSE(fs::exists(v));
    // Only the path is cleared. The old updated_at shows the lecture does not count as edited, and
    // the final 1 that it is not marked as deleted.
    EXPECT_EQ(h.rows("SELECT coalesce(video_path, 'NULL'), updated_at, deleted_at IS NULL FROM lectures"),
              std::vector<std::string>{"NULL|2020-01-01 00:00:00|1"});

    // Already gone: the column is still cleared.
    set_video(v);
    EXPECT_TRUE(h.invoke("storage_delete_video", R"({"id":"L"})").ok);
    EXPECT_EQ(h.count("SELECT count(*) FROM lectures WHERE video_path IS NULL"), 1);
}

TEST_F(MediaDeleteTest, FilesOutsideTheStorageFoldersAreKept) {
    const fs::path outside = h.dir() / "precious.txt";
    test::write_file(outside, "keep me");
    // Named directly, through "..", and through a link that lives inside the root.
    fs::create_symlink(outside, h.root() / "Data/videos/link.webm");
    // The second path begins with the root as text but climbs out of it once its ".." steps are
    // resolved, so comparing prefixes alone would let it through.
    for (const fs::path& p : {outside, h.root() / "Data/../../../precious.txt"}) {
        set_video(p);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(h.invoke("storage_delete_video", R"({"id":"L"})").ok);
        // A refusal goes to stderr only. The command still succeeds and clears the column, so the
        // lecture does not keep a path that can never be deleted.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Failed to delete video file: refusing to delete a file outside the storage folders\n");
        EXPECT_EQ(test::read_file(outside), "keep me");
        EXPECT_EQ(h.count("SELECT count(*) FROM lectures WHERE video_path IS NULL"), 1);
    }
    // The link itself lies inside the root: the link goes, its target stays.
    set_video(h.root() / "Data/videos/link.webm");
    EXPECT_TRUE(h.invoke("storage_delete_video", R"({"id":"L"})").ok);
    // symlink_status looks at the link itself. A plain exists would follow it, and could not tell
    // a removed link from one whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(h.root() / "Data/videos/link.webm")));
    EXPECT_EQ(test::read_file(outside), "keep me");

    // A folder is never deleted as a file.
    fs::create_directories(h.root() / "Data/videos/dir.webm");
    set_video(h.root() / "Data/videos/dir.webm");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(h.invoke("storage_delete_video", R"({"id":"L"})").ok);
    // The folder lies in a permitted place, so it passes the location check and is stopped by the
    // file type instead, with a different message.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to delete video file: not a regular file\n");
    EXPECT_TRUE(fs::is_directory(h.root() / "Data/videos/dir.webm"));
}

TEST_F(MediaDeleteTest, TheDefaultRootCountsAsStorage) {
    // Capture keeps writing below the default root after the storage root moved.
    const fs::path v = h.dir() / "Default/Data/videos/new.webm";
    // Default is not yet known as a storage root, so the first delete has to refuse this file. The
    // same path is accepted once the default root points there.
    test::write_file(v, "video");
    set_video(v);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(h.invoke("storage_delete_video", R"({"id":"L"})").ok);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fs::exists(v));

    auto paths = h.ctx().paths();
    paths.default_root = h.dir() / "Default";
    h.ctx().set_paths(paths);
    // The refused delete cleared the column although it kept the file, so the path has to be
    // stored again before the second try.
    set_video(v);
    EXPECT_TRUE(h.invoke("storage_delete_video", R"({"id":"L"})").ok);
    EXPECT_FALSE(fs::exists(v));
}

// A path the page stored (lectures_update takes any videoPath) or a row names is deleted only
// inside the media folders: never the database, its companions, Settings/ or Logs/.
TEST_F(MediaDeleteTest, OnlyTheMediaFoldersAreEverDeletedFrom) {
    const fs::path r = h.root();
    struct Case {
        fs::path path;
        bool removed;
    };
    // The near misses matter most. Data/notes.txt lies directly in Data, which is not a media
    // folder itself, and Temp is refused although Data/temp is allowed.
    const Case cases[] = {
        {r / "Data/lumora.sqlite", false},     {r / "Data/lumora.sqlite-wal", false},
        {r / "Data/lumora.sqlite-shm", false}, {r / "Settings/settings.json", false},
        {r / "Logs/app.log", false},           {r / "Data/notes.txt", false},
        {r / "Temp/scratch.webm", false},      {r / "Data/videos/v.webm", true},
        {r / "Data/screenshots/s.png", true},  {r / "Data/keyframes/k.png", true},
        {r / "Data/temp/chunk.webm", true},    {r / "Exports/notes.md", true},
    };
    // Two commands delete a lecture's video and one deletes a screenshot; all three must keep to
    // the same folders.
    const std::string kinds[] = {"storage_delete_video", "delete_lecture_video", "storage_delete_screenshot"};
    for (const auto& kind : kinds) {
        for (const auto& c : cases) {
            // Files removed in an earlier round are written anew for each command. The database
            // and its two companions share this prefix and are skipped, since writing "x" over
            // them would destroy the library in use.
            if (!c.path.native().starts_with((r / "Data/lumora.sqlite").native())) test::write_file(c.path, "x");
            ASSERT_TRUE(fs::exists(c.path)) << c.path;
            testing::internal::CaptureStderr();
            if (kind == "storage_delete_screenshot") {
                // The id S is used again for every case, which works only because the command
                // removes the row even when it refuses the file.
                h.sql("INSERT INTO screenshots (id, lecture_id, file_path, captured_at) VALUES ('S', 'L', '" +
                      c.path.native() + "', 1)");
                EXPECT_EQ(h.invoke(kind, R"({"id":"S"})").json, "null");
            } else {
                // The path is stored through the command a page would use, which accepts any
                // value. The folder check therefore has to happen at deletion.
                auto set = h.invoke("lectures_update",
                                    R"({"input":{"id":"L","videoPath":)" + json::quote(c.path.native()) + "}}");
                ASSERT_TRUE(set.ok) << set.json;
                EXPECT_EQ(h.invoke(kind, R"({"id":"L"})").json, "null");
            }
            const std::string err = testing::internal::GetCapturedStderr();
            // Checks both directions at once: a permitted file must be gone and a protected one
            // must still exist.
            EXPECT_EQ(!fs::exists(c.path), c.removed) << kind << " " << c.path;
            if (!c.removed) { EXPECT_NE(err.find("outside the storage folders"), std::string::npos) << err; }
        }
        // The row forgets the path every time; the library is whole.
        EXPECT_EQ(h.count("SELECT count(*) FROM lectures WHERE video_path IS NOT NULL"), 0);
        EXPECT_EQ(h.count("SELECT count(*) FROM screenshots"), 0);
        EXPECT_EQ(h.rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        EXPECT_EQ(h.count("SELECT count(*) FROM lectures WHERE id = 'L'"), 1);
    }
}

TEST_F(MediaDeleteTest, ScreenshotRowFirstThenItsFile) {
    EXPECT_EQ(h.invoke("storage_delete_screenshot", R"({"id":"none"})").json, "null");
    const fs::path s1 = h.root() / "Data/screenshots/1.png";
    const fs::path s2 = h.root() / "Data/screenshots/2.png";
    test::write_file(s1, "png");
    test::write_file(s2, "png");
    h.sql("INSERT INTO screenshots (id, lecture_id, file_path, captured_at) VALUES ('s1', 'L', '" + s1.native() +
          "', 1), ('s2', 'L', '" + s2.native() + "', 2), ('s3', 'L', '" +
          (h.root() / "Data/screenshots/gone.png").native() + "', 3)");
    // The timeline entry refers to s2, so the foreign key blocks the deletion of that screenshot
    // row.
    h.sql(
        "INSERT INTO timeline_events (id, lecture_id, event_type, timestamp_ms, label, screenshot_id) "
        "VALUES ('t', 'L', 'keyframe', 1, 'k', 's2')");

    EXPECT_EQ(h.invoke("storage_delete_screenshot", R"({"id":"s1"})").json, "null");
    EXPECT_FALSE(fs::exists(s1));
    // A missing image is no obstacle: the row of s3 goes, as the final list of ids confirms.
    EXPECT_EQ(h.invoke("storage_delete_screenshot", R"({"id":"s3"})").json, "null");  // file already missing

    // A key frame that the timeline still names: the row stays and so does its image.
    auto a = h.invoke("storage_delete_screenshot", R"({"id":"s2"})");
    EXPECT_EQ(a.error_text(),
              "Database error: error returned from database: (code: 787) FOREIGN KEY constraint failed");
    // The row is deleted before the file, so the foreign key error stops the command while the
    // image is still there. The other way round, the timeline would point to a screenshot without
    // a picture.
    EXPECT_TRUE(fs::exists(s2));
    EXPECT_EQ(h.rows("SELECT id FROM screenshots"), std::vector<std::string>{"s2"});

    EXPECT_EQ(h.invoke("storage_delete_screenshot", "{}").error_text(),
              "invalid args `id` for command `storage_delete_screenshot`: command storage_delete_screenshot missing "
              "required key id");
}

}  // namespace
}  // namespace lumora
