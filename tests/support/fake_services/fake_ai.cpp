/*
 * Builds an AI runtime from in-memory parts and keeps it installed for the lifetime of a FakeAi.
 * install() assembles a new runtime from the current members; the setters change one member and
 * call it again. Sleeps, clock and log lines go to one shared record that outlasts those
 * reinstalls, so recorded waits and elapsed time carry over.
 */
#include "support/fake_services/fake_ai.hpp"

#include <stdexcept>

#include "services/settings/store.hpp"

namespace lumora::fake {

void RecordedEvents::emit(std::string_view name, const std::string& payload_json) {
    std::lock_guard lk(mu_);
    events_.emplace_back(std::string(name), payload_json);
}

std::vector<std::pair<std::string, std::string>> RecordedEvents::all() const {
    std::lock_guard lk(mu_);
    return events_;
}

std::vector<std::string> RecordedEvents::payloads(std::string_view name) const {
    std::lock_guard lk(mu_);
    std::vector<std::string> out;
    for (const auto& [n, p] : events_)
        if (n == name) out.push_back(p);
    return out;
}

// previous_ is read in the initializer list, before install() replaces the runtime, so the
// destructor can put it back. env can use fake.env() because fake is declared, and so built,
// earlier.
FakeAi::FakeAi() : env(std::make_shared<ai::MapEnvironment>(fake.env())), previous_(ai::runtime()) { install(); }

FakeAi::~FakeAi() { ai::set_runtime(previous_); }

void FakeAi::install() {
    auto rt = std::make_shared<ai::Runtime>();
    rt->env = env;
    rt->store = store;
    rt->gemini = gemini_;
    rt->request_timeout = timeout_;
    rt->max_answer_bytes = max_answer_bytes_;
    rt->interactive_timeout = interactive_timeout_;
    // The callbacks hold the record itself and not `this`, so a runtime still in use after the
    // FakeAi is gone writes to live memory.
    auto shared = shared_;
    // Returns without sleeping: after waits of 500 ms and 1000 ms the clock below reads start +
    // 1500 ms.
    rt->sleep = [shared](std::chrono::milliseconds d) {
        std::lock_guard lk(shared->mu);
        shared->waits.push_back(d);
        shared->elapsed += d;
    };
    rt->clock = [shared] {
        std::lock_guard lk(shared->mu);
        return shared->start + shared->elapsed;
    };
    rt->log = [shared](std::string_view line) {
        std::lock_guard lk(shared->mu);
        shared->log.emplace_back(line);
    };
    ai::set_runtime(std::move(rt));
}

std::vector<std::string> FakeAi::log() const {
    std::lock_guard lk(shared_->mu);
    return shared_->log;
}

void FakeAi::clear_log() {
    std::lock_guard lk(shared_->mu);
    shared_->log.clear();
}

std::vector<std::chrono::milliseconds> FakeAi::waits() const {
    std::lock_guard lk(shared_->mu);
    return shared_->waits;
}

// The installed runtime is replaced, not changed, so a caller that already holds the old one keeps
// the old time-out.
void FakeAi::set_timeout(std::chrono::milliseconds timeout) {
    timeout_ = timeout;
    install();
}

void FakeAi::set_max_answer_bytes(std::size_t bytes) {
    max_answer_bytes_ = bytes;
    install();
}

void FakeAi::set_interactive_timeout(std::chrono::milliseconds timeout) {
    interactive_timeout_ = timeout;
    install();
}

void FakeAi::set_gemini(std::shared_ptr<ai::GeminiService> gemini) {
    gemini_ = std::move(gemini);
    install();
}

void FakeAi::use_local_servers(db::Pool& pool) {
    set_setting(pool, "lumora.ollama", fake.url(Service::Ollama));
    set_setting(pool, "lumora.ollama_api_key", fake.url(Service::Ollama));
    set_setting(pool, "lumora.lmstudio", fake.url(Service::LmStudio) + "/v1");
}

void FakeAi::set_setting(db::Pool& pool, std::string_view key, std::string_view value) {
    auto conn = pool.acquire();
    if (!conn.ok()) throw std::runtime_error("set_setting: " + conn.error().display());
    if (auto w = settings::write_setting(**conn, key, value); !w.ok())
        throw std::runtime_error("set_setting: " + w.error().display());
}

}  // namespace lumora::fake
