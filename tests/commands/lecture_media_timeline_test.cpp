// screenshots_get, read_file_as_base64, timeline_get and timeline_add_bookmark.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "json/writer.hpp"
#include "support/database_commands.hpp"

namespace lumora {
namespace {

using MediaTest = test::DbCommandTest;

// Rows go in as s3, s1, s2, s4 and must come back by captured_at. s3 and s4 share 3000 and are
// expected in the order they were inserted, which is also their id order.
TEST_F(MediaTest, ScreenshotsInCaptureOrderWithKeyFrameFlags) {
    lecture("L");
    lecture("other");
    // A lecture without screenshots answers with an empty array, not null.
    EXPECT_EQ(ok("screenshots_get", R"({"lectureId":"L"})"), "[]");
    // is_key_frame holds 5, NULL, 0 and 1 to pin the mapping to a JSON boolean: non-zero is true,
    // zero and NULL are false. Row x has time 0, so it would lead the list if the lecture filter
    // were lost.
    sql("INSERT INTO screenshots (id, lecture_id, file_path, captured_at, is_key_frame, change_reason) VALUES "
        "('s3', 'L', '/p/3.png', 3000, 5, 'slide_change'), "
        "('s1', 'L', '/p/1.png', 1000, NULL, NULL), "
        "('s2', 'L', '/p/2.png', 2000, 0, 'manual'), "
        "('s4', 'L', '/p/4.png', 3000, 1, NULL), "
        "('x', 'other', '/p/x.png', 0, 1, NULL)");
    EXPECT_EQ(ok("screenshots_get", R"({"lectureId":"L"})"),
              R"([{"id":"s1","filePath":"/p/1.png","capturedAt":1000,"isKeyFrame":false,"changeReason":null},)"
              R"({"id":"s2","filePath":"/p/2.png","capturedAt":2000,"isKeyFrame":false,"changeReason":"manual"},)"
              R"({"id":"s3","filePath":"/p/3.png","capturedAt":3000,"isKeyFrame":true,"changeReason":"slide_change"},)"
              R"({"id":"s4","filePath":"/p/4.png","capturedAt":3000,"isKeyFrame":true,"changeReason":null}])");
}

// Plain reference encoder for the comparison below.
std::string reference_base64(const std::string& in) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Adding to i rather than subtracting from size() matters because the type is unsigned: size()
    // - 2 would wrap to a huge number for an input of zero or one byte.
    for (; i + 2 < in.size(); i += 3) {
        // The casts keep bytes from 0x80 up from being sign-extended over their neighbours where
        // char is signed. "foo" becomes 0x666f6f, which splits into the six-bit groups 25, 38, 61,
        // 47 and so gives "Zm9v".
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        // The first index needs no mask, since v stays below 2^24 and v >> 18 is at most 63.
        out += {abc[v >> 18], abc[v >> 12 & 63], abc[v >> 6 & 63], abc[v & 63]};
    }
    // After the loop zero, one or two bytes are left, and zero adds nothing. One byte fills two
    // characters: "f" is 0x660000, giving the groups 25 and 32, so "Zg==".
    if (in.size() - i == 1) {
        const unsigned v = (unsigned char)in[i] << 16;
        out += {abc[v >> 18], abc[v >> 12 & 63], '=', '='};
    } else if (in.size() - i == 2) {
        // Two bytes fill three characters, the last with two zero bits at its end: "fo" gives 25,
        // 38 and 60, so "Zm8=".
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += {abc[v >> 18], abc[v >> 12 & 63], abc[v >> 6 & 63], '='};
    }
    return out;
}

TEST_F(MediaTest, FilesAsStandardBase64) {
    // Writes a file where the command may read it and returns its path. The temporary stream is
    // destroyed at the end of its statement, so the bytes are flushed and closed before the path
    // is handed on.
    const auto file = [&](const std::string& name, const std::string& bytes) {
        const auto p = root() / "Data" / "screenshots" / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    };
    // Returns the raw JSON answer, which is why the expected values below carry their own quotes.
    // json::quote keeps the request valid whatever characters the path holds.
    const auto call = [&](const std::string& path) {
        return ok("read_file_as_base64", R"({"path":)" + json::quote(path) + "}");
    };
    // RFC 4648 test vectors, and the bytes that differ between the standard and URL alphabets.
    struct Case {
        // The last case, fb ff bf, splits into 62, 63, 62, 63, the two positions where the
        // alphabets differ.
        std::string bytes;
        const char* json;
    } cases[] = {{"", R"("")"},
                 {"f", R"("Zg==")"},
                 {"fo", R"("Zm8=")"},
                 {"foo", R"("Zm9v")"},
                 {"foob", R"("Zm9vYg==")"},
                 {"fooba", R"("Zm9vYmE=")"},
                 {"foobar", R"("Zm9vYmFy")"},
                 {"\xfb\xff\xbf", R"("+/+/")"}};
    // The counter gives each case its own file, v0 to v7, so no case can read what an earlier one
    // wrote.
    int n = 0;
    for (const auto& c : cases) EXPECT_EQ(call(file("v" + std::to_string(n++), c.bytes)), c.json) << c.bytes;

    // Larger than one read block and not a multiple of 3: read whole, no line breaks.
    std::string big(3 * 1024 * 1024 + 7, '\0');
    // A fixed seed gives the same bytes on every run. The length leaves a remainder of 1 when
    // divided by 3, so the padded tail of the encoder is covered at this size too.
    std::mt19937 rng(7);
    for (auto& b : big) b = static_cast<char>(rng());
    EXPECT_EQ(call(file("big.bin", big)), "\"" + reference_base64(big) + "\"");

    const auto shots = root() / "Data" / "screenshots";
    // The path lies inside an allowed folder, so the error comes from the file system and not from
    // the folder rule.
    EXPECT_EQ(fails("read_file_as_base64", R"({"path":)" + json::quote((shots / "missing").string()) + "}"),
              "Internal error: No such file or directory (os error 2)");
    std::filesystem::create_directories(shots / "folder");
    EXPECT_EQ(fails("read_file_as_base64", R"({"path":)" + json::quote((shots / "folder").string()) + "}"),
              "Internal error: Is a directory (os error 21)");
    // Not the file before the NUL byte.
    const std::string with_nul = R"({"path":")" + file("nul", "x") + R"(\u0000.png"})";
    // The file "nul" exists and holds "x". Code that handed the path on as a C string would stop
    // at the NUL and return that file's content instead of this error.
    EXPECT_EQ(fails("read_file_as_base64", with_nul), "Internal error: file name contained an unexpected NUL byte");
}

// Only regular files in the media folders are read: not the system's secrets, not the
// database, Settings or Logs, not through a link, and never a FIFO (which would block a worker
// forever) or a device (which would read until memory runs out). The co-pilot window is held to
// the same rule.
TEST_F(MediaTest, FilesAreReadOnlyFromTheMediaFolders) {
    const auto shots = root() / "Data" / "screenshots";
    // The folders must exist first, because an output stream does not create missing directories.
    std::filesystem::create_directories(shots);
    std::filesystem::create_directories(root() / "Settings");
    std::filesystem::create_directories(root() / "Logs");
    std::ofstream(root() / "Settings" / "prefs.png") << "settings";
    std::ofstream(root() / "Logs" / "app.log") << "log";
    std::ofstream(dir() / "secret.png") << "outside";
    // The links themselves lie in the allowed folder and only their targets lie outside, so a
    // check of the path text alone would let them through.
    std::filesystem::create_symlink("/etc/passwd", shots / "passwd.png");
    std::filesystem::create_symlink(root() / "Data" / "lumora.sqlite", shots / "db.png");
    std::filesystem::create_symlink("/dev/zero", shots / "zero.png");
    // A hard assertion, since without the pipe its case below would meet a missing file instead.
    ASSERT_EQ(::mkfifo((shots / "pipe.png").c_str(), 0600), 0);
    {
        // The inner scope closes the stream, so the file has its full size before the command
        // looks at it.
        std::ofstream big(shots / "big.png", std::ios::binary);
        big.seekp(64 << 20);
        big << 'x';  // one byte over 64 MiB (sparse)
    }
    const std::string outside = "Internal error: refusing to read a file outside the storage folders";
    // The ".." case climbs from screenshots to two levels above root(). zero.png expects the
    // folder error although it leads to a device, so the folder rule comes before the file type.
    // Only pipe.png and big.png pass that rule and reach the later checks.
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {"/etc/passwd", outside},
        {"/proc/self/environ", outside},
        {(root() / "Data" / "lumora.sqlite").string(), outside},
        {(root() / "Data" / "lumora.sqlite-wal").string(), outside},
        {(root() / "Settings" / "prefs.png").string(), outside},
        {(root() / "Logs" / "app.log").string(), outside},
        {(dir() / "secret.png").string(), outside},
        {(shots / ".." / ".." / ".." / ".." / "secret.png").string(), outside},
        {(shots / "passwd.png").string(), outside},
        {(shots / "db.png").string(), outside},
        {(shots / "zero.png").string(), outside},
        {(shots / "pipe.png").string(), "Internal error: not a regular file"},
        {(shots / "big.png").string(), "Internal error: the file is larger than 64 MiB"},
    };
    for (const auto& c : cases) {
        for (const char* window : {"main", "copilot"}) {
            // invoke is called directly because the window name has to vary.
            auto a = invoke("read_file_as_base64", R"({"path":)" + json::quote(c.path) + "}", window);
            EXPECT_FALSE(a.ok) << c.path;
            EXPECT_EQ(a.error_text(), c.error) << c.path << " from " << window;
        }
    }
}

