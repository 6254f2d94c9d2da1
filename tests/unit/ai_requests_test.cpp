// One text or image request to one provider, against the fake services over real HTTP: each
// provider's exact request (path, headers, body), its reply path, its error texts, the Ollama
// model choice, the LM Studio address, and the Gemini model chain behind its service.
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

json::Value parse(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? *v : json::Value();
}

std::string requests_outcome(const AppResult<std::string>& r) { return r.ok() ? *r : "error: " + r.error().display(); }

// A Gemini media service that answers from a script: the candidates (or an error), and per
// model either an answer or an error text.
class ScriptedGemini final : public ai::GeminiService {
public:
    std::optional<std::vector<std::string>> candidates;
    std::map<std::string, AppResult<std::string>> answers;
    std::vector<std::string> asked;
    std::vector<std::size_t> media_sizes;

    AppResult<std::vector<std::string>> list_model_candidates(db::Pool&) override {
        if (!candidates) return Err{AppError::internal("No API Key set.")};
        return *candidates;
    }
    AppResult<std::string> generate_cached(std::string_view, std::string_view, std::string_view model,
                                           db::Pool&) override {
        asked.emplace_back(model);
        auto it = answers.find(std::string(model));
        return it == answers.end() ? AppResult<std::string>(Err{AppError::rate_limit(30)}) : it->second;
    }
    AppResult<std::string> generate_multimodal_cached(std::string_view p, std::string_view s,
                                                      std::span<const ai::MediaPart> media, std::string_view model,
                                                      db::Pool& pool) override {
        media_sizes.push_back(media.size());
        return generate_cached(p, s, model, pool);
    }
};

class AiRequestsTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::shared_ptr<db::Pool> pool = test::migrated_pool(dir.path());
    fake::FakeAi ai;

    void SetUp() override {
        (void)ai.store->set("lumora.openai", "sk-openai");
        (void)ai.store->set("lumora.grok", "xai-grok");
        (void)ai.store->set("lumora.openrouter", "sk-or");
        (void)ai.store->set("lumora.anthropic", "sk-ant");
        ai.use_local_servers(*pool);
    }
    void sql(std::string_view batch) { test::exec(*pool->acquire().value(), batch); }
};

TEST_F(AiRequestsTest, TextRequestsOfEachProvider) {
    struct Case {
        const char* id;
        Route route;
        const char* path;
        std::vector<std::pair<const char*, const char*>> headers;  // each must be sent with this value
        const char* body;
    };
    const Case cases[] = {
        {"lumora.openai",
         Route::OpenAiChat,
         "/v1/chat/completions",
         {{"authorization", "Bearer sk-openai"}, {"content-type", "application/json"}},
         R"({"messages":[{"content":"Be brief.","role":"system"},{"content":"Why?","role":"user"}],"model":"gpt-4o"})"},
        {"lumora.grok",
         Route::XaiChat,
         "/v1/chat/completions",
         {{"authorization", "Bearer xai-grok"}},
         R"({"messages":[{"content":"Be brief.","role":"system"},{"content":"Why?","role":"user"}],"model":"grok-beta"})"},
        {"lumora.openrouter",
         Route::OpenRouterChat,
         "/api/v1/chat/completions",
         {{"authorization", "Bearer sk-or"}},
         R"({"messages":[{"content":"Be brief.","role":"system"},{"content":"Why?","role":"user"}],)"
         R"("model":"meta-llama/llama-3-70b-instruct"})"},
        {"lumora.anthropic",
         Route::AnthropicMessages,
         "/v1/messages",
         {{"x-api-key", "sk-ant"}, {"anthropic-version", "2023-06-01"}},
         R"({"max_tokens":4096,"messages":[{"content":"Why?","role":"user"}],)"
         R"("model":"claude-3-5-sonnet-20240620","system":"Be brief."})"},
        {"lumora.lmstudio",
         Route::LmStudioChat,
         "/v1/chat/completions",
         {},
         R"({"messages":[{"content":"Be brief.","role":"system"},{"content":"Why?","role":"user"}]})"},
    };
    for (const auto& c : cases) {
        ai.fake.reset();
        auto reply = ai::call_provider_text(c.id, "Why?", "Be brief.", *pool);
        EXPECT_EQ(requests_outcome(reply), "fake reply") << c.id;
        auto sent = ai.fake.requests(c.route);
        ASSERT_EQ(sent.size(), 1u) << c.id;
        EXPECT_EQ(sent[0].method, "POST");
        EXPECT_EQ(sent[0].path, c.path) << c.id;
        EXPECT_EQ(parse(sent[0].body), parse(c.body)) << c.id;
        for (const auto& [name, value] : c.headers) EXPECT_EQ(sent[0].header(name), value) << c.id << " " << name;
        // Only the bearer services get an Authorization header; LM Studio gets no credential at all.
        const bool bearer =
            c.route == Route::OpenAiChat || c.route == Route::XaiChat || c.route == Route::OpenRouterChat;
        EXPECT_EQ(sent[0].header("authorization").has_value(), bearer) << c.id;
        EXPECT_EQ(sent[0].header("x-api-key").has_value(), c.route == Route::AnthropicMessages) << c.id;
    }
}

