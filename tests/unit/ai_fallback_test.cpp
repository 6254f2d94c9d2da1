// The preferred provider and the fixed fallback chain for text and images, with their exact
// diagnostic lines and final errors; chat with history; and a planted-key test: no key ever
// reaches a recorded address, an error text or a log line.
#include <gtest/gtest.h>

#include "services/ai/service.hpp"
#include "support/database.hpp"
#include "support/fake_services/fake_ai.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using fake::Route;
using fake::Service;
using Lines = std::vector<std::string>;

std::string outcome(const AppResult<std::string>& r) { return r.ok() ? *r : "error: " + r.error().display(); }

class AiFallbackTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::shared_ptr<db::Pool> pool = test::migrated_pool(dir.path());
    fake::FakeAi ai;

    void prefer(std::string_view id) { fake::FakeAi::set_setting(*pool, "aiProvider", id); }
};

TEST_F(AiFallbackTest, PreferredProviderAnswers) {
    prefer("lumora.anthropic");
    (void)ai.store->set("lumora.anthropic", "sk-ant");
    (void)ai.store->set("lumora.openai", "sk-openai");
    ai.fake.script(Route::AnthropicMessages, fake::reply::anthropic_text("Hello"));
    EXPECT_EQ(outcome(ai::generate_with_fallback("p", "s", *pool)), "Hello");
    EXPECT_EQ(ai.log(), (Lines{"[UniversalAI] Active provider: lumora.anthropic",
                               "[UniversalAI] Success with preferred provider: lumora.anthropic"}));
    EXPECT_EQ(ai.fake.requests().size(), 1u);
}

// An answer past the size cap fails its provider, and the fallback goes on; a streamed answer
// past it fails the stream.
TEST_F(AiFallbackTest, AnAnswerPastTheCapFailsItsProvider) {
    ai.set_max_answer_bytes(4096);
    prefer("lumora.anthropic");
    (void)ai.store->set("lumora.anthropic", "sk-ant");
    (void)ai.store->set("lumora.openai", "sk-openai");
    ai.fake.script(Route::AnthropicMessages, fake::reply::anthropic_text(std::string(5000, 'a')));
    ai.fake.script(Route::OpenAiChat, fake::reply::openai_text("Small"));
    EXPECT_EQ(outcome(ai::generate_with_fallback("p", "s", *pool)), "Small");
    EXPECT_EQ(ai.log().at(1),
              "[UniversalAI] Preferred provider 'lumora.anthropic' failed: Internal error: the response body is larger "
              "than 4096 bytes. Trying fallbacks...");

    prefer("lumora.openai");
    ai.fake.script(Route::OpenAiChat, fake::reply::openai_stream(std::vector<std::string>(100, std::string(100, 'b'))));
    auto provider = ai::resolve_ai_provider(*pool);
    ASSERT_TRUE(provider.ok());
    auto streamed = (*provider)->stream_chat(*pool, ai.events, {"", {}, "Hi"}, "ai_chat_chunk");
    ASSERT_FALSE(streamed.ok());
    EXPECT_EQ(streamed.error().display(), "Internal error: the response body is larger than 4096 bytes");
}

TEST_F(AiFallbackTest, NothingConfiguredTriesOllamaThenFails) {
    prefer("lumora.grok");
    ai.use_local_servers(*pool);
    ai.fake.script(Route::OllamaGenerate, fake::reply::ollama_error(500, "model not loaded"));
    auto reply = ai::generate_with_fallback("p", "s", *pool);
    EXPECT_EQ(outcome(reply),
              "error: Internal error: All AI providers failed or have no API key configured. Please add a valid API "
              "key in Settings.");
    const auto sent = ai.fake.requests(Route::OllamaGenerate);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(ai.log(),
              (Lines{
                  "[UniversalAI] Active provider: lumora.grok",
                  "[UniversalAI] Preferred provider 'lumora.grok' failed: Internal error: API Key not configured for "
                  "lumora.grok. Trying fallbacks...",
                  "[UniversalAI] Skipping lumora.anthropic - no API key configured",
                  "[UniversalAI] Skipping lumora.openai - no API key configured",
                  "[UniversalAI] Skipping lumora.openrouter - no API key configured",
                  "[UniversalAI] Trying fallback provider: lumora.ollama",
                  "[UniversalAI] Fallback 'lumora.ollama' also failed: Internal error: Ollama API Error: "
                  R"({"error":"model not loaded"})",
                  "[UniversalAI] Skipping lumora.gemini - no API key configured",
              }));
}

