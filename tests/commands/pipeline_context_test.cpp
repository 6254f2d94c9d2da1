// The lecture materials against a real database and real files: key frames or the sampled
// screenshots, which twelve frames carry images, unreadable and oversize files, relative
// paths under the storage roots, the scratchpad; the commands build_lecture_context and
// generate_multimodal_summary (the prompt and media the Gemini fake receives).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "core/base64.hpp"
#include "services/pipeline/context.hpp"
#include "support/database.hpp"
#include "support/database_commands.hpp"
#include "support/fake_services/fake_ai.hpp"

namespace lumora {
namespace {

using fake::Route;
using test::quote_sql;

// A tiny PNG (1×1, grey); each test file appends a byte of its own so the images differ.
const std::string kContextPng = std::string(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x00\0\0\0\x3a\x7e\x9b\x55\0\0\0\x0aIDATx\x9c\x63"
    "\x60\0\0\0\x02\0\x01\xe2\x21\xbc\x33\0\0\0\0IEND\xae\x42\x60\x82",
    67);

// Each test starts with lecture L1 and two empty image folders, adds rows with shot() and files
// with image(), then reads them back with load(). Rows and files are independent, so a test can
// pair a row with a missing, oversize or refused path.
class PipelineContextTest : public test::DbCommandTest {
protected:
    // The folders must exist before image() runs: std::ofstream creates a file but not its parent
    // directory, and nothing here would report the failed open.
    void SetUp() override {
        test::DbCommandTest::SetUp();
        lecture("L1", "Signals");
        std::filesystem::create_directories(root() / "Data/keyframes");
        std::filesystem::create_directories(root() / "Data/screenshots");
    }

    // Writes a small image under Data/keyframes and answers its absolute path.
    std::string image(std::string_view name, char tag = 'x') {
        const auto path = root() / "Data/keyframes" / name;
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before the path goes into a row and the loader opens it.
        std::ofstream(path, std::ios::binary) << kContextPng << tag;
        return path.string();
    }
    // Encodes the same 68 bytes image() writes for this tag (67 of kContextPng plus the tag), so a
    // match proves which file was read and that it was read whole.
    static std::string b64(char tag = 'x') { return base64::encode(kContextPng + tag); }

    // Inserts one screenshots row without touching the disk. An absent reason or OCR becomes SQL
    // NULL while an empty string stays '', a difference the scoring test relies on.
    void shot(std::string_view id, std::string_view path, std::int64_t at, bool key, std::optional<std::string> reason,
              std::optional<std::string> ocr, std::string_view lecture_id = "L1") {
        auto lit = [](const std::optional<std::string>& v) { return v ? quote_sql(*v) : std::string("NULL"); };
        sql("INSERT INTO screenshots (id, lecture_id, file_path, captured_at, is_key_frame, change_reason, ocr_text) "
            "VALUES (" +
            quote_sql(id) + ", " + quote_sql(lecture_id) + ", " + quote_sql(path) + ", " + std::to_string(at) + ", " +
            (key ? "1" : "0") + ", " + lit(reason) + ", " + lit(ocr) + ")");
    }

    // Asks for frame_files anew on each call, so a storage root set earlier in the test takes
    // effect. A failed load is recorded with EXPECT_, because the ASSERT_ macros return without a
    // value and can't be used in a function that returns one.
    pipeline::LectureMaterials load(const std::string& id = "L1") {
        auto m = pipeline::load_lecture_context(pool(), pipeline::frame_files(ctx(), pool()), id);
        EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error().display());
        return m.ok() ? std::move(*m) : pipeline::LectureMaterials{};
    }

