// The OCR queue through the dispatcher: ocr_enqueue answers at once and reads the image on the
// application's blocking pool (tests wait with TaskPool::wait_idle), against the fake AI
// services over real HTTP; ocr_status counts; paths outside the media folders, links out of
// them, folders, FIFOs and files over 20 MiB are read as unreadable images.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/base64.hpp"
#include "json/codec.hpp"
#include "services/keyframes/hash.hpp"
#include "support/database.hpp"
#include "support/database_commands.hpp"
#include "support/fake_services/fake_ai.hpp"
#include "support/images.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using fake::Route;
using Lines = std::vector<std::string>;
namespace reply = fake::reply;
namespace fs = std::filesystem;

// Follows an image from the ocr_enqueue call through the pool task to the request the fake model
// gets, the screenshots rows and the search_index row. Tests write files under Data/screenshots,
// insert rows whose file_path ties them to an image, enqueue, and wait for the pool before reading
// results, because the answer comes before the work is done. Where the state in between matters, a
// gate in the fake holds the model's reply. Expected image data comes from reading the same file's
// bytes and encoding them.
std::string file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class OcrQueueTest : public test::DbCommandTest {
protected:
    fake::FakeAi ai;

    void SetUp() override {
        test::DbCommandTest::SetUp();
        lecture("L");
        fs::create_directories(root() / "Data" / "screenshots");
    }
    // The fake service is a member of this class and is destroyed before the base part. Waiting
    // here keeps a task that is still running from calling a service that is gone.
    void TearDown() override { ctx().tasks().wait_idle(); }
    void use_ollama() {
        ai.use_local_servers(pool());
        fake::FakeAi::set_setting(pool(), "aiProvider", "lumora.ollama");
    }
    // The fill value changes the pixels and so the bytes; tests that need a fresh model request
    // for each image pass different ones. The name is free, so the content is written the same way
    // whatever the ending says.
    std::string image(const std::string& name, std::uint8_t fill = 90) {
        const auto p = root() / "Data" / "screenshots" / name;
        test::write_png(p, test::Pixels(8, 8, 3, fill));
        return p.string();
    }
    // The status is pasted in as SQL, not quoted, so that a caller can pass NULL. Text values must
    // therefore bring their own quotes, as in "'done'".
    void shot(const std::string& id, const std::string& path, const char* status = "'pending'",
              const std::string& lecture = "L") {
        sql("INSERT INTO screenshots (id, lecture_id, file_path, captured_at, ocr_status) VALUES (" +
            test::quote_sql(id) + ", " + test::quote_sql(lecture) + ", " + test::quote_sql(path) + ", 1, " + status +
            ")");
    }
    std::string enqueue(const std::string& path, const std::string& lecture = "L") {
        return ok("ocr_enqueue", R"({"lectureId":)" + json::quote(lecture) + R"(,"imagePath":)" + json::quote(path) + "}");
    }
    std::string status(const std::string& lecture = "L") {
        return ok("ocr_status", R"({"lectureId":)" + json::quote(lecture) + "}");
    }
    // The rows come in the order they were added, so a test can see an earlier entry followed by a
    // later one for the same image.
    Lines index_rows() { return rows("SELECT lecture_id, content, source_type FROM search_index ORDER BY rowid"); }
};

TEST_F(OcrQueueTest, StatusCountsPendingAndProcessingOnly) {
    EXPECT_EQ(status(), R"({"pending":0,"total":0})");
    shot("a", "a", "'pending'");
    shot("b", "b", "'processing'");
    shot("c", "c", "'done'");
    shot("d", "d", "NULL");
    shot("e", "e", "'Pending'");
    shot("f", "f", "'failed'");
    lecture("other");
    shot("g", "g", "'pending'", "other");
    // Of the six rows of L only a and b count as pending; done, failed, NULL and the capitalised
    // 'Pending' go into the total alone. The row of the other lecture goes into neither number.
    EXPECT_EQ(status(), R"({"pending":2,"total":6})");
    EXPECT_EQ(status("other"), R"({"pending":1,"total":1})");
    EXPECT_EQ(status("nobody"), R"({"pending":0,"total":0})");
    // The column's default is pending.
    sql("INSERT INTO screenshots (id, lecture_id, file_path, captured_at) VALUES ('h', 'L', 'h', 1)");
    EXPECT_EQ(status(), R"({"pending":3,"total":7})");

    sql("ALTER TABLE screenshots RENAME TO gone");
    EXPECT_EQ(fails("ocr_status", R"({"lectureId":"L"})"),
              "Database error: error returned from database: (code: 1) no such table: screenshots");
    // The table is still gone here, yet the error names the missing key: the arguments are checked
    // before the database is used.
    EXPECT_EQ(fails("ocr_enqueue", R"({"lectureId":"L"})"),
              "invalid args `imagePath` for command `ocr_enqueue`: command ocr_enqueue missing required key imagePath");
}

