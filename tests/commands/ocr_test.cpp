// Reading screenshots through the AI layer: run_screenshot_ocr and run_ocr_on_keyframes,
// against the fake outside services (Ollama and Gemini dialects) over real HTTP.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/base64.hpp"
#include "services/keyframes/hash.hpp"
#include "services/ocr/ocr.hpp"
#include "support/database.hpp"
#include "support/database_commands.hpp"
#include "support/fake_services/fake_ai.hpp"
#include "support/images.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using fake::Route;
namespace reply = fake::reply;

// Calls the reading step directly, or through run_ocr_on_keyframes, and checks what it sends to
// the model and what it leaves in screenshots and search_index. The step works in the caller's
// thread: it marks the rows of a path as processing, asks the model, then stores the answer and
// adds a search row. An image that can't be read or a provider that fails still ends as done with
// empty text, while a database failure is returned as an error. The fixture gets its set of
// readable folders once and passes it to each direct read.
std::string ocr_file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class OcrTest : public test::DbCommandTest {
protected:
    fake::FakeAi ai;
    keyframes::FrameFiles files;

    void SetUp() override {
        test::DbCommandTest::SetUp();
        lecture("L");
        // Both media folders are created before frame_files is called, so the set it builds is
        // made from folders that exist.
        for (const char* sub : {"Data/screenshots", "Data/keyframes"}) std::filesystem::create_directories(root() / sub);
        auto f = keyframes::frame_files(ctx(), pool());
        // The value may be taken only from a successful result, so the check comes before the move
        // and ends the set-up if it fails.
        ASSERT_TRUE(f.ok());
        files = std::move(f).value();
    }
    void use_ollama() {
        ai.use_local_servers(pool());
        fake::FakeAi::set_setting(pool(), "aiProvider", "lumora.ollama");
    }
    std::string image(const std::string& name, std::uint8_t fill = 90) {
        const auto p = root() / "Data" / "screenshots" / name;
        test::write_png(p, test::Pixels(16, 16, 3, fill));
        return p.string();
    }
    // A row is a key frame unless 0 is passed. Leaving out the reason stores NULL, which differs
    // from an empty text. The status is not set, so the column's default, pending, applies.
    void shot(const std::string& id, const std::string& path, int key = 1,
              std::optional<std::string> reason = std::nullopt) {
        sql("INSERT INTO screenshots (id, lecture_id, file_path, captured_at, is_key_frame, change_reason) VALUES (" +
            test::quote_sql(id) + ", 'L', " + test::quote_sql(path) + ", 1, " + std::to_string(key) + ", " +
            (reason ? test::quote_sql(*reason) : "NULL") + ")");
    }
    // Returns the step's result unchecked, so a test can look at the kind of an error. When it
    // returns, the rows are final and no waiting on the pool is needed.
    AppResult<void> read(const std::string& path, const std::string& lecture_id = "L") {
        return ocr::run_screenshot_ocr(pool(), files, lecture_id, path);
    }
    std::vector<std::string> index_rows() {
        return rows("SELECT lecture_id, content, source_type FROM search_index ORDER BY rowid");
    }
};

TEST_F(OcrTest, PromptTexts) {
    // The lengths and the line count pin the prompts as a whole, so even a changed blank makes
    // this fail. Whoever edits a prompt on purpose must update these numbers too.
    EXPECT_EQ(ocr::kOcrPrompt.size(), 291u);
    EXPECT_EQ(ocr::kOcrSystemPrompt.size(), 70u);
    EXPECT_EQ(std::count(ocr::kOcrPrompt.begin(), ocr::kOcrPrompt.end(), '\n'), 8);
    EXPECT_NE(ocr::kOcrPrompt.find("people.\n\nFormat strictly as:\n"), std::string_view::npos);
    EXPECT_TRUE(ocr::kOcrPrompt.ends_with("[Visual Description]\n<description>"));
    // The ending needs its dot and must come last: "png" and "a.png.bak" are not PNG names.
    // Whatever isn't .png, in any letter case, becomes image/jpeg, and so does the empty name.
    const std::pair<const char*, const char*> mime[] = {
        {"a.png", "image/png"}, {"slide.PNG", "image/png"}, {"x.Png", "image/png"}, {"photo.jpg", "image/jpeg"},
        {"pic.webp", "image/jpeg"}, {"anim.gif", "image/jpeg"}, {"png", "image/jpeg"}, {"a.png.bak", "image/jpeg"},
        {"", "image/jpeg"},
    };
    for (const auto& [path, type] : mime) EXPECT_EQ(ocr::ocr_mime_type(path), type) << path;
}