    // The capture times of the frames that carry an image.
    static std::vector<std::int64_t> with_images(const pipeline::LectureMaterials& m) {
        // Keeps the frame order, so a comparison checks both which frames got an image and that
        // scoring did not reorder them.
        std::vector<std::int64_t> out;
        for (const auto& f : m.frames)
            if (f.image_base64) out.push_back(f.captured_at);
        return out;
    }
    static std::vector<std::int64_t> times(const pipeline::LectureMaterials& m) {
        std::vector<std::int64_t> out;
        for (const auto& f : m.frames) out.push_back(f.captured_at);
        return out;
    }
};

TEST_F(PipelineContextTest, RecordFromTheRows) {
    sql("UPDATE lectures SET course = 'EE', duration_ms = 754321 WHERE id = 'L1'");
    // The later transcript is inserted first, so finding "first" at index 0 shows the order comes
    // from generated_at and not from insertion.
    sql("INSERT INTO transcripts (id, lecture_id, content, generated_at, model_used) VALUES "
        "('t2', 'L1', 'second', '2024-01-02 00:00:00', NULL), ('t1', 'L1', 'first', '2024-01-01 00:00:00', 'w')");
    // Two scratchpad rows: the earliest inserted is the one.
    sql("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used, status) "
        "VALUES ('s2', 'L1', 'live_scratchpad', ' first pad ', 0, 'm', 'done'), "
        "('s1', 'L1', 'live_scratchpad', 'second pad', 0, 'm', 'done')");
    // Inserted before k1 although captured after it: the frames must come back by capture time.
    // Its empty reason must also survive as "" and not turn into nullopt.
    shot("k2", image("b.png", 'b'), 20, true, "", "two");
    shot("k1", image("a.png", 'a'), 10, true, std::nullopt, std::nullopt);
    // Captured at 5, this would lead the list if it counted. Because the lecture has key frames,
    // screenshots without the flag are left out.
    shot("n1", image("c.png", 'c'), 5, false, "slide_change", "not a key frame");
    shot("k3", "x", 30, true, std::nullopt, std::nullopt);
    // A second lecture with a key frame at time 1, the earliest of all, which would show up first
    // if the query did not filter by lecture.
    lecture("L2");
    shot("other", image("d.png"), 1, true, std::nullopt, "another lecture's", "L2");

    testing::internal::CaptureStderr();
    const auto m = load();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m.lecture_id, "L1");
    EXPECT_EQ(m.title, "Signals");
    EXPECT_EQ(m.course, "EE");
    EXPECT_EQ(m.duration_ms, 754321);
    // The size is asserted, not just expected, because the lines below index into the vector.
    ASSERT_EQ(m.transcripts.size(), 2u);
    EXPECT_EQ(m.transcripts[0].content, "first");
    EXPECT_EQ(m.transcripts[0].model_used, "w");
    EXPECT_EQ(m.transcripts[1].model_used, std::nullopt);
    // The surrounding spaces are kept. Both pads have generated_at 0 and s2 sorts after s1, so
    // neither time nor id can explain this choice, which leaves insertion order.
    EXPECT_EQ(m.live_scratchpad, " first pad ");
    ASSERT_EQ(times(m), (std::vector<std::int64_t>{10, 20, 30}));
    EXPECT_EQ(m.frames[0].id, "k1");
    EXPECT_EQ(m.frames[2].id, "k3");
    EXPECT_EQ(m.frames[1].change_reason, "");
    EXPECT_EQ(m.frames[1].ocr_text, "two");
    EXPECT_EQ(m.frames[0].image_base64, b64('a'));
    EXPECT_EQ(m.frames[1].image_base64, b64('b'));
    // The unreadable file costs k3 its image, not its place in the list.
    EXPECT_EQ(m.frames[2].image_base64, std::nullopt);
    EXPECT_TRUE(m.include_transcript && m.include_visual);
    // "x" is relative: looked for under the default root's Data.
    EXPECT_EQ(err, "[ContextBuilder] Failed to read frame x: No such file or directory (os error 2)\n");

