// The co-pilot window's AI commands through the dispatcher, against the fake outside services
// over real HTTP: detect_decisions_live and analyze_interview_live (blank buffers, markers,
// replies, prompts), enhance_notes_live (the context block), transcribe_live_audio_chunk (the
// Whisper routes and the fall-over to Gemini) and simulate_live_meeting (its two events).
#include <gtest/gtest.h>

#include <cctype>
#include <optional>

#include "core/time.hpp"
#include "json/codec.hpp"
#include "services/live/copilot.hpp"
#include "support/database_commands.hpp"
#include "support/event_log.hpp"
#include "support/fake_services/fake_ai.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using fake::Route;
namespace reply = fake::reply;

// The one text a caller sees when every provider has failed; the status and message of the single
// failures do not appear in it.
constexpr std::string_view kCopilotAllFailed =
    "Internal error: All AI providers failed or have no API key configured. Please add a valid API key in Settings.";

// Wraps one text field as the command's `input` record. The value goes through json::quote, so
// line breaks and quotation marks in a buffer stay valid JSON.
std::string input_of(std::string_view key, std::string_view value) {
    return R"({"input":{")" + std::string(key) + R"(":)" + json::quote(value) + "}}";
}

// Each test starts with OpenAI as the preferred provider and a key stored for it, so chat requests
// land on the fake's OpenAI route unless a test makes that route fail.
class LiveCopilotTest : public test::DbCommandTest {
protected:
    fake::FakeAi ai;

    void SetUp() override {
        test::DbCommandTest::SetUp();
        fake::FakeAi::set_setting(pool(), "aiProvider", "lumora.openai");
        (void)ai.store->set("lumora.openai", "sk-live");
    }
    // Covers the OpenAI chat route only; requests to Ollama, Gemini or the transcription routes
    // have to be asked for by their own route.
    std::vector<fake::Request> sent() { return ai.fake.requests(Route::OpenAiChat); }
};

// One analysis command: its name, the key of its flag and of its text.
struct Analysis {
    const char* command;
    const char* flag;
    const char* text;
    // A reply containing this text means that nothing was found.
    std::string_view marker;
    std::string_view system_prompt;
};
// Both commands follow the same rules and differ only in these values, so the tests loop over the
// table. The first entry is also used by index, so its place matters.
const Analysis kAnalyses[] = {
    {"detect_decisions_live", "decision_detected", "decision_text", "NO_DECISION", live::kDecisionSystemPrompt},
    {"analyze_interview_live", "question_detected", "suggested_answer", "NO_QUESTION", live::kInterviewSystemPrompt},
};

// The no-result object: flag false and text null. It is built as raw JSON because the tests
// compare the reply byte for byte, key order included.
std::string nothing(const Analysis& a) { return R"({")" + std::string(a.flag) + R"(":false,")" + a.text + R"(":null})"; }
// The found object: flag true and the text quoted. An empty text still gives "" here, which is not
// the same as the null of the no-result object.
std::string answer(const Analysis& a, std::string_view text) {
    return R"({")" + std::string(a.flag) + R"(":true,")" + a.text + R"(":)" + json::quote(text) + "}";
}

