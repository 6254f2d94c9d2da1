// The AI layer (src/services/ai) pointed at the fake outside services for one test: the fake
// on a loopback port, the cloud providers' base addresses from its environment overrides (an
// in-memory environment; the process's own is never touched), keys in an in-memory credential
// store, diagnostics and the retry waits recorded instead of written or slept. The layer's
// clock stands still but for those waits: each recorded wait moves it on by its length.
//
//   test::TempDir dir;
//   auto pool = test::migrated_pool(dir.path());
//   fake::FakeAi ai;                                        // installed until it goes away
//   ai.store->set("lumora.openai", "sk-test");               // lookup A's account for OpenAI
//   ai.env->set("GEMINI_API_KEY", "AIza-test");              // a key variable (before the call)
//   ai.use_local_servers(*pool);                             // Ollama and LM Studio → the fake
//   ai.fake.script(fake::Route::OpenAiChat, fake::reply::openai_text("Hello"));
//
//   auto reply = ai::generate_with_fallback("Question", "System", *pool);
//   EXPECT_EQ(ai.log(), (std::vector<std::string>{"[UniversalAI] Active provider: lumora.openai", ...}));
//
//   auto provider = ai::resolve_ai_provider(*pool);
//   auto answer = (*provider)->stream_chat(*pool, ai.events, {"", {}, "Hi"}, "ai_chat_chunk");
//   ai.events.payloads("ai_chat_chunk");                     // the chunk events in order
//
// The request time-out is 5 s unless set_timeout() changes it; the Gemini media service is the
// program's own (src/services/gemini, talking to the fake) unless set_gemini() gives another.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/event_sink.hpp"
#include "database/pool.hpp"
#include "platform/keyring/credential_store.hpp"
#include "services/ai/runtime.hpp"
#include "support/fake_services/fake_services.hpp"

namespace lumora::fake {

// Events as the front end would receive them, in emission order.
class RecordedEvents final : public EventSink {
public:
    void emit(std::string_view name, const std::string& payload_json) override;
    std::vector<std::pair<std::string, std::string>> all() const;
    std::vector<std::string> payloads(std::string_view name) const;

private:
    mutable std::mutex mu_;
    std::vector<std::pair<std::string, std::string>> events_;
};

class FakeAi {
public:
    FakeAi();
    ~FakeAi();
    FakeAi(const FakeAi&) = delete;
    FakeAi& operator=(const FakeAi&) = delete;

    FakeServices fake;
    std::shared_ptr<keyring::MemoryStore> store = std::make_shared<keyring::MemoryStore>();
    std::shared_ptr<ai::MapEnvironment> env;  // the fake's LUMORA_<SERVICE>_BASE_URL; add variables with set()
    RecordedEvents events;

    // The diagnostic lines written so far, and forgets them.
    std::vector<std::string> log() const;
    void clear_log();
    // The waits the layer asked for (retries, polling), in order.
    std::vector<std::chrono::milliseconds> waits() const;

    void set_timeout(std::chrono::milliseconds timeout);
    void set_max_answer_bytes(std::size_t bytes);
    void set_interactive_timeout(std::chrono::milliseconds timeout);
    void set_gemini(std::shared_ptr<ai::GeminiService> gemini);

    // Settings rows that point Ollama and LM Studio at the fake: "lumora.ollama" (one-shot
    // requests), "lumora.ollama_api_key" (streaming) and "lumora.lmstudio" (with "/v1").
    void use_local_servers(db::Pool& pool);
    // One settings row; throws std::runtime_error when it cannot be written.
    static void set_setting(db::Pool& pool, std::string_view key, std::string_view value);

private:
    void install();

    struct Shared {
        std::mutex mu;
        std::vector<std::string> log;
        std::vector<std::chrono::milliseconds> waits;
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        std::chrono::milliseconds elapsed{0};
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::chrono::milliseconds timeout_{5000};
    std::size_t max_answer_bytes_ = ai::kMaxAnswerBytes;
    std::chrono::milliseconds interactive_timeout_{5000};
    std::shared_ptr<ai::GeminiService> gemini_;
    std::shared_ptr<const ai::Runtime> previous_;
};

}  // namespace lumora::fake