TEST_F(AiRequestsTest, ReplyPathsAndErrorTexts) {
    const std::string body401 = R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error"}})";
    struct Case {
        const char* id;
        Route route;
        fake::Reply reply;
        std::string expected;
    };
    const Case cases[] = {
        {"lumora.openai", Route::OpenAiChat, fake::reply::json(R"({"choices":[]})"), ""},
        {"lumora.openai", Route::OpenAiChat, fake::reply::json(R"({"choices":[{"message":{"content":7}}]})"), ""},
        {"lumora.openai", Route::OpenAiChat, fake::reply::json(R"({"choices":[{"message":{"content":"ok"}}]})", 201),
         "ok"},
        {"lumora.openai", Route::OpenAiChat, fake::reply::status(401, body401),
         "error: Internal error: OpenAI API Error: " + body401},
        {"lumora.openai", Route::OpenAiChat, fake::reply::status(300, "moved"),
         "error: Internal error: OpenAI API Error: moved"},
        {"lumora.openai", Route::OpenAiChat, fake::reply::status(500, ""), "error: Internal error: OpenAI API Error: "},
        {"lumora.openai", Route::OpenAiChat, fake::reply::text("not json"),
         "error: Internal error: expected ident at line 1 column 2"},
        {"lumora.grok", Route::XaiChat, fake::reply::status(429, "slow"),
         "error: Internal error: Grok API Error: slow"},
        {"lumora.openrouter", Route::OpenRouterChat, fake::reply::status(402, "pay"),
         "error: Internal error: OpenRouter API Error: pay"},
        {"lumora.anthropic", Route::AnthropicMessages, fake::reply::json(R"({"content":[{"type":"tool_use"}]})"), ""},
        {"lumora.anthropic", Route::AnthropicMessages, fake::reply::status(400, "bad"),
         "error: Internal error: Anthropic API Error: bad"},
        {"lumora.ollama", Route::OllamaGenerate, fake::reply::status(404, "no model"),
         "error: Internal error: Ollama API Error: no model"},
        {"lumora.lmstudio", Route::LmStudioChat, fake::reply::status(500, "loading"),
         "error: Internal error: LM Studio API Error: loading"},
    };
    for (const auto& c : cases) {
        ai.fake.reset();
        ai.fake.script(c.route, c.reply);
        EXPECT_EQ(requests_outcome(ai::call_provider_text(c.id, "p", "s", *pool)), c.expected) << c.id << " " << c.expected;
    }
}

TEST_F(AiRequestsTest, AMissingKeyFailsBeforeAnyRequest) {
    (void)ai.store->remove("lumora.openai");
    EXPECT_EQ(requests_outcome(ai::call_provider_text("lumora.openai", "p", "s", *pool)),
              "error: Internal error: API Key not configured for lumora.openai");
    EXPECT_TRUE(ai.fake.requests().empty());
}

TEST_F(AiRequestsTest, AHungProviderEndsAtTheTimeOut) {
    ai.set_timeout(300ms);
    ai.fake.script(Route::AnthropicMessages, fake::reply::hang());
    auto reply = ai::call_provider_text("lumora.anthropic", "p", "s", *pool);
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(test::timed_out_near(reply.error().display(), "Internal error: ", 300ms));
}