TEST_F(LiveCopilotTest, BlankBuffersAskNoModelEvenWithoutADatabase) {
    // Besides ASCII blanks and line breaks, the last entry holds Unicode white space: no-break
    // space, em space, ideographic space and line separator. A test for ASCII blanks alone would
    // let it through to the model.
    const std::string blanks[] = {"", "   ", "\n\r\n\t ", "\u00a0\u2003\u3000\u2028\n"};
    test::CommandHarness bare;  // no database managed
    for (const auto& a : kAnalyses) {
        for (const auto& buffer : blanks) {
            EXPECT_EQ(ok(a.command, input_of("transcript_buffer", buffer)), nothing(a)) << a.command;
            // Succeeding without a database shows that the blank test runs before the command asks
            // for its state. The other order would give the missing-state error checked below.
            auto r = bare.invoke(a.command, input_of("transcript_buffer", buffer));
            EXPECT_TRUE(r.ok) << a.command;
            EXPECT_EQ(r.json, nothing(a)) << a.command;
        }
        // Text after the blank test: without a database, the missing-state text (no stop).
        auto r = bare.invoke(a.command, input_of("transcript_buffer", "We ship Friday"));
        EXPECT_EQ(r.error_text(), "state not managed for field `state` on command `" + std::string(a.command) +
                                      "`. You must call `.manage()` before using this command");
    }
    // U+FEFF is not white space: it is a buffer worth asking about.
    ai.fake.always(Route::OpenAiChat, reply::openai_text("NO_DECISION"));
    // The scripted reply is the marker, so the result looks the same as for a blank buffer. Only
    // the request count on the next line shows that the model was asked.
    EXPECT_EQ(ok("detect_decisions_live", input_of("transcript_buffer", "\ufeff")), nothing(kAnalyses[0]));
    // The single request is the one for U+FEFF; the blank buffers sent through the full harness
    // above added none.
    EXPECT_EQ(sent().size(), 1u);
    ai.fake.reset();
    ai.fake.clear_requests();
    // Runs the blank buffers again from an empty request log, then checks every route and not just
    // the chat route.
    for (const auto& a : kAnalyses)
        for (const auto& buffer : blanks) ok(a.command, input_of("transcript_buffer", buffer));
    EXPECT_TRUE(ai.fake.requests().empty());
}

TEST_F(LiveCopilotTest, RepliesAreClassifiedByTheirMarker) {
    // An answer of several lines, to show that inner line breaks survive while the outer ones are
    // trimmed.
    const std::string bullets = "- Situation: led the migration\n- Task: zero downtime\n- Action: dual writes\n"
                                "- Result: done in 3 weeks\n- Learned: test rollbacks";
    struct Case {
        std::string reply;
        std::optional<std::string> answer;  // none: the no-result object
    };
    for (const auto& a : kAnalyses) {
        const std::string marker(a.marker);
        std::string lower = marker;
        // The cast to unsigned char is needed because std::tolower is undefined for negative char
        // values.
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The marker counts anywhere in the reply, even inside a word as in "x" + marker + "y",
        // but only in its exact case, so the lower-case form is an ordinary answer. Other replies
        // lose their outer white space, Unicode blanks included. An empty or blank reply is still
        // a found result, with the text "".
        const Case cases[] = {
            {marker, std::nullopt},
            {"  " + marker + "\n", std::nullopt},
            {"Nothing was settled, so: " + marker + ".", std::nullopt},
            {"x" + marker + "y", std::nullopt},
            {lower, lower},
            {"  \tLaunch the API on Tuesday.\n", "Launch the API on Tuesday."},
            {"\u3000Ship it\u00a0\n", "Ship it"},
            {"", ""},
            {"\n \n", ""},
            {bullets, bullets},
            {"\n\n" + bullets + "\n\n", bullets},
        };
        for (const auto& c : cases) {
            ai.fake.script(Route::OpenAiChat, reply::openai_text(c.reply));
            // The same buffer serves both commands, since the result depends on the scripted reply
            // and not on what was said.
            EXPECT_EQ(ok(a.command, input_of("transcript_buffer", "Interviewer: tell me about a hard project?")),
                      c.answer ? answer(a, *c.answer) : nothing(a))
                << a.command << " / " << json::quote(c.reply);
        }
    }
}