TEST_F(OcrTest, StatusGoesThroughProcessingToDoneWithTheRawAnswer) {
    use_ollama();
    const auto path = image("a.png");
    shot("s1", path);
    // The answer has blanks at both ends, text before the first heading and a character of four
    // UTF-8 bytes. It must be stored as it is, without trimming or cutting it into its sections.
    const std::string answer = "  Not in the format\n[Extracted Text]\ndef f(): \xF0\x9F\x98\x80 \n";
    ai.fake.script(Route::OllamaGenerate, reply::ollama_generate(answer).held("ocr"));
    // The read blocks until the model replies and the reply is held, so it runs in a thread of its
    // own while this one looks at the row.
    std::thread reader([&] { EXPECT_TRUE(read(path).ok()); });
    ASSERT_TRUE(ai.fake.wait_at_gate("ocr", 1, 10s));
    // The row is marked before the request goes out, and its text stays NULL until there is an
    // answer.
    EXPECT_EQ(rows("SELECT ocr_status, ocr_text FROM screenshots"), std::vector<std::string>{"processing|NULL"});
    // Opening the gate lets the read finish; joining before it would wait for a reply that is
    // still held.
    ai.fake.open_gate("ocr");
    reader.join();
    EXPECT_EQ(rows("SELECT ocr_status, ocr_text FROM screenshots"), std::vector<std::string>{"done|" + answer});
    EXPECT_EQ(index_rows(), std::vector<std::string>{"L|" + answer + "|ocr"});

    const auto sent = ai.fake.requests(Route::OllamaGenerate);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].prompt, ocr::kOcrPrompt);
    EXPECT_EQ(sent[0].system, ocr::kOcrSystemPrompt);
    EXPECT_EQ(sent[0].json->at("images"), json::Value::array({base64::encode(ocr_file_bytes(path))}));

    // A second read replaces the text and adds a second index row.
    ai.fake.script(Route::OllamaGenerate, reply::ollama_generate("second"));
    ASSERT_TRUE(read(path).ok());
    EXPECT_EQ(rows("SELECT ocr_status, ocr_text FROM screenshots"), std::vector<std::string>{"done|second"});
    // The row holds only the latest text while the search entries add up, so reading an image
    // twice leaves both texts to be found.
    EXPECT_EQ(index_rows(), (std::vector<std::string>{"L|" + answer + "|ocr", "L|second|ocr"}));
}

TEST_F(OcrTest, UnreadableFilesAndFailedProvidersEndDoneWithEmptyText) {
    use_ollama();
    const auto big = root() / "Data" / "screenshots" / "big.png";
    test::write_sparse(big, keyframes::kMaxImageFileBytes + 1);
    const auto outside = dir() / "elsewhere" / "o.png";
    test::write_png(outside, test::Pixels(4, 4, 1, 1));
    // Absent, one byte too large, outside the media folders, absent by relative path, and a
    // relative path that climbs with "..": all must end in the same way.
    const std::string unread[] = {(root() / "Data/screenshots/missing.png").string(), big.string(), outside.string(),
                                  "keyframes/missing.jpg", "../../../elsewhere/o.png"};
    for (const auto& path : unread) {
        // Emptying both tables lets each path be checked against exactly one row and one search
        // entry.
        sql("DELETE FROM screenshots; DELETE FROM search_index");
        shot("s", path);
        ASSERT_TRUE(read(path).ok()) << path;
        EXPECT_EQ(rows("SELECT ocr_status, ocr_text FROM screenshots"), std::vector<std::string>{"done|"}) << path;
        EXPECT_EQ(index_rows(), std::vector<std::string>{"L||ocr"}) << path;
    }
    EXPECT_TRUE(ai.fake.requests(Route::OllamaGenerate).empty());

    // A relative path is read below the root's Data folder, and the row keeps its text.
    test::write_png(root() / "Data" / "keyframes" / "L_1.png", test::Pixels(4, 4, 1, 7));
    // The row stores the relative text and the read is given the same text. The match is made on
    // that text and not on the full path, or this row would keep its old state.
    shot("k", "keyframes/L_1.png");
    ai.fake.script(Route::OllamaGenerate, reply::ollama_generate("slide"));
    ASSERT_TRUE(read("keyframes/L_1.png").ok());
    EXPECT_EQ(rows("SELECT ocr_text FROM screenshots WHERE id = 'k'"), std::vector<std::string>{"slide"});
    // The unreadable paths above sent nothing, so the single request is the one for this slide.
    EXPECT_EQ(ai.fake.requests(Route::OllamaGenerate).size(), 1u);

    // Every provider failing is no error of the step either.
    ai.fake.always(Route::OllamaGenerate, reply::ollama_error(500, "model not loaded"));
    ASSERT_TRUE(read("keyframes/L_1.png").ok());
    // The row already held "slide" from the read before. A failed provider replaces it with the
    // empty text, so an earlier text doesn't survive a new read.
    EXPECT_EQ(rows("SELECT ocr_status, ocr_text FROM screenshots WHERE id = 'k'"), std::vector<std::string>{"done|"});
}

