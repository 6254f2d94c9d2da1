// Live audio chunk transcription against the fake services: the provider chain, its key
// sources, the multipart and Gemini requests, the no-speech rules and the language table.
#include <gtest/gtest.h>

#include "services/gemini/service.hpp"
#include "support/database.hpp"
#include "support/fake_services/fake_ai.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using fake::Route;
namespace reply = fake::reply;
using records::AudioChunkTranscript;

// The 16 characters carry no padding and decode to exactly 12 bytes, so the text is valid Base64
// and gets as far as the Whisper services.
const std::string kAudio = "UklGRiQAAABXQVZF";  // "RIFF$\0\0\0WAVE"
// Expected as the third text of an answer that came from a Whisper service; answers from Gemini
// leave that text empty.
const std::string kGlobe = "\U0001F310";

class GeminiTranscribeTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the pool goes before the directory it was opened
    // in. Keep the directory declared first.
    test::TempDir dir;
    std::shared_ptr<db::Pool> pool = test::migrated_pool(dir.path());
    fake::FakeAi ai;

    // Gives each of the three services a key, so the scripted replies alone decide how far down
    // the chain a call goes. Tests about missing keys or key sources set theirs one by one
    // instead.
    void all_keys() {
        (void)ai.store->set("groq_api_key", "gsk-groq");
        (void)ai.store->set("openai_api_key", "sk-openai");
        (void)ai.store->set("gemini_api_key", "AIza-gem");
    }
    // The defaults are valid audio, a WebM type and no language hint, so a test names only what it
    // varies.
    AudioChunkTranscript transcribe(std::string_view mime = "audio/webm", std::optional<std::string> hint = {},
                                    std::string_view audio = kAudio) {
        return gemini::transcribe_audio_chunk(pool.get(), audio, mime, hint);
    }
    // Lists the routes in the order the requests arrived. A request sent twice shows up twice, so
    // comparing the whole list also proves that nothing extra was sent.
    std::vector<Route> asked() {
        std::vector<Route> routes;
        for (const auto& r : ai.fake.requests()) routes.push_back(r.route);
        return routes;
    }
};

TEST_F(GeminiTranscribeTest, GroqAnswersFirst) {
    all_keys();
    ai.fake.script(Route::GroqTranscription, reply::whisper("  hello  ", "english"));
    // The text comes back trimmed, and the language is the one in the reply ("english"), not the
    // hint ("Hindi"). The hint only shapes the request, where it becomes the code "hi".
    EXPECT_EQ(transcribe("audio/webm;codecs=opus", "Hindi"), (AudioChunkTranscript{"hello", "english", kGlobe}));
    ASSERT_EQ(asked(), std::vector<Route>{Route::GroqTranscription});
    const auto sent = ai.fake.requests().at(0);
    EXPECT_EQ(sent.path, "/openai/v1/audio/transcriptions");
    EXPECT_EQ(sent.header("authorization"), "Bearer gsk-groq");
    // Must stop the test on failure, because the lines below index into the parts.
    ASSERT_EQ(sent.parts.size(), 4u);
    EXPECT_EQ(sent.parts[0].name, "file");
    // The codec parameter is dropped: "audio/webm;codecs=opus" gives the name audio.webm and the
    // plain type audio/webm.
    EXPECT_EQ(sent.parts[0].filename, "audio.webm");
    EXPECT_EQ(sent.parts[0].content_type, "audio/webm");
    // The length is given because the bytes contain zeros; without it the string would end after
    // "RIFF$", 5 bytes instead of 12.
    EXPECT_EQ(sent.parts[0].body, std::string("RIFF$\0\0\0WAVE", 12));
    EXPECT_EQ(sent.form_value("model"), std::nullopt);  // multipart, not a urlencoded form
    EXPECT_EQ(sent.part("model")->body, "whisper-large-v3-turbo");
    EXPECT_EQ(sent.part("response_format")->body, "verbose_json");
    EXPECT_EQ(sent.part("language")->body, "hi");
}