    // An unknown lecture is an error and not an empty record, with the same text from the loader
    // and from the command.
    auto missing = pipeline::load_lecture_context(pool(), pipeline::frame_files(ctx(), pool()), "nope");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(), "Internal error: Lecture nope not found");
    EXPECT_EQ(fails("build_lecture_context", R"({"lectureId":"nope"})"), "Internal error: Lecture nope not found");
}

// With no key frame in the lecture, the loader falls back to a sample of its ordinary screenshots,
// spread by a fixed step and capped at fifteen.
TEST_F(PipelineContextTest, SampledScreenshotsWithoutKeyFrames) {
    // Times 0 to 43 with a path that has no file: only the choice of frames matters here, so the
    // read errors are captured and dropped.
    for (int i = 0; i < 44; ++i) shot("s" + std::to_string(i), "screenshots/none.png", i, false, std::nullopt, "t");
    testing::internal::CaptureStderr();
    const auto m = load();
    (void)testing::internal::GetCapturedStderr();
    std::vector<std::int64_t> expected;
    // 44 rows give 15 frames two apart: 0, 2, up to 28. Rows 29 to 43 go unused. Rounding 44/15 up
    // to a step of 3 would end at 42 instead.
    for (int i = 0; i <= 28; i += 2) expected.push_back(i);
    EXPECT_EQ(times(m), expected);

    // Leaves times 0 to 13, one row fewer than the cap, so all 14 must be returned and the step
    // must not drop to zero.
    sql("DELETE FROM screenshots WHERE captured_at >= 14");
    testing::internal::CaptureStderr();
    EXPECT_EQ(load().frames.size(), 14u);
    (void)testing::internal::GetCapturedStderr();
    // A lecture with no screenshots or transcripts still loads. Both include flags are false and
    // the text payload shrinks to its header, without empty section headings.
    sql("DELETE FROM screenshots");
    const auto none = load();
    EXPECT_TRUE(none.frames.empty());
    EXPECT_FALSE(none.include_visual || none.include_transcript);
    EXPECT_EQ(pipeline::build_lecture_text_payload(none), "# Lecture: Signals\nDuration: ~0 minutes\n");
}

