// The streaming chat providers against the fake services over real HTTP: provider choice, each
// provider's exact request, events in order and the final answer, odd streams (split lines,
// split characters, [DONE], comments), Gemini's retries, model fallback and reference markers,
// the key rules, and the time-out.
#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "services/ai/service.hpp"
#include "support/database.hpp"
#include "support/fake_services/fake_ai.hpp"
#include "support/temp_dir.hpp"
#include "support/timeouts.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using fake::Route;
using fake::Service;
namespace sse = fake::sse;
using Lines = std::vector<std::string>;

json::Value streaming_parse(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? *v : json::Value();
}

class AiStreamingTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::shared_ptr<db::Pool> pool = test::migrated_pool(dir.path());
    fake::FakeAi ai;

    void prefer(std::string_view id) { fake::FakeAi::set_setting(*pool, "aiProvider", id); }
    void sql(std::string_view batch) { test::exec(*pool->acquire().value(), batch); }

    AppResult<ai::StreamAnswer> stream(ai::ChatStreamRequest request, std::string_view event = "ai_chat_chunk") {
        auto provider = ai::resolve_ai_provider(*pool);
        EXPECT_TRUE(provider.ok());
        return (*provider)->stream_chat(*pool, ai.events, std::move(request), event);
    }
    // The "chunk" of every event of that name, in order.
    Lines chunks(std::string_view event = "ai_chat_chunk") {
        Lines out;
        for (const auto& p : ai.events.payloads(event)) out.push_back(streaming_parse(p).at("chunk").get<std::string>());
        return out;
    }
};

