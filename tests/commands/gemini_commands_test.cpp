// The commands of the Gemini media service end to end, through the dispatcher with a real
// database and the fake services: send_tutor_action (cache, grounding, retries, errors) and
// transcribe_live_audio_chunk.
#include <gtest/gtest.h>

#include "services/gemini/service.hpp"
#include "support/database_commands.hpp"
#include "support/fake_services/fake_ai.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using fake::Route;
namespace reply = fake::reply;

// Runs send_tutor_action and transcribe_live_audio_chunk against fake AI routes and a real
// database. A test scripts the replies, invokes the command, then reads back the recorded
// requests, the recorded waits and the ai_cache rows. Cached answers last for the whole test, so a
// test that needs a fresh request varies the action, target text or target id, and one that wants
// a cache hit repeats its input exactly. Keys live in the fake's store, and removing one shows
// which steps need it.
class TutorActionTest : public test::DbCommandTest {
protected:
    fake::FakeAi ai;

    void SetUp() override {
        test::DbCommandTest::SetUp();
        (void)ai.store->set("gemini_api_key", "AIza-tutor");
        // The tests build on this one lecture. Its title comes back as "# Lecture: Signals"
        // wherever the lecture text is the grounding.
        lecture("L1", "Signals");
    }
    // The arguments are pasted into the JSON unescaped, so they must hold no quotes, backslashes
    // or line breaks.
    static std::string input(std::string_view action, std::string_view target_text = "Fourier series",
                             std::string_view target_id = "t1") {
        return R"({"input":{"lectureId":"L1","actionType":")" + std::string(action) + R"(","targetId":")" +
               std::string(target_id) + R"(","targetText":")" + std::string(target_text) + R"("}})";
    }
    // Writes a lecture_intelligence row for L1. The content is pasted between single quotes in the
    // SQL, so it must hold none itself.
    void artifact(std::string_view id, int version, std::string_view status, std::string_view content) {
        sql("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used, "
            "version, status) VALUES ('" + std::string(id) + "', 'L1', 'lecture_intelligence', '" + std::string(content) +
            "', 0, 'm', " + std::to_string(version) + ", '" + std::string(status) + "')");
    }
    // The index counts from the last clear_requests, and at() throws if fewer requests were
    // recorded.
    std::string system_sent(std::size_t i = 0) { return ai.fake.requests(Route::GeminiGenerate).at(i).system; }
};

TEST_F(TutorActionTest, AnswersAndCachesByItsInputs) {
    ai.fake.script(Route::GeminiGenerate, reply::gemini_text("An explanation"));
    EXPECT_EQ(ok("send_tutor_action", input("math")), R"("An explanation")");
    auto sent = ai.fake.requests(Route::GeminiGenerate);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/v1beta/models/gemini-2.0-flash:generateContent");
    EXPECT_EQ(sent[0].header("x-goog-api-key"), "AIza-tutor");
    EXPECT_EQ(sent[0].json->at("contents"),
              json::Value::parse(R"([{"parts":[{"text":"Explain the mathematical intuition behind this:\n\nFourier series"}],"role":"user"}])"));
    // No intelligence summary yet: grounded on the lecture's text.
    EXPECT_EQ(sent[0].json->at("systemInstruction").at("parts").at(0).at("text"),
              "You are an expert AI Tutor. Use the provided lecture intelligence to ground your explanation. "
              "LECTURE CONTENT:\n# Lecture: Signals\nDuration: ~0 minutes\n");
    // The cache keeps the bare answer text, without the JSON quotes of the command's reply, under
    // a 64-character hash.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_cache WHERE response_json = 'An explanation' AND length(request_hash) = 64"), 1);

    // Cached: no key, no request, even for a deleted lecture.
    (void)ai.store->remove("gemini_api_key");
    // With both key and lecture gone, the answer below can only come from the cache, so the lookup
    // must happen before either is needed.
    sql("DELETE FROM lectures WHERE id = 'L1'");
    ai.fake.clear_requests();
    EXPECT_EQ(ok("send_tutor_action", input("math")), R"("An explanation")");
    EXPECT_TRUE(ai.fake.requests().empty());
    // Another target id is another request (same prompt); it needs the lecture again.
    EXPECT_EQ(fails("send_tutor_action", input("math", "Fourier series", "t2")), "Internal error: Lecture L1 not found");
}