TEST_F(LiveCopilotTest, TheModelReceivesTheBufferUntrimmedAndTheFixedPrompt) {
    // The exact byte lengths catch a change anywhere in the prompts, including the middle parts
    // that the starts_with and ends_with checks below do not cover.
    EXPECT_EQ(live::kDecisionSystemPrompt.size(), 640u);
    EXPECT_EQ(live::kInterviewSystemPrompt.size(), 795u);
    // Outer blanks, a tab, quotation marks and a non-ASCII letter are all in the buffer, so
    // trimming or faulty escaping on the way to the model would show.
    const std::string buffer = "  Alice: so we're going with Postgres.\n\tBob: \"agreed\" \u00e9  \n";
    for (const auto& a : kAnalyses) {
        ai.fake.clear_requests();
        ai.fake.script(Route::OpenAiChat, reply::openai_text(a.marker));
        ok(a.command, input_of("transcript_buffer", buffer));
        const auto requests = sent();
        ASSERT_EQ(requests.size(), 1u);
        // Stops the test before the body is dereferenced if the request carried no JSON.
        ASSERT_TRUE(requests[0].json);
        // The whole array is compared, so there are exactly two messages, the system prompt first
        // and the untouched buffer second.
        EXPECT_EQ(requests[0].json->at("messages"),
                  json::Value::array({{{"role", "system"}, {"content", std::string(a.system_prompt)}},
                                      {{"role", "user"}, {"content", buffer}}}))
            << a.command;
    }
    // The texts themselves (a lost trailing blank or line break changes the lengths above).
    EXPECT_TRUE(live::kDecisionSystemPrompt.starts_with(
        "You are an expert AI meeting copilot. You are listening to an ongoing conversation.\n"
        "Analyze the latest statements from the transcript buffer. \n"));
    EXPECT_TRUE(live::kDecisionSystemPrompt.ends_with(
        "(e.g. \"Launch the API on Tuesday\").\nDo not include conversational filler.\n"));
    EXPECT_TRUE(live::kInterviewSystemPrompt.starts_with(
        "You are an expert AI Interview Copilot running in real-time.\n"
        "You are listening to a live interview transcript.\nAnalyze the latest statements. \n"));
    EXPECT_TRUE(live::kInterviewSystemPrompt.ends_with(
        "Do not include conversational filler like \"Here is an answer\". Just output the bullet points.\n"));
}

TEST_F(LiveCopilotTest, ProviderFailuresPassThroughUnchanged) {
    ai.use_local_servers(pool());  // Ollama, which needs no key, is tried at the fake
    // These replies are set with `always` because three commands run against them; both providers
    // must fail each time.
    ai.fake.always(Route::OpenAiChat, reply::openai_error(500, "overloaded"));
    ai.fake.always(Route::OllamaGenerate, reply::ollama_error(500, "model not loaded"));
    for (const auto& a : kAnalyses)
        EXPECT_EQ(fails(a.command, input_of("transcript_buffer", "Let's decide")), kCopilotAllFailed) << a.command;
    EXPECT_EQ(fails("enhance_notes_live", R"({"input":{"raw_notes":"n"}})"), kCopilotAllFailed);
    // The preferred provider failed, then the fallback chain was tried (no other key).
    EXPECT_EQ(sent().size(), 3u);
    // Two analyses and one note enhancement make three commands, and three requests at each
    // provider: one try each, with no repeat.
    EXPECT_EQ(ai.fake.requests(Route::OllamaGenerate).size(), 3u);
    // Arguments: snake_case keys, every one required but the context.
    EXPECT_EQ(fails("enhance_notes_live", R"({"input":{"rawNotes":"n"}})"),
              "invalid args `input` for command `enhance_notes_live`: missing field `raw_notes`");
    // The context may be left out or null, but a value of another type is refused and not ignored.
    EXPECT_EQ(fails("enhance_notes_live", R"({"input":{"raw_notes":"n","transcript_context":5}})"),
              "invalid args `input` for command `enhance_notes_live`: invalid type: integer `5`, expected a string");
    EXPECT_EQ(fails("detect_decisions_live", "{}"),
              "invalid args `input` for command `detect_decisions_live`: command detect_decisions_live missing "
              "required key input");
}