TEST_F(AiRequestsTest, OllamaModelChoiceForText) {
    struct Case {
        const char* setup;  // SQL
        std::optional<std::vector<std::string>> tags;
        const char* model;
        bool asks_server;
    };
    const Case cases[] = {
        {"", std::vector<std::string>{"mistral:7b", "llama3.1:8b"}, "mistral:7b", true},
        {"", std::vector<std::string>{}, "llama3.1", true},
        {"", std::nullopt, "llama3.1", true},  // the server answers 500, not JSON
        {"INSERT INTO ai_provider_configs (id, provider, enabled, default_model) VALUES ('1', 'ollama', 1, NULL)",
         std::vector<std::string>{"phi3"}, "phi3", true},
        {"INSERT INTO ai_provider_configs (id, provider, enabled, default_model) VALUES ('1', 'ollama', 1, '')",
         std::vector<std::string>{"phi3"}, "phi3", true},
        {"INSERT INTO ai_provider_configs (id, provider, enabled, default_model) VALUES ('1', 'ollama', 1, '  ')",
         std::vector<std::string>{"phi3"}, "  ", false},
        {"INSERT INTO ai_provider_configs (id, provider, enabled, default_model) VALUES ('1', 'ollama', 1, 'qwen2')",
         std::vector<std::string>{"phi3"}, "qwen2", false},
    };
    for (const auto& c : cases) {
        ai.fake.reset();
        sql("DELETE FROM ai_provider_configs");
        if (*c.setup) sql(c.setup);
        if (c.tags) {
            ai.fake.script(Route::OllamaTags, fake::reply::ollama_tags(*c.tags));
        } else {
            ai.fake.script(Route::OllamaTags, fake::reply::text("oops", 500));
        }
        EXPECT_EQ(requests_outcome(ai::call_provider_text("lumora.ollama", "Why?", "Be brief.", *pool)), "fake reply");
        EXPECT_EQ(ai.fake.requests(Route::OllamaTags).size(), c.asks_server ? 1u : 0u) << c.model;
        auto sent = ai.fake.requests(Route::OllamaGenerate);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(parse(sent[0].body),
                  (json::Value{{"model", c.model}, {"prompt", "Why?"}, {"stream", false}, {"system", "Be brief."}}));
    }
}

TEST_F(AiRequestsTest, LocalServerAddresses) {
    // Trailing slashes are removed before a path is appended.
    fake::FakeAi::set_setting(*pool, "lumora.ollama", ai.fake.url(Service::Ollama) + "//");
    EXPECT_EQ(requests_outcome(ai::call_provider_text("lumora.ollama", "p", "s", *pool)), "fake reply");
    EXPECT_EQ(ai.fake.requests(Route::OllamaTags).at(0).path, "/api/tags");
    EXPECT_EQ(ai.fake.requests(Route::OllamaGenerate).at(0).path, "/api/generate");

    // LM Studio configured without "/v1": the request goes to the server's root path.
    fake::FakeAi::set_setting(*pool, "lumora.lmstudio", ai.fake.url(Service::LmStudio) + "/");
    EXPECT_EQ(requests_outcome(ai::call_lmstudio_chat("p", "s", *pool)), "fake reply");
    EXPECT_EQ(ai.fake.requests(Route::LmStudioChat).at(0).path, "/chat/completions");
}