TEST_F(TutorActionTest, InstructionsAndGrounding) {
    ai.fake.always(Route::GeminiGenerate, reply::gemini_text("ok"));
    const std::pair<const char*, const char*> instructions[] = {
        {"Math", "Explain the following:"},
        {"", "Explain the following:"},
        {"explain_code", "Explain this code snippet line by line, focusing on its purpose in the lecture:"},
        {"exam_prep", "Explain this from the perspective of preparing for a difficult exam:"},
    };
    // "Math" with a capital and the empty action both get the general wording, so action names
    // match exactly. The empty target text leaves the prompt ending in its blank line.
    for (const auto& [action, text] : instructions) {
        ai.fake.clear_requests();
        (void)ok("send_tutor_action", input(action, ""));
        EXPECT_EQ(ai.fake.requests(Route::GeminiGenerate).at(0).prompt, std::string(text) + "\n\n") << action;
    }

    const std::string head =
        "You are an expert AI Tutor. Use the provided lecture intelligence to ground your explanation. LECTURE CONTENT:\n";
    struct Case {
        const char* content;
        const char* status;
        std::string grounded;  // "" for the lecture text
    };
    // A text ai_chat_context is used alone. If it is a number, or the content is not JSON, the
    // whole stored content is used as it stands. A pending row does not count as a summary.
    const Case cases[] = {
        {R"({"ai_chat_context":"Chat context","summary":"x"})", "done", "Chat context"},
        {R"({"ai_chat_context":5})", "done", R"({"ai_chat_context":5})"},
        {"not json at all", "done", "not json at all"},
        {R"({"ai_chat_context":"pending one"})", "pending", ""},
    };
    // Gives each case its own target text, "case 0" to "case 3", so no call is answered from the
    // cache row of an earlier case.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        sql("DELETE FROM lecture_artifacts");
        // An older finished version is there to lose: version 5 must win over version 1.
        artifact("old", 1, "done", R"({"ai_chat_context":"older version"})");
        artifact("new", 5, c.status, c.content);
        // The pending case needs a lecture with no finished summary at all, so version 1 has to go
        // too.
        if (std::string_view(c.status) != "done") sql("DELETE FROM lecture_artifacts WHERE id = 'old'");
        ai.fake.clear_requests();
        (void)ok("send_tutor_action", input("explain", "case " + std::to_string(n++)));
        EXPECT_EQ(system_sent(), head + (c.grounded.empty() ? "# Lecture: Signals\nDuration: ~0 minutes\n" : c.grounded));
    }
}

// Without a finished summary the lecture text payload grounds the answer: the scratchpad and
// the key frames' text along with the transcript.
TEST_F(TutorActionTest, WithoutASummaryTheScratchpadAndKeyFrameTextGround) {
    ai.fake.always(Route::GeminiGenerate, reply::gemini_text("ok"));
    sql("INSERT INTO transcripts (id, lecture_id, content) VALUES ('t', 'L1', 'We sample at twice the band')");
    // Written by hand because the artifact helper fixes the type; the notes are plain text, not
    // JSON.
    sql("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used) "
        "VALUES ('p', 'L1', 'live_scratchpad', 'Nyquist!! exam', 0, 'user')");
    // The test creates no image file, so the frame's text can only come from the ocr_text column.
    sql("INSERT INTO screenshots (id, lecture_id, file_path, captured_at, is_key_frame, change_reason, ocr_text, "
        "ocr_status) VALUES ('k', 'L1', 'keyframes/none.jpg', 61000, 1, 'formula_appeared', 'f_s > 2 f_max', 'done')");
    (void)ok("send_tutor_action", input("explain"));
    const std::string system = system_sent();
    for (const char* part : {"We sample at twice the band", "## User's Live Scratchpad Notes", "Nyquist!! exam",
                             "## Visual Content (OCR from key frames)", "[Frame at 61000ms \u2014 formula_appeared]",
                             "f_s > 2 f_max"})
        EXPECT_NE(system.find(part), std::string::npos) << part << " missing from " << system;
}