TEST_F(LiveCopilotTest, NoteEnhancementPromptAndReply) {
    const std::string two_lines(live::kNotesSystemPrompt);
    // These lengths are asserted first because the expected prompts below are built from the same
    // constants and could not reveal a change in them.
    ASSERT_EQ(two_lines.size(), 349u);
    ASSERT_EQ(live::kNotesContextIntro.size(), 101u);
    // The context is joined straight on: notes prompt, intro, then the context text, with no
    // separator added in between.
    const std::string with_context = two_lines + std::string(live::kNotesContextIntro);
    struct Case {
        std::string input;  // the record's JSON text
        std::string system;
        std::string prompt;
    };
    // A context that is absent, null or blank (U+3000 included) leaves the plain prompt. Otherwise
    // it is added untrimmed, so "  budget \n" keeps its blanks and line break. The notes go out as
    // the user prompt unchanged, whether empty or blank.
    const Case cases[] = {
        {R"({"raw_notes":"mtg w/ eng: ship fri"})", two_lines, "mtg w/ eng: ship fri"},
        {R"({"raw_notes":"a","transcript_context":null})", two_lines, "a"},
        {R"({"raw_notes":"a","transcript_context":" \n\t\u3000"})", two_lines, "a"},
        {R"({"raw_notes":"a","transcript_context":"  budget \n"})", with_context + "  budget \n", "a"},
        {R"({"raw_notes":"","transcript_context":"x"})", with_context + "x", ""},
        {R"({"raw_notes":"  "})", two_lines, "  "},
    };
    for (const auto& c : cases) {
        ai.fake.clear_requests();
        ai.fake.script(Route::OpenAiChat, reply::openai_text("\n\n# Meeting\n\n- **Ship** Friday  \n\n"));
        // Only the ends of the reply are trimmed: the blank line after the heading stays, while
        // the two blanks after "Friday" go with the final line breaks.
        EXPECT_EQ(ok("enhance_notes_live", R"({"input":)" + c.input + "}"),
                  R"({"enhanced_markdown":"# Meeting\n\n- **Ship** Friday"})")
            << c.input;
        const auto requests = sent();
        ASSERT_EQ(requests.size(), 1u) << c.input;  // empty notes still ask the model
        EXPECT_EQ(requests[0].system, c.system) << c.input;
        EXPECT_EQ(requests[0].prompt, c.prompt) << c.input;
    }
    // No database: the missing-state text, nothing sent.
    test::CommandHarness bare;
    ai.fake.clear_requests();
    // Unlike the analysis commands with a blank buffer, this one has no early answer, so it needs
    // its state for any notes.
    EXPECT_EQ(bare.invoke("enhance_notes_live", R"({"input":{"raw_notes":"a"}})").error_text(),
              "state not managed for field `state` on command `enhance_notes_live`. You must call `.manage()` before "
              "using this command");
    EXPECT_TRUE(ai.fake.requests().empty());
}

TEST_F(LiveCopilotTest, AudioChunksPassTheTranscriptionServiceThrough) {
    const std::string chunk = R"({"input":{"audioBase64":"aGVsbG8=","mimeType":"audio/webm;codecs=opus"}})";
    // A Whisper service that names no language.
    (void)ai.store->set("groq_api_key", "gsk-live");
    // The reply has no language field, which leads to "Auto" and the globe flag in the result; the
    // blanks around the text are trimmed.
    ai.fake.script(Route::GroqTranscription, reply::json(R"({"text":" bonjour "})"));
    EXPECT_EQ(ok("transcribe_live_audio_chunk", chunk), R"({"text":"bonjour","language":"Auto","flag":"🌐"})");
    const auto groq = ai.fake.requests(Route::GroqTranscription);
    ASSERT_EQ(groq.size(), 1u);
    ASSERT_NE(groq[0].part("file"), nullptr);
    // The upload carries the decoded bytes of audioBase64, not the base64 text.
    EXPECT_EQ(groq[0].part("file")->body, "hello");
    // Groq fails: OpenAI's Whisper answers; both fail: Gemini answers, with empty language and flag.
    (void)ai.store->set("openai_api_key", "sk-whisper");
    (void)ai.store->set("gemini_api_key", "AIza-live");
    // Groq keeps failing from here on, so both remaining calls have to pass it before they reach
    // the next service.
    ai.fake.always(Route::GroqTranscription, reply::status(500, "{}"));
    ai.fake.script(Route::OpenAiTranscription, reply::whisper("hello there", "english"));
    // The language named by the service is passed on as it came, "english", and the flag is still
    // the globe.
    EXPECT_EQ(ok("transcribe_live_audio_chunk", chunk), R"({"text":"hello there","language":"english","flag":"🌐"})");
    // OpenAI's Whisper now fails as well, with 401 where Groq gives 500; either status moves the
    // chunk on to the next service.
    ai.fake.always(Route::OpenAiTranscription, reply::status(401, "{}"));
    ai.fake.script(Route::GeminiGenerate, reply::gemini_text("hola"));
    EXPECT_EQ(ok("transcribe_live_audio_chunk", chunk), R"({"text":"hola","language":"","flag":""})");
    const auto gemini = ai.fake.requests(Route::GeminiGenerate);
    ASSERT_EQ(gemini.size(), 1u);
    // Gemini gets the audio inline as the original base64 text, while the Whisper route was sent
    // decoded bytes.
    EXPECT_EQ(gemini[0].json->at("contents").at(0).at("parts").at(0).at("inlineData").at("data"), "aGVsbG8=");
    // Nothing stored.
    EXPECT_EQ(count("SELECT count(*) FROM lecture_artifacts"), 0);
}

TEST(LiveSimulationTest, TwoEventsInOrderWithoutADatabase) {
    test::CommandHarness h;  // no database managed
    // The log is read by event name, which says nothing about order between two names. The
    // separate subscription below records that order.
    test::EventLog events(h.ctx().events());
    std::vector<std::string> order;
    const auto id = h.ctx().events().subscribe(
        [&](std::string_view name, const std::string&) { order.emplace_back(name); });
    const std::int64_t before = timeutil::now_epoch_ms();
    auto r = h.invoke("simulate_live_meeting", "{}");
    const std::int64_t after = timeutil::now_epoch_ms();
    // The handler holds a reference to `order`, so it is removed as soon as the command returns,
    // before any ASSERT can leave the test early.
    h.ctx().events().unsubscribe(id);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.json, "null");
    EXPECT_EQ(order, (std::vector<std::string>{"live_caption_received", "live_coaching_insight"}));
    const auto caption = events.named("live_caption_received");
    const auto insight = events.named("live_coaching_insight");
    ASSERT_EQ(caption.size(), 1u);
    ASSERT_EQ(insight.size(), 1u);
    auto c = json::parse(caption[0]);
    auto i = json::parse(insight[0]);
    ASSERT_TRUE(c.ok() && i.ok());
    // The time is taken from the caption itself and bounded by the two clock readings; the exact
    // texts below are then built from it.
    const std::int64_t t = c->at("timestamp").get<std::int64_t>();
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
    const std::string ts = std::to_string(t);
    // The insight is stamped 500 ms after the caption, whatever the clock says: a caption at 1000
    // goes with an insight at 1500.
    const std::string ts500 = std::to_string(t + 500);
    // Comparing raw text fixes the key order and the number form of the timestamp, which a
    // comparison of parsed values would not.
    EXPECT_EQ(caption[0], R"({"sessionId":"sim-123","text":"Okay class, let's discuss the midterm requirements...",)"
                          R"("timestamp":)" + ts + R"(,"platform":"simulation"})");
    const std::string message =
        "?? Insight: The professor just mentioned 'midterm'. Last week you noted that the midterm covers Chapters 1-4.";
    // Pins the byte length of the expected text itself, which begins with two plain question
    // marks; an edit to the literal fails here before the event is compared.
    EXPECT_EQ(message.size(), 109u);
    EXPECT_EQ(insight[0], R"({"sessionId":"sim-123","insightType":"Context","message":)" + json::quote(message) +
                              R"(,"timestamp":)" + ts500 + "}");
}

}  // namespace
}  // namespace lumora