TEST_F(AiRequestsTest, MultimodalBodies) {
    const std::vector<ai::MediaPart> two = {{"AAAA", "image/png"}, {"BBBB", "image/jpeg"}};
    struct Case {
        const char* id;
        Route route;
        std::vector<ai::MediaPart> media;
        const char* body;
    };
    const Case cases[] = {
        {"lumora.openai", Route::OpenAiChat, two,
         R"({"model":"gpt-4o","messages":[{"role":"system","content":""},{"role":"user","content":[)"
         R"({"type":"text","text":"Read"},{"type":"image_url","image_url":{"url":"data:image/png;base64,AAAA"}},)"
         R"({"type":"image_url","image_url":{"url":"data:image/jpeg;base64,BBBB"}}]}]})"},
        {"lumora.openai",
         Route::OpenAiChat,
         {},
         R"({"model":"gpt-4o","messages":[{"role":"system","content":""},{"role":"user","content":[)"
         R"({"type":"text","text":"Read"}]}]})"},
        {"lumora.grok",
         Route::XaiChat,
         {},
         R"({"model":"grok-vision-beta","messages":[{"role":"system","content":""},{"role":"user","content":[)"
         R"({"type":"text","text":"Read"}]}]})"},
        {"lumora.openrouter",
         Route::OpenRouterChat,
         {two[0]},
         R"({"model":"anthropic/claude-3.5-sonnet","response_format":{"type":"json_object"},)"
         R"("messages":[{"role":"system","content":""},{"role":"user","content":[{"type":"text","text":"Read"},)"
         R"({"type":"image_url","image_url":{"url":"data:image/png;base64,AAAA"}}]}]})"},
        {"lumora.anthropic", Route::AnthropicMessages, two,
         R"({"model":"claude-3-5-sonnet-20240620","max_tokens":4096,"system":"","messages":[{"role":"user","content":[)"
         R"({"type":"image","source":{"type":"base64","media_type":"image/png","data":"AAAA"}},)"
         R"({"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"BBBB"}},)"
         R"({"type":"text","text":"Read"}]}]})"},
        {"lumora.anthropic",
         Route::AnthropicMessages,
         {},
         R"({"model":"claude-3-5-sonnet-20240620","max_tokens":4096,"system":"","messages":[{"role":"user","content":[)"
         R"({"type":"text","text":"Read"}]}]})"},
        {"lumora.ollama",
         Route::OllamaGenerate,
         {},
         R"({"model":"llava","system":"","prompt":"Read","images":[],"stream":false})"},
        {"lumora.ollama", Route::OllamaGenerate, two,
         R"({"model":"llava","system":"","prompt":"Read","images":["AAAA","BBBB"],"stream":false})"},
        {"lumora.lmstudio", Route::LmStudioChat, two,
         R"({"messages":[{"role":"system","content":""},{"role":"user","content":"Read"}]})"},
    };
    for (const auto& c : cases) {
        ai.fake.reset();
        ai.fake.script(Route::OllamaTags, fake::reply::ollama_tags({}));
        EXPECT_EQ(requests_outcome(ai::call_provider_multimodal(c.id, "Read", "", c.media, *pool)), "fake reply") << c.id;
        auto sent = ai.fake.requests(c.route);
        ASSERT_EQ(sent.size(), 1u) << c.id;
        EXPECT_EQ(parse(sent[0].body), parse(c.body)) << c.id;
    }
}

TEST_F(AiRequestsTest, MultimodalErrorTexts) {
    const std::pair<const char*, Route> cases[] = {
        {"lumora.openai", Route::OpenAiChat},         {"lumora.grok", Route::XaiChat},
        {"lumora.openrouter", Route::OpenRouterChat}, {"lumora.anthropic", Route::AnthropicMessages},
        {"lumora.ollama", Route::OllamaGenerate},
    };
    const char* expected[] = {"OpenAI Vision Error: no", "Grok Vision Error: no", "OpenRouter Vision Error: no",
                              "Anthropic Vision Error: no", "Ollama Vision API Error: no"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ai.fake.reset();
        ai.fake.script(cases[i].second, fake::reply::status(401, "no"));
        EXPECT_EQ(requests_outcome(ai::call_provider_multimodal(cases[i].first, "p", "s", {}, *pool)),
                  std::string("error: Internal error: ") + expected[i]);
    }
}

TEST_F(AiRequestsTest, OllamaVisionModelChoice) {
    struct Case {
        std::vector<std::string> tags;
        const char* model;
    };
    const Case cases[] = {
        {{"mistral", "llava:13b"}, "llava:13b"},
        {{"mistral", "llama3.2-vision", "llava"}, "llama3.2-vision"},
        {{"mistral", "bakllava"}, "bakllava"},
        {{"mistral", "phi3"}, "mistral"},
        {{"LLAVA-caps"}, "LLAVA-caps"},  // only the first entry, not a match
        {{}, "llava"},
    };
    for (const auto& c : cases) {
        ai.fake.reset();
        ai.fake.script(Route::OllamaTags, fake::reply::ollama_tags(c.tags));
        ASSERT_TRUE(ai::call_provider_multimodal("lumora.ollama", "p", "s", {}, *pool).ok());
        EXPECT_EQ(ai.fake.requests(Route::OllamaGenerate).at(0).model, c.model);
    }
    ai.fake.reset();
    ai.fake.script(Route::OllamaTags, fake::reply::text("oops", 500));
    ASSERT_TRUE(ai::call_provider_multimodal("lumora.ollama", "p", "s", {}, *pool).ok());
    EXPECT_EQ(ai.fake.requests(Route::OllamaGenerate).at(0).model, "llava");
}