TEST_F(PipelineContextTest, TwelveBestScoredFramesCarryImages) {
    // 40 key frames, OCR of i bytes: frames 28 to 39 score best. A screenshot that is not a key
    // frame never competes.
    for (int i = 0; i < 40; ++i)
        shot("k" + std::to_string(i), image("k" + std::to_string(i) + ".png"), i, true, std::nullopt,
             std::string(static_cast<std::size_t>(i), 'o'));
    // 5000 bytes of OCR and a reason would beat the other frames if this one were scored, so it
    // shows that the key frame filter comes before the scoring.
    shot("big", image("big.png"), 100, false, "slide_change", std::string(5000, 'o'));
    auto m = load();
    // The limit of twelve applies to images alone; all 40 key frames stay in the record with their
    // text.
    EXPECT_EQ(m.frames.size(), 40u);
    std::vector<std::int64_t> best;
    for (int i = 28; i < 40; ++i) best.push_back(i);
    EXPECT_EQ(with_images(m), best);

    // Ties and the reason bonus: an empty reason without OCR scores 500 and beats 499 bytes of
    // OCR; among the 500s the earlier frames win.
    sql("DELETE FROM screenshots");
    // Scores 499 from its OCR length, since a NULL reason brings no bonus.
    shot("a", image("a.png"), 0, true, std::nullopt, std::string(499, 'o'));
    // Scores 500 from the bonus alone: an empty reason is still a reason, and a missing OCR text
    // adds 0.
    shot("b", image("b.png"), 1, true, "", std::nullopt);
    // Twelve more frames at 500 make thirteen for twelve places. Frame 1 and frames 2 to 12 fill
    // them, the tied frame 13 loses as the latest, and frame 0 misses by one point.
    for (int i = 2; i < 14; ++i)
        shot("t" + std::to_string(i), image("t" + std::to_string(i) + ".png"), i, true, std::nullopt,
             std::string(500, 'o'));
    m = load();
    EXPECT_EQ(with_images(m), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    const auto ctx = pipeline::lecture_context_of(m);
    // Counts the 14 frames of the lecture, not the 12 that carry an image.
    EXPECT_EQ(ctx.imageCount, 14u);
}

// Six frames are fewer than the twelve image places, so each file is tried and a missing image can
// only come from the read itself.
TEST_F(PipelineContextTest, UnreadableFilesKeepTheirFrames) {
    const auto big = root() / "Data/keyframes/big.png";
    {
        // ftruncate sets the size without writing the content, so a file of 20971521 bytes, one
        // over the limit, costs almost no disk space.
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, (20 << 20) + 1), 0);  // sparse
        ::close(fd);
    }
    const auto limit = root() / "Data/keyframes/limit.png";
    {
        const int fd = ::open(limit.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // Exactly 20 MiB, which must still be accepted: the limit is inclusive.
        ASSERT_EQ(::ftruncate(fd, 20 << 20), 0);
        ::close(fd);
    }
    const std::string gone = (root() / "Data/keyframes/gone.png").string();
    shot("a", gone, 1, true, std::nullopt, "a");
    shot("b", big.string(), 2, true, std::nullopt, "b");
    shot("c", database_file().string(), 3, true, std::nullopt, "c");  // the library itself
    // The text starts with the keyframes folder but steps out of it through "..", so a plain
    // prefix comparison would let it pass.
    shot("d", (root() / "Data/keyframes/../lumora.sqlite").string(), 4, true, std::nullopt, "d");
    shot("e", image("ok.png"), 5, true, std::nullopt, "e");
    shot("f", limit.string(), 6, true, std::nullopt, "f");
    testing::internal::CaptureStderr();
    const auto m = load();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(times(m), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(with_images(m), (std::vector<std::int64_t>{5, 6}));
    // Padded base64 turns each started group of 3 bytes into 4 characters: 20971520 bytes make
    // 6990507 groups and 27962028 characters. The size proves the file was not cut short.
    EXPECT_EQ(m.frames[5].image_base64->size(), 4u * (((20u << 20) + 2) / 3));
    // One line per refused or failed file, in frame order, each quoting the path as it was stored,
    // with ".." left unresolved.
    EXPECT_EQ(err, "[ContextBuilder] Failed to read frame " + gone + ": No such file or directory (os error 2)\n" +
                       "[ContextBuilder] Failed to read frame " + big.string() + ": the file is larger than 20 MiB\n" +
                       "[ContextBuilder] Failed to read frame " + database_file().string() +
                       ": refusing to read a file outside the storage folders\n" +
                       "[ContextBuilder] Failed to read frame " + root().string() +
                       "/Data/keyframes/../lumora.sqlite: refusing to read a file outside the storage folders\n");
}

// Relative paths are resolved against the Data folder of a storage root. The byte at the end of
// each image tells which root's copy was read.
TEST_F(PipelineContextTest, RelativePathsUnderTheStorageRoots) {
    image("front.png", 'f');
    shot("a", "keyframes/front.png", 1, true, std::nullopt, "a");
    shot("b", "keyframes/moved.png", 2, true, std::nullopt, "b");
    shot("c", "keyframes/both.png", 3, true, std::nullopt, "c");
    // Leaves Data and comes back to the database file, so it ends inside a root's Data folder yet
    // must still be refused.
    shot("d", "../Data/lumora.sqlite", 4, true, std::nullopt, "d");
    image("both.png", 'd');

    // The library moved: a file only the new root holds is read there; the default root wins
    // when both hold it.
    const auto moved = dir().path() / "Moved";
    std::filesystem::create_directories(moved / "Data/keyframes");
    std::ofstream(moved / "Data/keyframes/moved.png", std::ios::binary) << kContextPng << 'm';
    std::ofstream(moved / "Data/keyframes/both.png", std::ios::binary) << kContextPng << 'n';
    // Must come before load(), which takes the roots from the context. image() keeps writing under
    // root(), so the two folders stay apart.
    ctx().set_storage_root(moved);

    testing::internal::CaptureStderr();
    const auto m = load();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m.frames[0].image_base64, b64('f'));
    EXPECT_EQ(m.frames[1].image_base64, b64('m'));
    EXPECT_EQ(m.frames[2].image_base64, b64('d'));
    EXPECT_EQ(m.frames[3].image_base64, std::nullopt);
    // The refusal is the single line: not finding moved.png under the default root is no error as
    // long as the other root has it.
    EXPECT_EQ(err, "[ContextBuilder] Failed to read frame ../Data/lumora.sqlite: refusing to read a file outside the "
                   "storage folders\n");
    // The stored text is never changed.
    EXPECT_EQ(rows("SELECT file_path FROM screenshots ORDER BY captured_at"),
              (std::vector<std::string>{"keyframes/front.png", "keyframes/moved.png", "keyframes/both.png",
                                        "../Data/lumora.sqlite"}));
}

