// save_video_chunk and save_keyframe: where the bytes land, what they are, the rows, and the
// refusals (ids that are not one file name, bad Base64, a file that cannot be written).
#include <sys/stat.h>
#include <unistd.h>

#include "support/database_commands.hpp"
#include "support/expect_errors.hpp"
#include "support/files.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using test::read_file;

// The database lies beside the root, so a test may remove the Data folder.
class CaptureFilesTest : public test::DbCommandTest {
protected:
    CaptureFilesTest() : DbCommandTest(test::DbOptions{.in_storage_root = false}) {}
    fs::path data() { return ctx().paths().default_root / "Data"; }
    std::string chunk(std::string_view id, std::string_view base64) {
        return invoke("save_video_chunk", R"({"input":{"lectureId":")" + std::string(id) + R"(","chunkBase64":")" +
                                              std::string(base64) + R"("}})")
            .json;
    }
    test::Answer keyframe(std::string_view id, std::string_view ms, std::string_view base64) {
        return invoke("save_keyframe", R"({"input":{"lectureId":")" + std::string(id) + R"(","timestampMs":)" +
                                           std::string(ms) + R"(,"imageBase64":")" + std::string(base64) + R"("}})");
    }
};

TEST_F(CaptureFilesTest, ChunksAppendInOrderAndDataUrlPrefixesAreDropped) {
    EXPECT_EQ(chunk("abc", "data:video/webm;codecs=vp9,AAEC"), "true");
    EXPECT_EQ(chunk("abc", "AAEC"), "true");
    EXPECT_EQ(chunk("abc", ""), "true");  // appends nothing
    EXPECT_EQ(chunk("abc", "data:,Zm9v"), "true");
    const auto file = data() / "videos" / "abc.webm";
    EXPECT_EQ(read_file(file), std::string("\x00\x01\x02\x00\x01\x02", 6) + "foo");
    EXPECT_EQ(test::mode_of(file), 0600u);

    // A new lecture id makes a new (empty) file; the lecture itself is neither checked nor created.
    EXPECT_EQ(chunk("new-id", ""), "true");
    EXPECT_TRUE(fs::is_regular_file(data() / "videos" / "new-id.webm"));
    EXPECT_EQ(fs::file_size(data() / "videos" / "new-id.webm"), 0u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM lectures"), 0);
}

TEST_F(CaptureFilesTest, KeyFramesAreWrittenRegisteredAndReplaced) {
    lecture("abc");
    auto first = keyframe("abc", "1500", "data:image/jpeg;base64,/9j/4A==");
    ASSERT_TRUE(first.ok) << first.json;
    EXPECT_EQ(first.json, R"("keyframes/abc_1500.jpg")");
    EXPECT_EQ(read_file(data() / "keyframes" / "abc_1500.jpg"), "\xff\xd8\xff\xe0");
    EXPECT_EQ(keyframe("abc", "0", "AAEC").json, R"("keyframes/abc_0.jpg")");

    // The same lecture and time again: the image is replaced and a second row appears.
    EXPECT_EQ(keyframe("abc", "1500", "Zm9v").json, R"("keyframes/abc_1500.jpg")");
    EXPECT_EQ(read_file(data() / "keyframes" / "abc_1500.jpg"), "foo");
    EXPECT_EQ(rows("SELECT lecture_id, file_path, captured_at, is_key_frame, ocr_status, ocr_text IS NULL, "
                   "change_reason IS NULL, phash IS NULL, length(id) FROM screenshots ORDER BY rowid"),
              (std::vector<std::string>{"abc|keyframes/abc_1500.jpg|1500|1|pending|1|1|1|36",
                                        "abc|keyframes/abc_0.jpg|0|1|pending|1|1|1|36",
                                        "abc|keyframes/abc_1500.jpg|1500|1|pending|1|1|1|36"}));
    EXPECT_EQ(count("SELECT COUNT(DISTINCT id) FROM screenshots"), 3);
    // Nothing but the three images is left in the folder (no temporary files).
    EXPECT_EQ(std::distance(fs::directory_iterator(data() / "keyframes"), fs::directory_iterator{}), 2);
}

TEST_F(CaptureFilesTest, FailedInsertsLeaveTheImageWithoutARow) {
    // No such lecture: the foreign key refuses the row.
    const auto unknown = keyframe("ghost", "7", "AAEC");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.error_text(), "Database error: error returned from database: (code: 787) FOREIGN KEY constraint failed");
    EXPECT_EQ(read_file(data() / "keyframes" / "ghost_7.jpg"), std::string("\x00\x01\x02", 3));

    // A time above the signed 64-bit range cannot be stored; it is never wrapped to a negative number.
    lecture("abc");
    const auto huge = keyframe("abc", "18446744073709551615", "AAEC");
    EXPECT_FALSE(huge.ok);
    EXPECT_EQ(huge.error_text().rfind("Database error: ", 0), 0u) << huge.error_text();
    EXPECT_TRUE(fs::exists(data() / "keyframes" / "abc_18446744073709551615.jpg"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM screenshots"), 0);
}

TEST_F(CaptureFilesTest, BothWriteBelowTheDefaultRootAfterTheRootMoved) {
    lecture("abc");
    const fs::path moved = dir() / "moved";
    fs::create_directories(moved);
    sql("INSERT INTO settings (key, value) VALUES ('storage_root_path', '" + moved.string() + "')");
    ctx().set_storage_root(moved);
    EXPECT_EQ(chunk("abc", "AAEC"), "true");
    EXPECT_TRUE(keyframe("abc", "5", "AAEC").ok);
    EXPECT_TRUE(fs::exists(data() / "videos" / "abc.webm"));
    EXPECT_TRUE(fs::exists(data() / "keyframes" / "abc_5.jpg"));
    EXPECT_FALSE(fs::exists(moved / "Data"));
}

TEST_F(CaptureFilesTest, IdsThatAreNotOneFileNameAreRefusedBeforeAnythingIsWritten) {
    fs::remove_all(data());
    for (const char* id : {"", "..", ".", R"(a\\b)", "../escape", "x/y", "C:evil", "a\\u0000b", "line\\nbreak"}) {
        const std::string args = R"({"input":{"lectureId":")" + std::string(id) + R"(","chunkBase64":"AAEC"}})";
        EXPECT_EQ(invoke("save_video_chunk", args).error_text(), "Internal error: Invalid lecture id") << id;
        EXPECT_EQ(keyframe(id, "1", "AAEC").error_text(), "Internal error: Invalid lecture id") << id;
    }
    EXPECT_FALSE(fs::exists(data()));
    EXPECT_FALSE(fs::exists(dir() / "escape.webm"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM screenshots"), 0);
}

TEST_F(CaptureFilesTest, BadBase64AndUnwritableFilesAreInternalErrors) {
    lecture("abc");
    test::expect_errors(*this, {
        {"save_video_chunk", R"({"input":{"lectureId":"abc","chunkBase64":"AAE"}})", "Internal error: Invalid input length: 3"},
        {"save_video_chunk", R"({"input":{"lectureId":"abc","chunkBase64":"data:video/webm;base64,AA-C"}})",
         "Internal error: Invalid symbol 45, offset 2."},
        {"save_keyframe", R"({"input":{"lectureId":"abc","timestampMs":1,"imageBase64":"Zh=="}})",
         "Internal error: Invalid last symbol 104, offset 1."},
        {"save_keyframe", R"({"input":{"lectureId":"abc","timestampMs":-1,"imageBase64":"AAEC"}})",
         "invalid args `input` for command `save_keyframe`: invalid value: integer `-1`, expected u64"},
        {"save_keyframe", R"({"input":{"lectureId":"abc","timestampMs":1.5,"imageBase64":"AAEC"}})",
         "invalid args `input` for command `save_keyframe`: invalid type: floating point `1.5`, expected u64"},
    });
    // The command folder exists, no file was made.
    EXPECT_TRUE(fs::is_directory(data() / "videos"));
    EXPECT_FALSE(fs::exists(data() / "videos" / "abc.webm"));
    EXPECT_FALSE(fs::exists(data() / "keyframes" / "abc_1.jpg"));

    // A folder where the file should be, and a symbolic link there, are refused with the OS text.
    fs::create_directories(data() / "videos" / "dir.webm");
    EXPECT_EQ(invoke("save_video_chunk", R"({"input":{"lectureId":"dir","chunkBase64":"AAEC"}})").error_text(),
              "Internal error: Is a directory (os error 21)");
    const fs::path outside = dir() / "outside.bin";
    test::write_file(outside, "keep");
    fs::create_symlink(outside, data() / "videos" / "link.webm");
    EXPECT_EQ(invoke("save_video_chunk", R"({"input":{"lectureId":"link","chunkBase64":"AAEC"}})").error_text(),
              "Internal error: Too many levels of symbolic links (os error 40)");
    EXPECT_EQ(read_file(outside), "keep");
}

TEST(CaptureFilesLayoutTest, AnUncreatableRootIsAnIoError) {
    test::CommandHarness h;
    const fs::path root = h.ctx().paths().default_root;
    fs::remove_all(root);
    test::write_file(root, "a file where the root should be");
    EXPECT_EQ(h.invoke("save_video_chunk", R"({"input":{"lectureId":"abc","chunkBase64":"AAEC"}})").error_text(),
              "IO error: File exists (os error 17)");
}

}  // namespace
}  // namespace lumora