TEST_F(TutorActionTest, RetriesAndErrors) {
    // Each call in this test that expects a request uses an action with no cached answer, so
    // "third" cannot answer the later ones. Two busy replies leave two recorded waits of 3 s.
    ai.fake.script(Route::GeminiGenerate, {reply::status(503, "busy"), reply::status(503, "busy"), reply::gemini_text("third")});
    EXPECT_EQ(ok("send_tutor_action", input("visual")), R"("third")");
    EXPECT_EQ(ai.waits(), (std::vector<std::chrono::milliseconds>{3s, 3s}));

    // The third attempt is the last, and its body "c" is the one reported.
    ai.fake.script(Route::GeminiGenerate, {reply::status(429, "a"), reply::status(429, "b"), reply::status(429, "c")});
    EXPECT_EQ(fails("send_tutor_action", input("examples")), "Internal error: API Error 429 Too Many Requests: c");

    ai.fake.clear_requests();
    ai.fake.script(Route::GeminiGenerate, reply::status(400, "bad"));
    EXPECT_EQ(fails("send_tutor_action", input("simplify")), "Internal error: API Error 400 Bad Request: bad");
    // A 400 is not retried.
    EXPECT_EQ(ai.fake.requests().size(), 1u);

    (void)ai.store->remove("gemini_api_key");
    // The same input as the failed call above now reports the missing key, so the failure was not
    // cached.
    EXPECT_EQ(fails("send_tutor_action", input("simplify")), "Internal error: " + std::string(gemini::kNoKey));
    // The key is still missing here, yet the lecture error is the one reported: the lecture is
    // read first.
    EXPECT_EQ(fails("send_tutor_action", R"({"input":{"lectureId":"nope","actionType":"x"}})"),
              "Internal error: Lecture nope not found");
}

TEST_F(TutorActionTest, CachedEmptyAnswerIsAMissAndStaysOne) {
    ai.fake.always(Route::GeminiGenerate, reply::gemini_no_candidates());
    EXPECT_EQ(ok("send_tutor_action", input("explain")), R"("")");
    // Also drops the first call's request, so the count of 2 below belongs to the two later calls.
    ai.fake.reset();
    ai.fake.always(Route::GeminiGenerate, reply::gemini_text("now filled"));
    EXPECT_EQ(ok("send_tutor_action", input("explain")), R"("now filled")");
    EXPECT_EQ(ok("send_tutor_action", input("explain")), R"("now filled")");
    EXPECT_EQ(ai.fake.requests(Route::GeminiGenerate).size(), 2u);  // the empty row never changes
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_cache WHERE response_json = ''"), 1);
}

class TranscribeCommandTest : public test::DbCommandTest {
protected:
    fake::FakeAi ai;
};

TEST_F(TranscribeCommandTest, ReplyShapeAndArguments) {
    // No Groq key is stored yet, and that gives empty fields, not an error.
    EXPECT_EQ(ok("transcribe_live_audio_chunk", R"({"input":{"audioBase64":"aGk=","mimeType":"audio/webm"}})"),
              R"({"text":"","language":"","flag":""})");
    (void)ai.store->set("groq_api_key", "gsk");
    ai.fake.script(Route::GroqTranscription, reply::whisper(" hi ", "english"));
    // The blanks around " hi " are trimmed, and a null languageHint is accepted just like a
    // missing one.
    EXPECT_EQ(ok("transcribe_live_audio_chunk",
                 R"({"input":{"audioBase64":"aGk=","mimeType":"audio/webm","languageHint":null}})"),
              R"({"text":"hi","language":"english","flag":"🌐"})");
    EXPECT_EQ(fails("transcribe_live_audio_chunk", R"({"input":{"mimeType":"audio/webm"}})"),
              "invalid args `input` for command `transcribe_live_audio_chunk`: missing field `audioBase64`");
}

}  // namespace
}  // namespace lumora