TEST_F(OcrQueueTest, EnqueueAnswersAtOnceAndTheTaskWritesRowsAndIndex) {
    use_ollama();
    const auto path = image("a.png");
    shot("s1", path);
    // Two rows share one path, so a single enqueue has to update both, with one model request and
    // one search row.
    shot("s2", path);
    ai.fake.script(Route::OllamaGenerate, reply::ollama_generate("[Extracted Text]\nx = 1").held("ocr"));
    EXPECT_EQ(enqueue(path), "null");  // answered while the model request is held
    // Waits until the task's request has reached the model, at most 10 seconds. Reading the rows
    // without this wait could come before the task has set them to processing.
    ASSERT_TRUE(ai.fake.wait_at_gate("ocr", 1, 10s));
    EXPECT_EQ(status(), R"({"pending":2,"total":2})");
    EXPECT_EQ(rows("SELECT ocr_status FROM screenshots"), (Lines{"processing", "processing"}));
    // The gate must be opened before wait_idle, since the task can't finish while its reply is
    // held.
    ai.fake.open_gate("ocr");
    ctx().tasks().wait_idle();
    EXPECT_EQ(status(), R"({"pending":0,"total":2})");
    EXPECT_EQ(rows("SELECT ocr_status, ocr_text FROM screenshots ORDER BY id"),
              (Lines{"done|[Extracted Text]\nx = 1", "done|[Extracted Text]\nx = 1"}));
    EXPECT_EQ(index_rows(), Lines{"L|[Extracted Text]\nx = 1|ocr"});
    const auto sent = ai.fake.requests(Route::OllamaGenerate);
    // One request served both rows: the image is read once per enqueue, not once per row.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json->at("images"), json::Value::array({base64::encode(file_bytes(path))}));

    // The same image again: a second search row, the later text on the rows.
    ai.fake.script(Route::OllamaGenerate, reply::ollama_generate("again"));
    EXPECT_EQ(enqueue(path), "null");
    ctx().tasks().wait_idle();
    EXPECT_EQ(index_rows(), (Lines{"L|[Extracted Text]\nx = 1|ocr", "L|again|ocr"}));
    EXPECT_EQ(rows("SELECT DISTINCT ocr_text FROM screenshots"), Lines{"again"});
}

TEST_F(OcrQueueTest, PathStoredWithOtherTextIsReadButChangesNoRow) {
    use_ollama();
    const auto path = image("b.png");
    // The extra "." leads to the same image, but the text differs from the stored path. Rows are
    // found by comparing text, so the image is read and indexed while the row for s keeps its
    // pending status.
    const std::string other = (root() / "Data" / "." / "screenshots" / "b.png").string();
    shot("s", path);
    ai.fake.script(Route::OllamaGenerate, reply::ollama_generate("text of b"));
    EXPECT_EQ(enqueue(other, "Z"), "null");
    ctx().tasks().wait_idle();
    EXPECT_EQ(ai.fake.requests(Route::OllamaGenerate).size(), 1u);
    EXPECT_EQ(rows("SELECT ocr_status, ocr_text FROM screenshots"), Lines{"pending|NULL"});
    // The search row carries the lecture id given in the call. No lecture Z was added, and the
    // entry is stored all the same.
    EXPECT_EQ(index_rows(), Lines{"Z|text of b|ocr"});
}

TEST_F(OcrQueueTest, MimeTypeFollowsTheLowerCasedEnding) {
    (void)ai.store->set("gemini_api_key", "AIza-ocr");
    ai.fake.always(Route::GeminiGenerate, reply::gemini_text("seen"));
    // Only the last ending counts, in any letter case: scan.png.jpeg is sent as image/jpeg, though
    // its name also contains .png.
    const std::pair<std::string, const char*> cases[] = {
        {"slide.PNG", "image/png"}, {"x.pNg", "image/png"}, {"photo.jpg", "image/jpeg"}, {"scan.png.jpeg", "image/jpeg"}};
    // Each image gets another fill, so its bytes differ from the ones before and an earlier answer
    // can't stand in for a new request.
    std::uint8_t fill = 30;
    for (const auto& [name, type] : cases) {
        // Clearing first means that the last recorded request belongs to this case and not to the
        // one before.
        ai.fake.clear_requests();
        const auto path = image(name, fill++);
        EXPECT_EQ(enqueue(path), "null");
        ctx().tasks().wait_idle();
        const auto sent = ai.fake.requests(Route::GeminiGenerate);
        ASSERT_FALSE(sent.empty()) << name;
        const auto& part = sent.back().json->at("contents").at(0).at("parts").at(0).at("inlineData");
        EXPECT_EQ(part.at("mimeType"), type) << name;
        EXPECT_EQ(part.at("data"), base64::encode(file_bytes(path))) << name;
    }
}