TEST_F(AiFallbackTest, ChainOrderFailuresAndTheFirstReply) {
    prefer("lumora.openai");
    for (const char* account : {"lumora.openai", "lumora.anthropic", "lumora.grok", "lumora.openrouter"})
        (void)ai.store->set(account, std::string("key-") + account);
    ai.fake.script(Route::OpenAiChat, fake::reply::openai_error(500, "down"));
    ai.fake.script(Route::AnthropicMessages, fake::reply::anthropic_error(401, "authentication_error", "bad key"));
    ai.fake.script(Route::XaiChat, fake::reply::json(R"({"choices":[{"message":{"content":""}}]})"));

    // An empty reply is a reply: the chain ends there.
    EXPECT_EQ(outcome(ai::generate_with_fallback("p", "s", *pool)), "");
    const Lines log = ai.log();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_TRUE(log[1].starts_with(
        "[UniversalAI] Preferred provider 'lumora.openai' failed: Internal error: OpenAI API Error: {"))
        << log[1];
    EXPECT_TRUE(log[1].ends_with(". Trying fallbacks...")) << log[1];
    EXPECT_EQ(log[2], "[UniversalAI] Trying fallback provider: lumora.anthropic");
    EXPECT_TRUE(
        log[3].starts_with("[UniversalAI] Fallback 'lumora.anthropic' also failed: Internal error: Anthropic "
                           "API Error: "))
        << log[3];
    EXPECT_EQ(log[4], "[UniversalAI] Trying fallback provider: lumora.grok");
    EXPECT_EQ(log[5], "[UniversalAI] Fallback SUCCESS with: lumora.grok");
    EXPECT_TRUE(ai.fake.requests(Route::OpenRouterChat).empty());
}

TEST_F(AiFallbackTest, PreferredIdsThatAreSkippedOrNotInTheChain) {
    auto ids_tried = [&] {
        Lines tried;
        for (const auto& line : ai.log())
            if (line.starts_with("[UniversalAI] Trying fallback provider: ")) tried.push_back(line.substr(40));
        return tried;
    };
    ai.use_local_servers(*pool);
    (void)ai.store->set("gemini_api_key", "AIza");
    ai.fake.always(Route::OllamaGenerate, fake::reply::ollama_error(500, "x"));
    ai.fake.always(Route::LmStudioChat, fake::reply::openai_error(500, "x"));
    ai.fake.always(Route::GeminiGenerate, fake::reply::gemini_error(500, "INTERNAL", "x"));

    // Only a byte-equal id is passed over: the bare "openai" takes the Gemini chain and leaves
    // "lumora.gemini" in the chain.
    for (const auto& [preferred, tried] : {std::pair<const char*, Lines>{"lumora.ollama", {"lumora.gemini"}},
                                           {"lumora.gemini", {"lumora.ollama"}},
                                           {"lumora.lmstudio", {"lumora.ollama", "lumora.gemini"}},
                                           {"openai", {"lumora.ollama", "lumora.gemini"}}}) {
        prefer(preferred);
        ai.clear_log();
        ai.fake.clear_requests();
        EXPECT_FALSE(ai::generate_with_fallback("p", "s", *pool).ok());
        EXPECT_EQ(ids_tried(), tried) << preferred;
        EXPECT_EQ(ai.fake.requests(Route::LmStudioChat).size(), std::string_view(preferred) == "lumora.lmstudio")
            << preferred;
    }
}