TEST_F(MediaTest, BookmarksJoinTheTimelineByPosition) {
    lecture("L");
    EXPECT_EQ(ok("timeline_get", R"({"lectureId":"L"})"), "[]");
    // The screenshot goes in first because the 'late' event refers to it and foreign keys are
    // enforced.
    sql("INSERT INTO screenshots (id, lecture_id, file_path, captured_at) VALUES ('shot', 'L', '/s.png', 1)");
    // 'late' is stored before 'early', so the list can only come out right if it is sorted by
    // timestamp_ms.
    sql("INSERT INTO timeline_events (id, lecture_id, event_type, timestamp_ms, label, screenshot_id) VALUES "
        "('late', 'L', 'slide_change', 120000, 'Slide 3', 'shot'), ('early', 'L', 'topic_change', 30000, 'Intro', "
        "NULL)");

    const auto id_json = ok("timeline_add_bookmark", R"({"lectureId":"L","timestampMs":90000,"label":"Exam hint"})");
    // 38 characters are a 36-character id plus the two JSON quotes, which substr(1, 36) then
    // strips.
    ASSERT_EQ(id_json.size(), 38u) << id_json;
    const auto event_id = id_json.substr(1, 36);
    EXPECT_EQ(rows("SELECT event_type, timestamp_ms, label, screenshot_id FROM timeline_events WHERE id = '" +
                   event_id + "'"),
              std::vector<std::string>{"bookmark|90000|Exam hint|NULL"});
    EXPECT_EQ(rows("SELECT lecture_id, timestamp_ms, label, note FROM bookmarks"),
              std::vector<std::string>{"L|90000|Exam hint|NULL"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM bookmarks WHERE id = '" + event_id + "'"),
              0);  // the event's id, not the bookmark's

    EXPECT_EQ(
        ok("timeline_get", R"({"lectureId":"L"})"),
        R"([{"id":"early","lectureId":"L","eventType":"topic_change","timestampMs":30000,"label":"Intro","screenshotId":null},)"
        R"({"id":")" +
            event_id +
            R"(","lectureId":"L","eventType":"bookmark","timestampMs":90000,"label":"Exam hint","screenshotId":null},)"
            R"({"id":"late","lectureId":"L","eventType":"slide_change","timestampMs":120000,"label":"Slide 3","screenshotId":"shot"}])");

    // A second bookmark at the same place, and one before the start: both stored as given.
    ok("timeline_add_bookmark", R"({"lectureId":"L","timestampMs":90000,"label":"Exam hint"})");
    ok("timeline_add_bookmark", R"({"lectureId":"L","timestampMs":-5,"label":""})");
    // One bookmark from the first call and two from the calls just above.
    EXPECT_EQ(count("SELECT COUNT(*) FROM bookmarks"), 3);
    const auto all = ok("timeline_get", R"({"lectureId":"L"})");
    // The second search finds the key of the first event listed, so equal positions mean that the
    // event at -5 leads the array.
    EXPECT_EQ(all.find(R"("timestampMs":-5)"), all.find(R"("timestampMs":)"));  // listed first
    EXPECT_EQ(count("SELECT COUNT(*) FROM timeline_events WHERE event_type = 'bookmark' AND timestamp_ms = 90000"), 2);
}