TEST_F(AiStreamingTest, ProviderChoiceAndContextWindows) {
    struct Case {
        const char* preferred;
        const char* kind;
        std::uint32_t window;
    };
    const Case cases[] = {
        {"gemini", "gemini", 1'000'000},
        {"lumora.gemini", "gemini", 1'000'000},
        {"ollama", "ollama", 8'192},
        {"lumora.ollama", "ollama", 8'192},
        {"lumora.anthropic", "openai", 128'000},
        {"lumora.openai", "openai", 128'000},
        {"lumora.openrouter", "openai", 200'000},
        {"openrouter", "openai", 200'000},
        {"my provider", "openai", 128'000},
        {"Gemini", "openai", 128'000},
    };
    for (const auto& c : cases) {
        prefer(c.preferred);
        auto provider = ai::resolve_ai_provider(*pool);
        ASSERT_TRUE(provider.ok());
        const ai::AiProvider* p = provider->get();
        const char* kind = dynamic_cast<const ai::GeminiProvider*>(p)   ? "gemini"
                           : dynamic_cast<const ai::OllamaProvider*>(p) ? "ollama"
                                                                        : "openai";
        EXPECT_STREQ(kind, c.kind) << c.preferred;
        EXPECT_EQ(p->context_window(), c.window) << c.preferred;
        if (auto* o = dynamic_cast<const ai::OpenAiCompatibleProvider*>(p)) {
            EXPECT_EQ(o->provider_id(), c.preferred);
        }
    }
}

TEST_F(AiStreamingTest, OpenRouterRequestEventsAndAnswer) {
    prefer("lumora.openrouter");
    (void)ai.store->set("lumora.openrouter", "sk-or");
    ai.fake.script(Route::OpenRouterChat, fake::reply::openai_stream({"  Hel", "lo ", "world  "}));
    auto answer = stream({"Be kind.", {{"user", "Hi"}, {"assistant", "Hello!"}}, "How?"}, "dummy_study_event");
    ASSERT_TRUE(answer.ok()) << answer.error().display();
    EXPECT_EQ(answer->text, "Hello world");
    EXPECT_TRUE(answer->references.empty());
    EXPECT_EQ(chunks("dummy_study_event"), (Lines{"  Hel", "lo ", "world  "}));
    EXPECT_EQ(ai.events.payloads("dummy_study_event").at(0), R"({"chunk":"  Hel","references":[]})");

    auto sent = ai.fake.requests(Route::OpenRouterChat);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/api/v1/chat/completions");
    EXPECT_EQ(streaming_parse(sent[0].body),
              streaming_parse(R"({"model":"anthropic/claude-3-haiku","stream":true,"messages":[)"
                    R"({"role":"system","content":"Be kind."},{"role":"user","content":"Hi"},)"
                    R"({"role":"assistant","content":"Hello!"},{"role":"user","content":"How?"}]})"));
    Lines order;
    for (const auto& [name, value] : sent[0].headers)
        if (name == "Content-Type" || name == "Authorization" || name == "HTTP-Referer" || name == "X-Title")
            order.push_back(name + ": " + value);
    EXPECT_EQ(order, (Lines{"Content-Type: application/json", "Authorization: Bearer sk-or",
                            "HTTP-Referer: https://lumora.app", "X-Title: Lumora Copilot"}));
}

TEST_F(AiStreamingTest, OtherIdsGoToOpenAiWithOpenAisOwnKey) {
    prefer("lumora.anthropic");
    (void)ai.store->set("lumora.anthropic", "sk-ant-never-to-openai");
    auto missing = stream({"", {}, "Hi"});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(), "Internal error: No API key for lumora.anthropic");
    EXPECT_TRUE(ai.fake.requests().empty());

    (void)ai.store->set("lumora.openai", "sk-openai");
    sql("INSERT INTO ai_provider_configs (id, provider, enabled, default_model) VALUES ('1', 'anthropic', 1, '')");
    ASSERT_TRUE(stream({"", {}, "Hi"}).ok());
    auto sent = ai.fake.requests(Route::OpenAiChat);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer sk-openai");
    EXPECT_FALSE(ai.fake.any_request_carries("sk-ant-never-to-openai"));
    // The model row of the bare name, an empty model included; no system turn when it is empty.
    EXPECT_EQ(streaming_parse(sent[0].body), streaming_parse(R"({"model":"","stream":true,"messages":[{"role":"user","content":"Hi"}]})"));
}

TEST_F(AiStreamingTest, LmStudioAddressAndNoCredential) {
    prefer("lumora.lmstudio");
    auto missing = stream({"", {}, "Hi"});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(), "Internal error: API Key not configured for lumora.lmstudio");

    // The one-shot requests' address ("…/v1") serves here too; slashes go first.
    fake::FakeAi::set_setting(*pool, "lumora.lmstudio", ai.fake.url(Service::LmStudio) + "/v1//");
    ai.fake.script(Route::LmStudioChat, fake::reply::openai_stream({"local"}));
    auto answer = stream({"", {}, "Hi"});
    ASSERT_TRUE(answer.ok()) << answer.error().display();
    EXPECT_EQ(answer->text, "local");
    auto sent = ai.fake.requests(Route::LmStudioChat);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/v1/chat/completions");
    EXPECT_EQ(sent[0].model, "local-model");
    EXPECT_FALSE(sent[0].header("authorization"));
}

TEST_F(AiStreamingTest, ServerSentEventLines) {
    prefer("lumora.openai");
    (void)ai.store->set("lumora.openai", "sk");
    ai.fake.script(Route::OpenAiChat,
                   fake::reply::stream({sse::comment("keep-alive"), sse::event("message"),
                                        sse::data(R"({"choices":[{"delta":{"role":"assistant","content":""}}]})"),
                                        sse::data(fake::item::openai_null_content()),
                                        sse::data(fake::item::openai_delta("one"), sse::LineEnd::CrLf),
                                        "data:" + fake::item::openai_delta("no space") + "\n", sse::data("not json"),
                                        sse::data("[DONE]"), sse::data(fake::item::openai_delta(" two")),
                                        sse::data(fake::item::openai_finish()),
                                        "data: " + fake::item::openai_delta(" unterminated")}));
    auto answer = stream({"", {}, "Hi"});
    ASSERT_TRUE(answer.ok()) << answer.error().display();
    EXPECT_EQ(chunks(), (Lines{"", "one", " two"}));
    EXPECT_EQ(answer->text, "one two");
}

TEST_F(AiStreamingTest, ConversationAssembly) {
    prefer("lumora.openai");
    (void)ai.store->set("lumora.openai", "sk");
    struct Case {
        std::vector<ai::ChatMessage> history;
        std::string prompt;
        Lines turns;  // role: content
    };
    const Case cases[] = {
        {{}, "", {"user: "}},
        {{{"user", "Q"}}, "Q", {"user: Q"}},
        {{{"user", "Q"}}, "q", {"user: Q", "user: q"}},
        {{{"user", "Q"}}, "Q ", {"user: Q", "user: Q "}},
        {{{"assistant", "Q"}}, "Q", {"assistant: Q", "user: Q"}},  // only a user turn counts as a repeat
        {{{"User", "x"}}, "y", {"User: x", "user: y"}},            // roles go on unchanged
    };
    for (const auto& c : cases) {
        ai.fake.reset();
        ASSERT_TRUE(stream({"", c.history, c.prompt}).ok());
        Lines turns;
        const auto sent = ai.fake.requests(Route::OpenAiChat);
        for (const auto& m : sent.at(0).json->at("messages"))
            turns.push_back(m.at("role").get<std::string>() + ": " + m.at("content").get<std::string>());
        EXPECT_EQ(turns, c.turns);
    }
}

// The address the user set for Ollama (the integration dialog stores it under the provider's
// id, in the credential store or as a settings row) serves streaming too, before the
// streaming lookup's own account.
TEST_F(AiStreamingTest, OllamaStreamsToTheAddressTheUserSet) {
    for (bool in_store : {true, false}) {
        ai.fake.reset();
        sql("DELETE FROM settings");
        (void)ai.store->remove("lumora.ollama");
        prefer("lumora.ollama");
        fake::FakeAi::set_setting(*pool, "lumora.ollama_api_key", "http://127.0.0.1:9");  // nothing listens
        const std::string url = ai.fake.url(Service::Ollama) + "/";
        if (in_store)
            ASSERT_TRUE(ai.store->set("lumora.ollama", url).ok());
        else
            fake::FakeAi::set_setting(*pool, "lumora.ollama", url);
        ai.fake.script(Route::OllamaChat, fake::reply::ollama_chat_stream({"Local"}));
        auto answer = stream({"", {}, "Hello"});
        ASSERT_TRUE(answer.ok()) << answer.error().display();
        EXPECT_EQ(answer->text, "Local");
        EXPECT_EQ(ai.fake.requests(Route::OllamaChat).size(), 1u);
    }
}

TEST_F(AiStreamingTest, OllamaRequestLinesAndErrors) {
    prefer("ollama");
    // Nothing configured but the address (lookup B: lumora.ollama_api_key), with slashes.
    fake::FakeAi::set_setting(*pool, "lumora.ollama_api_key", ai.fake.url(Service::Ollama) + "//");
    ai.fake.script(Route::OllamaChat,
                   fake::reply::stream(
                       {"not json\n",
                        R"({"error":"no message"})"
                        "\n",
                        fake::item::ollama_chat_line(" Hi", false), fake::item::ollama_chat_line(" there ", false),
                        fake::item::ollama_chat_line("", true), fake::item::ollama_chat_line("x", false).substr(0, 10)},
                       "application/x-ndjson"));
    auto answer = stream({"", {{"assistant", "Earlier"}}, "Hello"});
    ASSERT_TRUE(answer.ok()) << answer.error().display();
    EXPECT_EQ(answer->text, "Hi there");
    EXPECT_EQ(chunks(), (Lines{" Hi", " there ", ""}));
    auto sent = ai.fake.requests(Route::OllamaChat);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/api/chat");
    EXPECT_FALSE(sent[0].header("authorization"));
    EXPECT_EQ(streaming_parse(sent[0].body),
              streaming_parse(R"({"model":"llama3","stream":true,"messages":[)"
                    R"({"role":"assistant","content":"Earlier"},{"role":"user","content":"Hello"}]})"));
    // The address was copied into the credential store by the lookup.
    EXPECT_EQ(ai.store->get("lumora.ollama_api_key").value_or(""), ai.fake.url(Service::Ollama) + "//");

    // The model row of "ollama": NULL gives the built-in model, text (even empty) is sent.
    for (const auto& [model_sql, model] :
         {std::pair{"NULL", "llama3"}, std::pair{"''", ""}, std::pair{"'qwen2'", "qwen2"}}) {
        ai.fake.reset();
        sql("DELETE FROM ai_provider_configs");
        sql(std::string("INSERT INTO ai_provider_configs (id, provider, enabled, default_model) VALUES ('1', 'ollama', "
                        "1, ") +
            model_sql + ")");
        ASSERT_TRUE(stream({"Sys", {}, "Hello"}).ok());
        auto req = ai.fake.requests(Route::OllamaChat).at(0);
        EXPECT_EQ(req.model, model);
        EXPECT_EQ(req.system, "Sys");
    }

    ai.fake.script(Route::OllamaChat, fake::reply::ollama_error(404, "model 'llama3' not found"));
    auto failed = stream({"", {}, "Hello"});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().display(),
              R"(Internal error: Ollama API Error 404 Not Found: {"error":"model 'llama3' not found"})");
}

TEST_F(AiStreamingTest, AMultiByteCharacterSplitAcrossReadsArrivesWhole) {
    prefer("lumora.ollama");
    ai.use_local_servers(*pool);
    const auto whole = fake::reply::ollama_chat_stream({"naïve café"});
    const std::string body = whole.full_body();
    const std::size_t inside_i = body.find("\xC3\xAF") + 1;
    const std::size_t inside_e = body.find("\xC3\xA9") + 1;
    ai.fake.script(Route::OllamaChat, fake::reply::split(whole, {inside_i, inside_e}).paced(20ms));
    auto answer = stream({"", {}, "Hi"});
    ASSERT_TRUE(answer.ok()) << answer.error().display();
    EXPECT_EQ(answer->text, "naïve café");
    EXPECT_EQ(chunks().at(0), "naïve café");
}

TEST_F(AiStreamingTest, AHungProviderEndsAtTheTimeOutAfterItsEvents) {
    prefer("lumora.openai");
    (void)ai.store->set("lumora.openai", "sk");
    ai.set_timeout(400ms);
    ai.fake.script(Route::OpenAiChat, fake::reply::openai_stream({"first", "never"}).gate_piece(2, "never"));
    auto answer = stream({"", {}, "Hi"});
    ASSERT_FALSE(answer.ok());
    EXPECT_TRUE(test::timed_out_near(answer.error().display(), "Internal error: ", 400ms));
    EXPECT_EQ(chunks(), Lines{"first"});  // emitted events stay
}

TEST_F(AiStreamingTest, GeminiRequestAndReferenceMarkers) {
    prefer("lumora.gemini");
    (void)ai.store->set("gemini_api_key", "AIza-stream");
    ai.fake.script(
        Route::GeminiStream,
        fake::reply::gemini_stream({"See [RE", "F:lecture:L1] and [REF:slide:3:4] end [", "REF:nocolon] tail ["}));
    auto answer = stream({"", {{"user", "Q1"}, {"assistant", "A1"}, {"user", "Q2"}}, "Q2"});
    ASSERT_TRUE(answer.ok()) << answer.error().display();
    EXPECT_EQ(answer->text, "See [REF:lecture:L1] and [REF:slide:3:4] end [REF:nocolon] tail [");
    ASSERT_EQ(answer->references.size(), 2u);
    EXPECT_EQ(answer->references[1].refType, "slide");
    EXPECT_EQ(answer->references[1].value, "3:4");
    const Lines payloads = ai.events.payloads("ai_chat_chunk");
    const std::string refs = R"([{"refType":"lecture","value":"L1"},{"refType":"slide","value":"3:4"}])";
    EXPECT_EQ(payloads, (Lines{R"({"chunk":"See ","references":[]})",
                               R"({"chunk":"[REF:lecture:L1] and [REF:slide:3:4] end ","references":)" + refs + "}",
                               R"({"chunk":"[REF:nocolon] tail ","references":)" + refs + "}",
                               R"({"chunk":"[","references":)" + refs + "}"}));

    auto sent = ai.fake.requests(Route::GeminiStream);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/v1beta/models/gemini-2.0-flash:streamGenerateContent");
    EXPECT_EQ(sent[0].query, "alt=sse");
    EXPECT_EQ(sent[0].header("x-goog-api-key"), "AIza-stream");
    EXPECT_FALSE(sent[0].query_value("key"));
    EXPECT_EQ(streaming_parse(sent[0].body),
              streaming_parse(R"({"contents":[{"role":"user","parts":[{"text":"Q1"}]},{"role":"model","parts":[{"text":"A1"}]},)"
                    R"({"role":"user","parts":[{"text":"Q2"}]}],"systemInstruction":{"parts":[{"text":""}]}})"));
}

TEST_F(AiStreamingTest, GeminiRetriesRateLimitsAndServerErrors) {
    prefer("gemini");
    ai.env->set("GEMINI_API_KEY", "AIza-env");
    ai.fake.script(Route::GeminiStream,
                   {fake::reply::gemini_error(503, "UNAVAILABLE", "busy"),
                    fake::reply::gemini_error(503, "UNAVAILABLE", "busy"), fake::reply::gemini_stream({"third time"})});
    auto answer = stream({"", {}, "Hi"});
    ASSERT_TRUE(answer.ok()) << answer.error().display();
    EXPECT_EQ(answer->text, "third time");
    EXPECT_EQ(ai.fake.requests(Route::GeminiStream).size(), 3u);
    EXPECT_EQ(ai.waits(), (std::vector<std::chrono::milliseconds>{3000ms, 3000ms}));

    ai.fake.reset();
    ai.fake.script(Route::GeminiStream, {fake::reply::status(429, "first"), fake::reply::status(429, "second"),
                                         fake::reply::status(429, "third")});
    auto limited = stream({"", {}, "Hi"});
    ASSERT_FALSE(limited.ok());
    EXPECT_EQ(limited.error().display(), "Internal error: API Error 429 Too Many Requests: third");
    EXPECT_EQ(ai.fake.requests(Route::GeminiStream).size(), 3u);
    EXPECT_TRUE(ai.fake.requests(Route::GeminiModels).empty());
}

TEST_F(AiStreamingTest, GeminiModelFallback) {
    prefer("lumora.gemini");
    (void)ai.store->set("gemini_api_key", "AIza");
    const auto not_found = fake::reply::gemini_not_found("gemini-2.0-flash");
    const std::string not_found_body = not_found.full_body();
    const auto list = fake::reply::gemini_models({{"models/text-embedding-004", {"embedContent"}},
                                                  {"models/gemini-9.0-flash", {"countTokens", "generateContent"}},
                                                  {"models/gemini-later", {"generateContent"}}});

    ai.fake.script(Route::GeminiStream, not_found);
    ai.fake.script(Route::GeminiModels, list);
    ai.fake.script(Route::GeminiStream, fake::reply::gemini_stream({"found"}));
    auto answer = stream({"", {}, "Hi"});
    ASSERT_TRUE(answer.ok()) << answer.error().display();
    EXPECT_EQ(answer->text, "found");
    EXPECT_EQ(ai.log(), (Lines{"Attempting dynamic fallback to find available models for streaming...",
                               "Found supported model: gemini-9.0-flash, retrying stream..."}));
    auto streams = ai.fake.requests(Route::GeminiStream);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[1].path, "/v1beta/models/gemini-9.0-flash:streamGenerateContent");
    EXPECT_EQ(ai.fake.requests(Route::GeminiModels).at(0).header("x-goog-api-key"), "AIza");
    EXPECT_TRUE(ai.waits().empty());

    // No model able to generate, or a failing discovered model: the first answer's error.
    const std::string expected = "Internal error: API Error 404 Not Found: " + not_found_body;
    ai.fake.reset();
    ai.fake.script(Route::GeminiStream, not_found);
    ai.fake.script(Route::GeminiModels, fake::reply::gemini_models({{"models/embedding", {"embedContent"}}}));
    auto none = stream({"", {}, "Hi"});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().display(), expected);

    ai.fake.reset();
    ai.fake.script(Route::GeminiStream, {not_found, fake::reply::status(500, "discovered one failed")});
    ai.fake.script(Route::GeminiModels, list);
    auto failed = stream({"", {}, "Hi"});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().display(), expected);
    EXPECT_EQ(ai.fake.requests(Route::GeminiStream).size(), 2u);  // never retried

    // A 404 that does not say "is not found" asks for no list.
    ai.fake.reset();
    ai.fake.script(Route::GeminiStream, fake::reply::status(404, "gone"));
    auto gone = stream({"", {}, "Hi"});
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().display(), "Internal error: API Error 404 Not Found: gone");
    EXPECT_TRUE(ai.fake.requests(Route::GeminiModels).empty());
}

TEST_F(AiStreamingTest, GeminiKeyRules) {
    prefer("lumora.gemini");
    auto missing = stream({"", {}, "Hi"});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(), "Internal error: No API key found for provider: gemini");

    // A key with a line break inside never reaches a header, and is not echoed.
    (void)ai.store->set("gemini_api_key", "AIza-line\r\nX-Injected: yes");
    auto broken = stream({"", {}, "Hi"});
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().display(), "Internal error: invalid value in header x-goog-api-key");
    EXPECT_TRUE(ai.fake.requests().empty());

    struct Case {
        const char* credential;
        const char* header;
        const char* value;
    };
    const Case cases[] = {
        {"ya29.access-token", "Authorization", "Bearer ya29.access-token"},
        {"Bearer Bearer  tok ", "Authorization", "Bearer tok"},
        {" AIza-untrimmed ", "x-goog-api-key", " AIza-untrimmed "},
        {"bearer lower", "x-goog-api-key", "bearer lower"},
    };
    for (const auto& c : cases) {
        http::Request r;
        ai::apply_gemini_auth(r, c.credential);
        ASSERT_EQ(r.headers.size(), 1u);
        EXPECT_EQ(r.headers[0].name, c.header);
        EXPECT_EQ(r.headers[0].value, c.value);
        EXPECT_TRUE(r.headers[0].secret);
    }
}

}  // namespace
}  // namespace lumora