TEST_F(AiFallbackTest, MultimodalWritesFewerLines) {
    prefer("lumora.ollama");
    ai.use_local_servers(*pool);
    (void)ai.store->set("lumora.grok", "xai");
    ai.fake.script(Route::OllamaGenerate, fake::reply::ollama_error(500, "x"));
    ai.fake.script(Route::XaiChat, fake::reply::openai_error(401, "no"));
    const std::vector<ai::MediaPart> media = {{"AAAA", "image/png"}};
    EXPECT_EQ(outcome(ai::generate_multimodal_with_fallback("p", "s", media, *pool)),
              "error: Internal error: All AI providers failed for multimodal. Please configure a valid API key in "
              "Settings.");
    const Lines log = ai.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "[UniversalAI] Multimodal active provider: lumora.ollama");
    EXPECT_TRUE(
        log[1].starts_with("[UniversalAI] Multimodal preferred 'lumora.ollama' failed: Internal error: Ollama "
                           "Vision API Error: "));
    EXPECT_TRUE(log[1].ends_with(". Trying fallbacks..."));
    EXPECT_EQ(log[2], "[UniversalAI] Trying multimodal fallback: lumora.grok");

    // The preferred provider answering writes one line; a fallback that answers, its success.
    ai.clear_log();
    ai.fake.script(Route::OllamaGenerate, fake::reply::ollama_generate("seen"));
    EXPECT_EQ(outcome(ai::generate_multimodal_with_fallback("p", "s", media, *pool)), "seen");
    EXPECT_EQ(ai.log(), Lines{"[UniversalAI] Multimodal active provider: lumora.ollama"});

    ai.clear_log();
    ai.fake.script(Route::OllamaGenerate, fake::reply::ollama_error(500, "x"));
    ai.fake.script(Route::XaiChat, fake::reply::openai_text("vision"));
    EXPECT_EQ(outcome(ai::generate_multimodal_with_fallback("p", "s", media, *pool)), "vision");
    EXPECT_EQ(ai.log().back(), "[UniversalAI] Multimodal fallback SUCCESS with: lumora.grok");
}

TEST(ChatPromptTest, TranscriptOfTheTurns) {
    using M = ai::ChatMessage;
    struct Case {
        std::vector<M> history;
        const char* message;
        const char* prompt;
    };
    const Case cases[] = {
        {{}, "Hi", "User: Hi\nAssistant:"},
        {{{"user", "Q1"}, {"assistant", "A1"}}, "Q2", "User: Q1\nAssistant: A1\nUser: Q2\nAssistant:"},
        {{{"user", "Q1"}, {"assistant", "Q2"}}, "Q2", "User: Q1\nAssistant: Q2\nAssistant:"},  // any role repeats
        {{{"User", "a"}, {"system", "b"}}, "c", "Assistant: a\nAssistant: b\nUser: c\nAssistant:"},
        {{{"user", "two\nlines"}}, "next", "User: two\nlines\nUser: next\nAssistant:"},
    };
    for (const auto& c : cases) EXPECT_EQ(ai::build_chat_prompt(c.history, c.message), c.prompt);
}

TEST_F(AiFallbackTest, ChatWithHistoryEmitsTheWholeReplyOnce) {
    prefer("lumora.openai");
    (void)ai.store->set("lumora.openai", "sk");
    ai.fake.script(Route::OpenAiChat, fake::reply::openai_text("Line one\n\"quoted\""));
    const std::vector<ai::ChatMessage> history = {{"user", "Q1"}, {"assistant", "A1"}};
    ASSERT_TRUE(ai::chat_with_history(*pool, ai.events, "Tutor", history, "Q2").ok());
    auto sent = ai.fake.requests(Route::OpenAiChat);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].prompt, "User: Q1\nAssistant: A1\nUser: Q2\nAssistant:");
    EXPECT_EQ(sent[0].system, "Tutor");
    EXPECT_EQ(
        ai.events.all(),
        (std::vector<std::pair<std::string, std::string>>{{"ai_chat_chunk", R"({"chunk":"Line one\n\"quoted\""})"}}));

    // Every provider failing: the chain's error and no event.
    prefer("lumora.grok");
    ai.use_local_servers(*pool);
    ai.fake.always(Route::OpenAiChat, fake::reply::openai_error(500, "down"));
    ai.fake.always(Route::OllamaGenerate, fake::reply::ollama_error(500, "down"));
    auto failed = ai::chat_with_history(*pool, ai.events, "Tutor", history, "Q3");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), std::string(ai::kAllProvidersFailed));
    EXPECT_EQ(ai.events.all().size(), 1u);
}