TEST_F(PipelineContextTest, BuildLectureContextCommand) {
    // This sentence and the OCR text below are the whole content, and all five has flags come out
    // true from them, capitals in Return and Diagram included.
    sql("INSERT INTO transcripts (id, lecture_id, content) VALUES ('t1', 'L1', 'Return the Diagram: a table of graphs')");
    shot("a", "keyframes/none.png", 7, true, std::nullopt, "\u2211 x");
    // Without OCR this frame gets no section in the text payload, yet it still counts, so
    // imageCount is 2.
    shot("b", "keyframes/none.png", 8, true, std::nullopt, std::nullopt);
    testing::internal::CaptureStderr();
    const auto v = ok_value("build_lecture_context", R"({"lectureId":"L1"})");
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(json::to_compact(v),
              json::to_compact(json::Value::parse(
                  R"({"textPayload":"# Lecture: Signals\nDuration: ~0 minutes\n\n## Transcript\nReturn the Diagram: a )"
                  R"(table of graphs\n\n## Visual Content (OCR from key frames)\n[Frame at 7ms \u2014 unknown]\n\u2211 x\n",)"
                  R"("imageCount":2,"hasCode":true,"hasFormula":true,"hasDiagram":true,"hasTable":true,"hasGraph":true})")));
    // Key order as declared.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ok("build_lecture_context", R"({"lectureId":"L1"})").starts_with(R"({"textPayload":)"));
    (void)testing::internal::GetCapturedStderr();
    // A missing argument is reported as an argument error that names the key, without the
    // "Internal error" prefix of a failed lookup.
    EXPECT_EQ(fails("build_lecture_context", "{}"),
              "invalid args `lectureId` for command `build_lecture_context`: command build_lecture_context missing "
              "required key lectureId");
}

// Adds the fake AI service and a stored Gemini key to the lecture fixture. GoogleTest builds a new
// fixture object for each test, so replies and recorded requests don't carry over.
class MultimodalSummaryTest : public PipelineContextTest {
protected:
    fake::FakeAi ai;
    void SetUp() override {
        PipelineContextTest::SetUp();
        (void)ai.store->set("gemini_api_key", "AIza-test");
    }
    // Collects MIME type and data of the inline parts in the order they were sent, skipping text
    // parts. at() throws if the body has no contents or parts, which fails the test.
    static std::vector<std::pair<std::string, std::string>> media(const fake::Request& r) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& content : r.json->at("contents"))
            for (const auto& part : content.at("parts"))
                if (part.contains("inlineData"))
                    out.emplace_back(part["inlineData"]["mimeType"].get<std::string>(),
                                     part["inlineData"]["data"].get<std::string>());
        return out;
    }
};