TEST_F(OcrQueueTest, RefusedPathsAskNoModelAndEndDoneWithEmptyText) {
    use_ollama();
    ai.fake.always(Route::OllamaGenerate, reply::ollama_generate("must not be asked"));
    const fs::path shots = root() / "Data" / "screenshots";
    const fs::path outside = dir().path() / "elsewhere" / "o.png";
    test::write_png(outside, test::Pixels(4, 4, 1, 1));
    // The link's own path lies in the media folder and only its target is outside, so a check of
    // the path text alone would let it through.
    fs::create_symlink(outside, shots / "link.png");
    fs::create_directories(shots / "folder.png");
    // Opening a FIFO for reading normally blocks until someone opens it for writing. Nobody does
    // here, so a reader that didn't check the file type could keep the pool from becoming idle.
    ASSERT_EQ(::mkfifo((shots / "pipe.png").c_str(), 0600), 0);
    // A sparse file has the wanted size without the disk space. One byte above the limit is
    // refused, and the file of exactly the limit further down is read.
    test::write_sparse(shots / "big.png", keyframes::kMaxImageFileBytes + 1);
    test::write_png(root() / "Data" / "lumora-copy.png", test::Pixels(4, 4, 1, 2));  // a root, not a media folder
    const fs::path refused[] = {outside,
                                shots / "link.png",
                                shots / "folder.png",
                                shots / "pipe.png",
                                shots / "big.png",
                                root() / "Data" / "lumora-copy.png",
                                root() / "Data" / "lumora.sqlite",
                                shots / "missing.png"};
    for (const auto& p : refused) {
        // The previous case left a finished row and a search entry, and both would spoil the
        // one-row comparisons below.
        sql("DELETE FROM screenshots; DELETE FROM search_index");
        shot("s", p.string());
        EXPECT_EQ(enqueue(p.string()), "null") << p;
        ctx().tasks().wait_idle();
        // A refused path is not an error for the caller. The row ends as done with an empty text,
        // so it doesn't count as pending for good, and a search row with empty content is added.
        EXPECT_EQ(rows("SELECT ocr_status, ocr_text FROM screenshots"), Lines{"done|"}) << p;
        EXPECT_EQ(index_rows(), Lines{"L||ocr"}) << p;
    }
    EXPECT_TRUE(ai.fake.requests(Route::OllamaGenerate).empty());

    // A file of exactly 20 MiB is read.
    test::write_sparse(shots / "full.png", keyframes::kMaxImageFileBytes);
    EXPECT_EQ(enqueue((shots / "full.png").string()), "null");
    ctx().tasks().wait_idle();
    const auto sent = ai.fake.requests(Route::OllamaGenerate);
    ASSERT_EQ(sent.size(), 1u);
    // Base64 turns each started group of 3 bytes into 4 characters, and adding 2 before the
    // integer division rounds up. For 20971520 bytes that is 6990507 groups and 27962028
    // characters, so the image was sent whole.
    EXPECT_EQ(sent[0].json->at("images").at(0).get<std::string>().size(), (keyframes::kMaxImageFileBytes + 2) / 3 * 4);
}

TEST_F(OcrQueueTest, FailuresEndDoneOrAreLoggedWithoutContent) {
    use_ollama();
    const auto path = image("c.png");
    shot("s", path);
    ai.fake.always(Route::OllamaGenerate, reply::ollama_error(500, "model not loaded"));
    EXPECT_EQ(enqueue(path), "null");
    ctx().tasks().wait_idle();
    EXPECT_EQ(rows("SELECT ocr_status, ocr_text FROM screenshots"), Lines{"done|"});
    EXPECT_EQ(index_rows(), Lines{"L||ocr"});

    // A failing statement ends the task with one tagged line and no file or answer in it.
    ai.fake.always(Route::OllamaGenerate, reply::ollama_generate("SECRET ANSWER"));
    // With this table gone the task fails only after the model has answered, so there is an answer
    // in memory that a careless log line could include.
    sql("DROP TABLE search_index");
    // Capturing starts before the call because the task may write from its own thread at once, and
    // it ends only after wait_idle. The call still answers null, so the log line is where this
    // failure shows.
    testing::internal::CaptureStderr();
    EXPECT_EQ(enqueue(path), "null");
    ctx().tasks().wait_idle();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[Ocr] lecture L: Database error: error returned from database: (code: 1) no such table: "
                   "search_index\n");
    EXPECT_EQ(err.find("SECRET"), std::string::npos);
}

}  // namespace
}  // namespace lumora