TEST_F(MediaTest, BookmarkErrors) {
    // An unknown lecture is refused here, while transcript_append and notes_update create a
    // placeholder for it.
    EXPECT_EQ(fails("timeline_add_bookmark", R"({"lectureId":"nobody","timestampMs":1,"label":"x"})"),
              "Database error: error returned from database: (code: 787) FOREIGN KEY constraint failed");
    // Counts cannot be negative, so a sum of zero proves that neither table received a row.
    EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM bookmarks) + (SELECT COUNT(*) FROM timeline_events)"), 0);
    // Lecture L does not exist in this test, yet the answer is about the argument: arguments are
    // checked before the database is touched.
    EXPECT_EQ(fails("timeline_add_bookmark", R"({"lectureId":"L","timestampMs":1.5,"label":"x"})"),
              "invalid args `timestampMs` for command `timeline_add_bookmark`: invalid type: floating point `1.5`, "
              "expected i64");
    // The number is 2^63, one more than the largest signed 64-bit value.
    EXPECT_EQ(fails("timeline_add_bookmark", R"({"lectureId":"L","timestampMs":9223372036854775808,"label":"x"})"),
              "invalid args `timestampMs` for command `timeline_add_bookmark`: invalid value: integer "
              "`9223372036854775808`, expected i64");
}

TEST_F(MediaTest, FailureVariants) {
    lecture("L");
    // The event insert fails after the bookmark was stored: Internal, and the bookmark stays.
    sql("DROP TABLE timeline_events");
    EXPECT_EQ(fails("timeline_add_bookmark", R"({"lectureId":"L","timestampMs":1,"label":"x"})"),
              "Internal error: error returned from database: (code: 1) no such table: timeline_events");
    EXPECT_EQ(count("SELECT COUNT(*) FROM bookmarks"), 1);
    EXPECT_EQ(fails("timeline_get", R"({"lectureId":"L"})"),
              "Internal error: error returned from database: (code: 1) no such table: timeline_events");
    // With foreign keys on, SQLite first deletes a table's rows when dropping it, and that can
    // fail on references from other tables.
    sql("PRAGMA foreign_keys = OFF; DROP TABLE screenshots;");
    // The same kind of failure carries the Database prefix here but Internal for timeline_get, so
    // the two must not be unified.
    EXPECT_EQ(fails("screenshots_get", R"({"lectureId":"L"})"),
              "Database error: error returned from database: (code: 1) no such table: screenshots");
}

}  // namespace
}  // namespace lumora