TEST_F(GeminiTranscribeTest, ChainFallsOverOnNoSpeechAndErrors) {
    all_keys();
    // Each reply here but the last is unusable: a subtitle credit, a bare timestamp from OpenAI,
    // another from the first Gemini model, then a model that is not found. Only the fifth request
    // yields text.
    ai.fake.script(Route::GroqTranscription, reply::whisper("Subtitles by the community"));
    ai.fake.script(Route::OpenAiTranscription, reply::whisper("00:00"));
    ai.fake.script(Route::GeminiGenerate, reply::gemini_text("00:01"));
    ai.fake.script(Route::GeminiGenerate, reply::gemini_not_found("gemini-3.5-flash"));
    ai.fake.script(Route::GeminiGenerate, reply::gemini_text("  नमस्ते दुनिया "));
    EXPECT_EQ(transcribe("video/mp4", "auto"), (AudioChunkTranscript{"नमस्ते दुनिया", "", ""}));
    EXPECT_EQ(asked(), (std::vector<Route>{Route::GroqTranscription, Route::OpenAiTranscription, Route::GeminiGenerate,
                                           Route::GeminiGenerate, Route::GeminiGenerate}));
    const auto reqs = ai.fake.requests();
    EXPECT_EQ(reqs[1].part("model")->body, "whisper-1");
    EXPECT_EQ(reqs[1].part("file")->filename, "audio.mp4");
    // The hint "auto" names no language, so the part is left out altogether instead of being sent
    // empty.
    EXPECT_EQ(reqs[1].part("language"), nullptr);
    EXPECT_EQ(reqs[1].header("authorization"), "Bearer sk-openai");
    std::vector<std::string> models;
    // Requests 0 and 1 went to the Whisper services; 2 to 4 show the order in which the Gemini
    // models are tried.
    for (std::size_t i = 2; i < 5; ++i) models.push_back(reqs[i].model);
    EXPECT_EQ(models, (std::vector<std::string>{"gemini-3.5-flash-lite", "gemini-3.5-flash", "gemini-flash-latest"}));
    EXPECT_EQ(reqs[2].header("x-goog-api-key"), "AIza-gem");
    EXPECT_EQ(reqs[2].path, "/v1beta/models/gemini-3.5-flash-lite:generateContent");
    // Compared as a whole string, so key order and the form "0.0" count too. The audio goes in as
    // the original Base64 text, and video/mp4 is sent as audio/mp4.
    EXPECT_EQ(reqs[2].body,
              R"({"contents":[{"parts":[{"inlineData":{"data":")" + kAudio +
                  R"(","mimeType":"audio/mp4"}},{"text":"Transcribe the spoken audio verbatim in the spoken language )"
                  R"(in its original native script. CRITICAL: Do NOT translate to English. Write ONLY the exact words )"
                  R"(spoken in their native script. Do not add notes, timestamps, or formatting. Output ONLY the raw )"
                  R"(spoken words. If there is no clear speech, output nothing."}]}],"generationConfig":{"temperature":0.0}})");
    // Failures on the way to an answer leave no log entry.
    EXPECT_TRUE(ai.log().empty());
}

TEST_F(GeminiTranscribeTest, NoSpeechRulesDifferPerColumn) {
    all_keys();
    // Whisper: "[silence]" counts as speech and is returned as it stands.
    ai.fake.script(Route::GroqTranscription, reply::whisper("[silence]"));
    EXPECT_EQ(transcribe().text, "[silence]");
    // Gemini: every filler is skipped.
    (void)ai.store->remove("groq_api_key");
    (void)ai.store->remove("openai_api_key");
    // The markers match in any of these letter cases, and "<noise> hum" shows that further text
    // beside a marker does not save the reply.
    for (const char* filler : {"[Silence]", "<noise> hum", "[NOISE]", "0:00"}) {
        SCOPED_TRACE(filler);
        ai.fake.reset();
        ai.fake.script(Route::GeminiGenerate, reply::gemini_text(filler));
        // Reaches the second model, since the filler used up the first model's turn.
        ai.fake.script(Route::GeminiGenerate, reply::gemini_text("Spoken"));
        EXPECT_EQ(transcribe(), (AudioChunkTranscript{"Spoken", "", ""}));
    }
    // A Whisper reply without a language is "Auto".
    (void)ai.store->set("groq_api_key", "gsk-groq");
    ai.fake.script(Route::GroqTranscription, reply::json(R"({"text":"Hi"})"));
    EXPECT_EQ(transcribe(), (AudioChunkTranscript{"Hi", "Auto", kGlobe}));
}