TEST_F(AiRequestsTest, GeminiChainTriesTheServicesModelsInOrder) {
    auto gemini = std::make_shared<ScriptedGemini>();
    ai.set_gemini(gemini);

    // Every text that is not one of the six other providers takes the chain.
    for (const char* id : {"lumora.gemini", "gemini", "openai", ""}) {
        gemini->asked.clear();
        gemini->candidates = std::vector<std::string>{"m-one", "m-two"};
        gemini->answers = {{"m-two", std::string("answer")}};
        ai.clear_log();
        EXPECT_EQ(requests_outcome(ai::call_provider_text(id, "p", "s", *pool)), "answer") << id;
        EXPECT_EQ(gemini->asked, (std::vector<std::string>{"m-one", "m-two"}));
    }
    EXPECT_EQ(ai.log(), (std::vector<std::string>{
                            "[UniversalAI] Trying Gemini model: m-one",
                            "[UniversalAI] Gemini model m-one failed: Rate limit exceeded. Retry after 30 seconds",
                            "[UniversalAI] Trying Gemini model: m-two",
                            "[UniversalAI] Gemini model m-two succeeded",
                        }));

    // Without candidates the four defaults; the final text holds the last error only.
    gemini->asked.clear();
    gemini->candidates.reset();
    gemini->answers = {{"gemini-3.7-flash", Err{AppError::internal("API Rate Limit (429) hit.")}}};
    EXPECT_EQ(requests_outcome(ai::call_provider_text("lumora.gemini", "p", "s", *pool)),
              "error: Internal error: All Gemini models failed. Last error: Internal error: API Rate Limit (429) hit.. "
              "Please check your API key at https://aistudio.google.com/app/apikey");
    EXPECT_EQ(gemini->asked, (std::vector<std::string>{"gemini-3.5-flash-lite", "gemini-3.5-flash",
                                                       "gemini-flash-latest", "gemini-3.7-flash"}));

    ai.clear_log();
    gemini->candidates = std::vector<std::string>{};  // empty counts as none
    gemini->answers = {{"gemini-flash-latest", std::string("seen")}};
    const std::vector<ai::MediaPart> media = {{"AAAA", "image/png"}};
    EXPECT_EQ(requests_outcome(ai::call_provider_multimodal("lumora.gemini", "p", "s", media, *pool)), "seen");
    EXPECT_EQ(gemini->media_sizes.back(), 1u);
    EXPECT_EQ(ai.log().back(), "[UniversalAI] Gemini multimodal model gemini-flash-latest succeeded");
    gemini->answers.clear();
    EXPECT_EQ(requests_outcome(ai::call_provider_multimodal("x", "p", "s", media, *pool)),
              "error: Internal error: All Gemini multimodal models quota-exhausted. Last error: Rate limit exceeded. "
              "Retry after 30 seconds");
    EXPECT_TRUE(ai.fake.requests().empty());
}

TEST(GeminiModelRankTest, FirstPatternWins) {
    const std::pair<const char*, unsigned> cases[] = {
        {"gemini-3.5-flash-lite", 1}, {"gemini-3.5-flash", 2}, {"gemini-flash-latest", 3},
        {"gemini-3.6-flash", 4},      {"gemini-3.7-flash", 5}, {"gemini-2.0-flash-lite", 6},
        {"gemini-1.5-flash-8b", 7},   {"gemini-exp-flash", 8}, {"gemini-3.5-pro", 9},
        {"gemini-2.0-pro-exp", 10},   {"gemini-1.5-pro", 11},  {"gemini-pro-vision", 12},
        {"text-embedding-004", 13},   {"GEMINI-3.5-FLASH", 2},
    };
    for (const auto& [name, rank] : cases) EXPECT_EQ(ai::gemini_model_rank(name), rank) << name;
}

}  // namespace
}  // namespace lumora
