/*
 * Supplies what the AI layer takes from its surroundings: environment, key store, HTTP client,
 * Gemini service, time and log. Each Runtime accessor uses the member set on the object and
 * otherwise a process-wide default, so a replacement can cover just some of them. One current
 * Runtime is shared by the process under a mutex; callers take a shared pointer to it through
 * runtime() and keep it for the length of their work.
 */
#include "services/ai/runtime.hpp"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <thread>

namespace lumora::ai {

std::optional<std::string> ProcessEnvironment::get(std::string_view name) const {
    // getenv needs a terminated string, which a view does not promise, hence the copy. A variable
    // set to "" gives an empty string, not nullopt; the key lookup depends on that difference.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

MapEnvironment::MapEnvironment(std::map<std::string, std::string> vars) {
    for (auto& [k, v] : vars) vars_.emplace(k, std::move(v));
}

std::optional<std::string> MapEnvironment::get(std::string_view name) const {
    // Searching by string_view without building a string requires a map with a transparent
    // comparator.
    auto it = vars_.find(name);
    if (it == vars_.end()) return std::nullopt;
    return it->second;
}

// Overwrites an existing name and returns the object so that calls can be chained.
MapEnvironment& MapEnvironment::set(std::string name, std::string value) {
    vars_.insert_or_assign(std::move(name), std::move(value));
    return *this;
}

namespace {

// Stands in where no Gemini service exists. As listing fails too, try_gemini_models goes through
// its default models and ends with this same error.
class UnavailableGemini final : public GeminiService {
public:
    AppResult<std::vector<std::string>> list_model_candidates(db::Pool&) override { return Err{unavailable()}; }
    AppResult<std::string> generate_cached(std::string_view, std::string_view, std::string_view, db::Pool&) override {
        return Err{unavailable()};
    }
    AppResult<std::string> generate_multimodal_cached(std::string_view, std::string_view, std::span<const MediaPart>,
                                                      std::string_view, db::Pool&) override {
        return Err{unavailable()};
    }

private:
    static AppError unavailable() { return AppError::internal("Gemini generation is not available"); }
};

void write_stderr(std::string_view line) {
    std::string out;
    out.reserve(line.size() + 1);
    out.append(line);
    out.push_back('\n');
    // One write per line: lines of parallel calls never interleave inside a line.
    std::size_t done = 0;
    // write may accept only part of the buffer, so the loop continues from `done`. On an error the
    // rest of the line is dropped.
    while (done < out.size()) {
        const ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Guards g_runtime; read or replace the pointer only while holding it.
std::mutex g_mu;
std::shared_ptr<const Runtime> g_runtime;

}  // namespace

std::shared_ptr<GeminiService> make_unavailable_gemini() { return std::make_shared<UnavailableGemini>(); }

std::optional<std::string> Runtime::variable(std::string_view name) const {
    // A set environment replaces the process one completely: a name it lacks is unset, with no
    // second look in the process.
    if (env) return env->get(name);
    return ProcessEnvironment().get(name);
}

std::string Runtime::base_url(endpoints::Service service) const {
    const auto value = variable(endpoints::endpoint(service).variable);
    return endpoints::base_url(service, value ? std::optional<std::string_view>(*value) : std::nullopt);
}

keyring::CredentialStore& Runtime::credentials() const { return store ? *store : *keyring::store(); }

http::Client& Runtime::client() const { return http ? *http : http::shared_client(); }

GeminiService& Runtime::gemini_service() const {
    // Created once, on the first call, with thread-safe initialization, and shared by all Runtime
    // objects that have no service of their own.
    static const std::shared_ptr<GeminiService> media = make_gemini_media_service();
    return gemini ? *gemini : *media;
}

http::Options Runtime::request_options() const {
    http::Options o;
    o.timeout = request_timeout;
    o.max_redirects = 0;
    o.max_body_bytes = max_answer_bytes;
    return o;
}

void Runtime::wait(std::chrono::milliseconds duration) const {
    // A set hook replaces the real pause, so the thread need not block.
    if (sleep) {
        sleep(duration);
        return;
    }
    std::this_thread::sleep_for(duration);
}

std::chrono::steady_clock::time_point Runtime::now() const {
    return clock ? clock() : std::chrono::steady_clock::now();
}

void Runtime::write_log(std::string_view line) const {
    if (log) {
        log(line);
        return;
    }
    write_stderr(line);
}

std::shared_ptr<const Runtime> runtime() {
    std::lock_guard lk(g_mu);
    // Creation happens under the lock, so simultaneous first callers get the same object.
    if (!g_runtime) g_runtime = std::make_shared<const Runtime>();
    return g_runtime;
}

// Callers holding the former runtime keep it alive. If nobody does, it is destroyed here under the
// lock, so its destruction must not call runtime(). After a null replacement the next runtime()
// builds a default one.
void set_runtime(std::shared_ptr<const Runtime> replacement) {
    std::lock_guard lk(g_mu);
    g_runtime = std::move(replacement);
}

// The current runtime is saved before it is replaced. The change is seen by all threads, and
// nested scopes must end in reverse order to restore the right one.
ScopedRuntime::ScopedRuntime(std::shared_ptr<const Runtime> replacement) : previous_(runtime()) {
    set_runtime(std::move(replacement));
}

ScopedRuntime::~ScopedRuntime() { set_runtime(std::move(previous_)); }

}  // namespace lumora::ai