TEST_F(MultimodalSummaryTest, PromptAndMediaTheModelReceives) {
    sql("INSERT INTO transcripts (id, lecture_id, content, generated_at) VALUES ('t1', 'L1', 'one', '2024-01-01'), "
        "('t2', 'L1', 'two', '2024-01-02')");
    // The four frames cover the combinations: text with image, image without text, text without
    // image, and blank text with image.
    shot("a", image("a.jpg", 'a'), 1, true, "slide_change", "first");
    shot("b", image("b.webp", 'b'), 2, true, "", std::nullopt);
    shot("c", "keyframes/missing.png", 3, true, std::nullopt, "third");
    shot("d", image("d.png", 'd'), 4, true, std::nullopt, " ");
    ai.fake.always(Route::GeminiGenerate, fake::reply::gemini_text("The answer"));

    testing::internal::CaptureStderr();
    EXPECT_EQ(ok("generate_multimodal_summary", R"({"lectureId":"L1","prompt":"Summarise.","systemInstruction":"Be brief."})"),
              R"("The answer")");
    (void)testing::internal::GetCapturedStderr();
    const auto sent = ai.fake.requests(Route::GeminiGenerate);
    ASSERT_EQ(sent.size(), 1u);
    // Slides are numbered by their place among all frames, so the third stays "Slide 3" although
    // the second has no text. The blank OCR of the fourth gives no entry.
    EXPECT_EQ(sent[0].prompt,
              "Summarise.\n\nMeeting Content:\none\n\ntwo\n\n\n\n--- SLIDE TEXT (OCR) ---\nSlide 1:\nfirst\n\nSlide "
              "3:\nthird\n\n");
    EXPECT_EQ(sent[0].system, "Be brief.");
    // The type sent is image/png whatever the file's ending, here .jpg and .webp too. The frame
    // with the missing file is skipped and the rest keep their order.
    EXPECT_EQ(media(sent[0]), (std::vector<std::pair<std::string, std::string>>{
                                  {"image/png", b64('a')}, {"image/png", b64('b')}, {"image/png", b64('d')}}));
}

TEST_F(MultimodalSummaryTest, LectureWithoutContentAndErrors) {
    ai.fake.always(Route::GeminiGenerate, fake::reply::gemini_text("ok"));
    EXPECT_EQ(ok("generate_multimodal_summary", R"({"lectureId":"L1","prompt":"P","systemInstruction":""})"), R"("ok")");
    const auto sent = ai.fake.requests(Route::GeminiGenerate);
    ASSERT_EQ(sent.size(), 1u);
    // Without a transcript a fixed sentence takes its place, and the slide text heading is left
    // out altogether. The empty system instruction is accepted.
    EXPECT_EQ(sent[0].prompt, "P\n\nMeeting Content:\nNo transcript available.\n\n");
    EXPECT_TRUE(media(sent[0]).empty());

    EXPECT_EQ(fails("generate_multimodal_summary", R"({"lectureId":"L9","prompt":"P","systemInstruction":""})"),
              "Internal error: Lecture L9 not found");
    (void)ai.store->remove("gemini_api_key");
    // L1 exists, so the lookup succeeds and the error comes from the later step of finding a
    // provider that can answer.
    EXPECT_EQ(fails("generate_multimodal_summary", R"({"lectureId":"L1","prompt":"Q","systemInstruction":""})"),
              "Internal error: All AI providers failed for multimodal. Please configure a valid API key in Settings.");

    // Without a database the command answers an error of its own.
    test::CommandHarness bare;
    // Uses a harness of its own because the fixture's commands already have a database behind
    // them.
    const auto a = bare.invoke("generate_multimodal_summary", R"({"lectureId":"L1","prompt":"P","systemInstruction":""})");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error_text(), "Internal error: The library database is not open");
}

}  // namespace
}  // namespace lumora