TEST_F(OcrTest, PathWithoutRowStillAsksAndIndexes) {
    use_ollama();
    const auto path = image("loose.png");
    // A row for another image shows that a path without a row of its own changes no other row.
    shot("s", image("other.png"));
    ai.fake.script(Route::OllamaGenerate, reply::ollama_generate("loose text"));
    ASSERT_TRUE(read(path, "Z").ok());
    EXPECT_EQ(ai.fake.requests(Route::OllamaGenerate).size(), 1u);
    EXPECT_EQ(index_rows(), std::vector<std::string>{"Z|loose text|ocr"});
    EXPECT_EQ(rows("SELECT ocr_status, ocr_text FROM screenshots"), std::vector<std::string>{"pending|NULL"});
}

TEST_F(OcrTest, GeminiSeesTheMimeTypeOfTheName) {
    (void)ai.store->set("gemini_api_key", "AIza-ocr");
    ai.fake.always(Route::GeminiGenerate, reply::gemini_text("seen"));
    const std::pair<std::string, const char*> cases[] = {
        {"slide.PNG", "image/png"}, {"photo.jpg", "image/jpeg"}, {"pic.webp", "image/jpeg"}};
    std::uint8_t fill = 10;
    for (const auto& [name, type] : cases) {
        // Only requests of the current image may remain, because the check below looks at the last
        // one.
        ai.fake.clear_requests();
        const auto path = image(name, fill++);  // other bytes: no cached answer
        ASSERT_TRUE(read(path).ok());
        const auto sent = ai.fake.requests(Route::GeminiGenerate);
        ASSERT_FALSE(sent.empty()) << name;
        const auto& parts = sent.back().json->at("contents").at(0).at("parts");
        ASSERT_TRUE(parts.at(0).contains("inlineData")) << name;
        EXPECT_EQ(parts.at(0).at("inlineData").at("mimeType"), type) << name;
        EXPECT_EQ(parts.at(0).at("inlineData").at("data"), base64::encode(ocr_file_bytes(path))) << name;
    }
}

TEST_F(OcrTest, KeyFramesOfALecture) {
    use_ollama();
    // With no key frame the answer is an empty list, and no service is asked.
    EXPECT_EQ(ok("run_ocr_on_keyframes", R"({"lectureId":"L"})"), "[]");
    EXPECT_TRUE(ai.fake.requests().empty());

    const auto a = image("a.png");
    shot("k1", a, 1, "slide_change");
    // Passing 0 makes this an ordinary screenshot. It must be missing from the answer and stay
    // pending, although its file exists and could be read.
    shot("plain", image("p.png"), 0);
    shot("k2", (root() / "Data/screenshots/gone.png").string(), 1, "formula_appeared");
    // One scripted reply is enough: k2 points to a file that doesn't exist, so only k1 leads to a
    // request. k2 is still listed, with an empty text.
    ai.fake.script(Route::OllamaGenerate, reply::ollama_generate("[Extracted Text]\nDEF main():"));
    EXPECT_EQ(ok("run_ocr_on_keyframes", R"({"lectureId":"L"})"),
              R"([{"id":"k1","filePath":)" + json::quote(a) +
                  R"(,"ocrText":"[Extracted Text]\nDEF main():"},{"id":"k2","filePath":)" +
                  json::quote((root() / "Data/screenshots/gone.png").string()) + R"(,"ocrText":""}])");
    EXPECT_EQ(ai.fake.requests(Route::OllamaGenerate).size(), 1u);
    // The reason is set again from the text that was read: DEF main(): turns k1 from slide_change
    // into code_appeared, and the empty text of k2 turns formula_appeared into slide_change.
    EXPECT_EQ(rows("SELECT id, ocr_status, change_reason FROM screenshots ORDER BY id"),
              (std::vector<std::string>{"k1|done|code_appeared", "k2|done|slide_change", "plain|pending|NULL"}));
    // One entry for each key frame, the one with empty text included, and none for the ordinary
    // screenshot.
    EXPECT_EQ(count("SELECT COUNT(*) FROM search_index"), 2);
}

TEST_F(OcrTest, DatabaseFailuresAndArguments) {
    // Renaming the table makes the first statement that needs it fail, while the rest of the
    // database keeps working.
    sql("ALTER TABLE screenshots RENAME TO screenshots_moved");
    EXPECT_EQ(fails("run_ocr_on_keyframes", R"({"lectureId":"L"})"),
              "Database error: error returned from database: (code: 1) no such table: screenshots");
    auto r = read(image("a.png"));
    ASSERT_FALSE(r.ok());
    // A failed statement is returned as an error, unlike a failed image or provider, so a caller
    // can tell the two apart.
    EXPECT_EQ(r.error().kind(), AppError::Kind::Database);
    // The database fails before the model is asked, so no image leaves for a result that could not
    // be stored.
    EXPECT_TRUE(ai.fake.requests().empty());
    // An explicit null is reported as a wrong type, not as a missing key, and before the renamed
    // table is touched.
    EXPECT_EQ(fails("run_ocr_on_keyframes", R"({"lectureId":null})"),
              "invalid args `lectureId` for command `run_ocr_on_keyframes`: invalid type: null, expected a string");
}

}  // namespace
}  // namespace lumora
