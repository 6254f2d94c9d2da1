// What the AI layer takes from the world around it, in one replaceable object: the
// environment (key variables and the LUMORA_<SERVICE>_BASE_URL overrides of
// core/endpoints.hpp), the credential store, the HTTP client, the Gemini media service, the
// per-request time-out, the waits between retries, the monotonic clock of long waits and the
// diagnostic log. The Gemini media service (src/services/gemini) reads the same runtime.
// Every call of the layer takes the runtime in force when it starts and keeps it to its end.
//
// The program runs on the defaults: the process environment, keyring::store(), the shared
// HTTP client, the Gemini media service, 300 s and 32 MiB per answer (5 s when interactive),
// real waits on the steady clock, diagnostics on standard error (one write per line, so lines
// of parallel calls never mix).
//
// Tests point every provider at the fake outside services without touching the process
// environment (tests/support/fake_services/fake_ai.hpp does all of this in one object):
//
//   fake::FakeServices fake;
//   auto rt = std::make_shared<ai::Runtime>();
//   rt->env = std::make_shared<ai::MapEnvironment>(fake.env());   // cloud base addresses
//   auto store = std::make_shared<keyring::MemoryStore>();
//   rt->store = store;                                             // keys: store->set(...)
//   rt->request_timeout = 2s;                                      // a hung fake ends soon
//   rt->sleep = [](std::chrono::milliseconds) {};                  // no real 3 s waits
//   rt->clock = [] { return fake_now; };                           // time of the long waits
//   rt->log = [&](std::string_view line) { lines.emplace_back(line); };
//   ai::ScopedRuntime scope(rt);                                   // restored when it goes
//   // Ollama and LM Studio are reached through their address settings, as users set them:
//   //   settings "lumora.ollama" = fake.url(fake::Service::Ollama)           (text, vision)
//   //   settings "lumora.ollama_api_key" = the same                          (streaming)
//   //   settings "lumora.lmstudio" = fake.url(fake::Service::LmStudio) + "/v1"
//
// Threads: runtime() and set_runtime() may be called from any thread; a Runtime is
// immutable once installed.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/endpoints.hpp"
#include "core/error.hpp"
#include "core/result.hpp"
#include "platform/http/client.hpp"
#include "platform/keyring/credential_store.hpp"
#include "services/ai/types.hpp"

namespace lumora::ai {

// Environment variables, as raw bytes (the layer checks UTF-8 itself).
class Environment {
public:
    virtual ~Environment() = default;
    virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// getenv. The program never changes its environment after start-up.
class ProcessEnvironment final : public Environment {
public:
    std::optional<std::string> get(std::string_view name) const override;
};

class MapEnvironment final : public Environment {
public:
    MapEnvironment() = default;
    explicit MapEnvironment(std::map<std::string, std::string> vars);
    std::optional<std::string> get(std::string_view name) const override;

    MapEnvironment& set(std::string name, std::string value);

private:
    std::map<std::string, std::string, std::less<>> vars_;
};

// The Gemini requests of the text and multimodal clients, made by the Gemini media service:
// the model candidates in the order to try them, and one cached generation per model. Each
// returns its own errors (their display texts end up in the clients' final errors); none of
// them may hold a key.
class GeminiService {
public:
    virtual ~GeminiService() = default;
    virtual AppResult<std::vector<std::string>> list_model_candidates(db::Pool& pool) = 0;
    virtual AppResult<std::string> generate_cached(std::string_view prompt, std::string_view system_prompt,
                                                   std::string_view model, db::Pool& pool) = 0;
    virtual AppResult<std::string> generate_multimodal_cached(std::string_view prompt, std::string_view system_prompt,
                                                              std::span<const MediaPart> media, std::string_view model,
                                                              db::Pool& pool) = 0;
};

// The service of a program without Gemini media requests: no candidates, and every
// generation fails with Internal "Gemini generation is not available".
std::shared_ptr<GeminiService> make_unavailable_gemini();
// The Gemini media service (src/services/gemini): model candidates and cached generation.
std::shared_ptr<GeminiService> make_gemini_media_service();

inline constexpr std::size_t kMaxAnswerBytes = 32u << 20;  // 32 MiB

struct Runtime {
    std::shared_ptr<const Environment> env;           // null: the process environment
    std::shared_ptr<keyring::CredentialStore> store;  // null: keyring::store()
    std::shared_ptr<http::Client> http;               // null: http::shared_client()
    std::shared_ptr<GeminiService> gemini;            // null: make_gemini_media_service()
    std::chrono::milliseconds request_timeout{300'000};
    // An answer larger than this fails its request ("the response body is larger than {n}
    // bytes"), so the fallback chain goes on; the largest answer a feature asks for is far
    // smaller.
    std::size_t max_answer_bytes = kMaxAnswerBytes;
    // The whole exchange of a request someone waits for at the screen (the search palette's
    // embedding of its query): one attempt, then the feature answers without it.
    std::chrono::milliseconds interactive_timeout{5'000};
    std::chrono::milliseconds stream_retry_wait{3'000};
    std::function<void(std::chrono::milliseconds)> sleep;  // null: sleeps the calling thread
    std::function<std::chrono::steady_clock::time_point()> clock;  // null: std::chrono::steady_clock
    std::function<void(std::string_view line)> log;        // null: standard error

    std::optional<std::string> variable(std::string_view name) const;
    // The service's base address: its LUMORA_<SERVICE>_BASE_URL from `env`, else the default.
    std::string base_url(endpoints::Service service) const;
    keyring::CredentialStore& credentials() const;
    http::Client& client() const;
    GeminiService& gemini_service() const;
    // Options of one AI request: the total time-out, no redirect, answers up to
    // max_answer_bytes (streamed ones too).
    http::Options request_options() const;
    void wait(std::chrono::milliseconds duration) const;
    std::chrono::steady_clock::time_point now() const;
    // One diagnostic line (without its line feed).
    void write_log(std::string_view line) const;
};

// The runtime in force (the defaults unless a test replaced them).
std::shared_ptr<const Runtime> runtime();
// Replaces the runtime; null goes back to the defaults.
void set_runtime(std::shared_ptr<const Runtime> replacement);

// Installs a runtime for a scope and puts the previous one back.
class ScopedRuntime {
public:
    explicit ScopedRuntime(std::shared_ptr<const Runtime> replacement);
    ~ScopedRuntime();
    ScopedRuntime(const ScopedRuntime&) = delete;
    ScopedRuntime& operator=(const ScopedRuntime&) = delete;

private:
    std::shared_ptr<const Runtime> previous_;
};

}  // namespace lumora::ai