TEST_F(GeminiTranscribeTest, KeySourcesAndBadAudio) {
    // Only a settings row holding the flag "true" for Groq: Groq is not asked. OpenAI's key
    // from its variable, trimmed.
    fake::FakeAi::set_setting(*pool, "groq_api_key", "true");
    // This variable stays set for the rest of the test, so OpenAI still has a key when the bad
    // audio below passes it by.
    ai.env->set("OPENAI_API_KEY", "  sk-env ");
    ai.fake.script(Route::OpenAiTranscription, reply::whisper("from openai", "fr"));
    EXPECT_EQ(transcribe("audio/ogg", "FR"), (AudioChunkTranscript{"from openai", "fr", kGlobe}));
    ASSERT_EQ(asked(), std::vector<Route>{Route::OpenAiTranscription});
    const auto sent = ai.fake.requests().at(0);
    EXPECT_EQ(sent.header("authorization"), "Bearer sk-env");
    // An Ogg type is sent under a WAV name and type.
    EXPECT_EQ(sent.part("file")->filename, "audio.wav");
    EXPECT_EQ(sent.part("file")->content_type, "audio/wav");
    EXPECT_EQ(sent.part("language")->body, "fr");

    // Settings keys in order for Groq; invalid Base64 skips both Whisper services, and Gemini
    // still gets the text as received.
    fake::FakeAi::set_setting(*pool, "groqApiKey", "gsk-settings");
    (void)ai.store->set("gemini_api_key", "AIza-gem");
    // The three fail differently: illegal characters, no text at all, and a missing pad character
    // (7 characters where 8 are needed).
    for (const std::string bad : {"not base64!", "", "aGVsbG8"}) {
        ai.fake.reset();
        ai.fake.script(Route::GeminiGenerate, reply::gemini_text("heard"));
        EXPECT_EQ(transcribe("audio/webm", std::nullopt, bad).text, "heard");
        ASSERT_EQ(asked(), std::vector<Route>{Route::GeminiGenerate});
        EXPECT_NE(ai.fake.requests().at(0).body.find("\"data\":\"" + bad + "\""), std::string::npos);
    }
    // With valid audio Groq is asked again, so it was the audio that ruled it out above. The
    // "true" row is still stored, and the lookup passes over it to groqApiKey.
    ai.fake.reset();
    ai.fake.script(Route::GroqTranscription, reply::whisper("groq again"));
    EXPECT_EQ(transcribe().text, "groq again");
    EXPECT_EQ(ai.fake.requests().at(0).header("authorization"), "Bearer gsk-settings");
}

TEST_F(GeminiTranscribeTest, NothingHeardOrNoKeysIsEmpty) {
    // No key anywhere: nothing is sent, three empty texts.
    EXPECT_EQ(transcribe(), AudioChunkTranscript{});
    EXPECT_TRUE(ai.fake.requests().empty());
    // A null pool is accepted and gives the same empty result.
    EXPECT_EQ(gemini::transcribe_audio_chunk(nullptr, kAudio, "audio/webm", std::nullopt), AudioChunkTranscript{});

    // Every service fails in its own way: five requests, then empty.
    all_keys();
    ai.fake.script(Route::GroqTranscription, reply::status(401, R"({"error":"bad key"})"));
    ai.fake.always(Route::OpenAiTranscription, reply::reset());  // libcurl may send it again once
    // One reply for each model: no candidates, a body that is not JSON, and text that is blank
    // once trimmed.
    ai.fake.script(Route::GeminiGenerate, {reply::gemini_no_candidates(), reply::text("nope"), reply::gemini_text(" ")});
    EXPECT_EQ(transcribe(), AudioChunkTranscript{});
    EXPECT_EQ(ai.fake.requests(Route::GroqTranscription).size(), 1u);
    // Only presence is checked, because a resend makes the exact count vary.
    EXPECT_FALSE(ai.fake.requests(Route::OpenAiTranscription).empty());
    EXPECT_EQ(ai.fake.requests(Route::GeminiGenerate).size(), 3u);
}

TEST_F(GeminiTranscribeTest, LanguageHints) {
    (void)ai.store->set("gemini_api_key", "AIza-gem");
    // Letter case and a region suffix are ignored, so "te-IN" finds Telugu. Spaces are not
    // trimmed: " hindi" misses the table and gets the general wording, as does the unlisted
    // "pt-br".
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"HINDI", "Hindi (हिंदी) in Devanagari script"},
        {"te-IN", "Telugu (తెలుగు) in Telugu script"},
        {"English-IN", "English"},
        {"pt-br", "the spoken language in its original native script"},
        {" hindi", "the spoken language in its original native script"},
        {std::nullopt, "the spoken language in its original native script"},
    };
    for (const auto& [hint, description] : cases) {
        ai.fake.reset();
        ai.fake.script(Route::GeminiGenerate, reply::gemini_text("ok"));
        (void)transcribe("audio/webm", hint);
        // Position 0 means the prompt starts with this sentence. Including ". CRITICAL" pins the
        // end of the description, so "English" followed by a script name would fail.
        EXPECT_EQ(ai.fake.requests().at(0).prompt.find("Transcribe the spoken audio verbatim in " + description + ". CRITICAL"),
                  0u)
            << hint.value_or("(none)");
    }
}

}  // namespace
}  // namespace lumora