// Keys planted for every provider; every provider answers 401 naming the key it got, whole and
// masked, as real services do. Nothing of a key may come back.
TEST_F(AiFallbackTest, PlantedKeysNeverLeak) {
    const std::vector<std::string> keys = {"sk-planted-openai-9f8e7d6c5b4a", "xai-planted-grok-1a2b3c4d5e6f",
                                           "sk-or-planted-router-0a1b2c3d4e5f", "sk-ant-planted-claude-6g7h8i9j0k1l",
                                           "AIza-planted-gemini-2m3n4o5p6q7r"};
    (void)ai.store->set("lumora.openai", keys[0]);
    (void)ai.store->set("lumora.grok", keys[1]);
    (void)ai.store->set("lumora.openrouter", keys[2]);
    (void)ai.store->set("lumora.anthropic", keys[3]);
    (void)ai.store->set("gemini_api_key", keys[4]);
    ai.use_local_servers(*pool);
    for (Route r : {Route::OpenAiChat, Route::XaiChat, Route::OpenRouterChat, Route::AnthropicMessages,
                    Route::GeminiStream, Route::GeminiModels, Route::GeminiGenerate, Route::OllamaGenerate,
                    Route::LmStudioChat})
        ai.fake.always(r, fake::reply::echo_credential());

    std::vector<std::string> texts;
    for (const char* preferred : {"lumora.openai", "lumora.anthropic", "lumora.lmstudio"}) {
        prefer(preferred);
        auto text = ai::generate_with_fallback("p", "s", *pool);
        ASSERT_FALSE(text.ok());
        texts.push_back(text.error().display());
        auto image = ai::generate_multimodal_with_fallback("p", "s", {}, *pool);
        ASSERT_FALSE(image.ok());
        texts.push_back(image.error().display());
        for (const char* id : {"lumora.openai", "lumora.grok", "lumora.openrouter", "lumora.anthropic"}) {
            auto one = ai::call_provider_text(id, "p", "s", *pool);
            ASSERT_FALSE(one.ok());
            texts.push_back(one.error().display());
            auto vision = ai::call_provider_multimodal(id, "p", "s", {}, *pool);
            ASSERT_FALSE(vision.ok());
            texts.push_back(vision.error().display());
        }
    }
    for (const char* preferred : {"lumora.gemini", "lumora.openai", "lumora.openrouter", "lumora.anthropic"}) {
        prefer(preferred);
        auto provider = ai::resolve_ai_provider(*pool);
        ASSERT_TRUE(provider.ok());
        auto answer = (*provider)->stream_chat(*pool, ai.events, {"s", {}, "p"}, "ai_chat_chunk");
        ASSERT_FALSE(answer.ok()) << preferred;
        texts.push_back(answer.error().display());
    }
    for (const auto& line : ai.log()) texts.push_back(line);

    // The fake did receive the keys (in headers) and echoed them; the echoes were cleared.
    for (const auto& key : keys) EXPECT_TRUE(ai.fake.any_request_carries(key)) << key;
    std::size_t cleared = 0;
    for (const auto& t : texts) cleared += t.find("Incorrect API key provided: sk-***[redacted]") != std::string::npos;
    EXPECT_GT(cleared, 10u);
    for (const auto& key : keys) {
        const std::string masked_tail = "***" + key.substr(key.size() - 4);
        for (const auto& t : texts) {
            EXPECT_EQ(t.find(key), std::string::npos) << t;
            EXPECT_EQ(t.find(masked_tail), std::string::npos) << t;
        }
        for (const auto& r : ai.fake.requests()) EXPECT_EQ(r.target.find(key), std::string::npos) << r.target;
    }
}

}  // namespace
}  // namespace lumora
