// AI provider layer against the fake services on loopback, each beside a floor measured in the
// same run:
// - 100 sequential text requests to the fake OpenAI through call_provider_text (key lookup in
//   the credential store, JSON body, the shared HTTP client, reply parsing) and through
//   generate_with_fallback (plus the preferred-provider query), against the same 100 requests
//   made by a bare libcurl loop on one reused handle (the lowest cost: one kept connection, no
//   JSON work);
// - time to the first streamed chunk event of an OpenAI-style stream through stream_chat
//   against the time to the first body byte of the same request made with bare libcurl.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "database/init.hpp"
#include "json/writer.hpp"
#include "ratio_reporter.hpp"
#include "services/ai/service.hpp"
#include "support/fake_services/fake_ai.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace lumora;
using Clock = std::chrono::steady_clock;

// Each iteration of the non-streaming benchmarks makes this many requests, so a reported 50 ms
// means 0.5 ms per request.
constexpr int kCalls = 100;
// Stored in the credential store for the provider layer and sent as the bearer token by the
// libcurl floors, so both sides carry the same header value.
constexpr const char* kKey = "sk-bench";

// Members are destroyed in reverse order, so the pool member is released before the temporary
// directory that holds its database file. A failed database set-up aborts the whole run, as no
// benchmark here works without the pool.
struct Fixture {
    test::TempDir scratch{"lumora-bench"};
    std::shared_ptr<db::Pool> pool;
    fake::FakeAi ai;
    Fixture() {
        auto db = db::init_database(scratch.path() / "Data" / "lumora.sqlite");
        if (!db.ok()) std::abort();
        pool = db->pool;
        (void)ai.store->set("lumora.openai", kKey);
        // generate_with_fallback is given no provider name, so this setting is what points it at
        // the fake service.
        fake::FakeAi::set_setting(*pool, "aiProvider", "lumora.openai");
        // The standing answer for plain requests; BM_Ai_CallProviderText_100 compares against this
        // exact text, so change both together.
        ai.fake.always(fake::Route::OpenAiChat, fake::reply::openai_text("A short answer."));
    }
    std::string url() const { return ai.fake.url(fake::Service::OpenAi) + "/v1/chat/completions"; }
};

// Built on the first call and then shared by all benchmarks here. Each one calls it before its
// loop, which keeps the set-up out of the timings.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// The body call_provider_text sends, so the floor moves the same bytes.
std::string text_body() {
    // Nothing checks this text against what the provider sends: if the prompts in
    // BM_Ai_CallProviderText_100 change, change them here too.
    return R"({"messages":[{"content":"Be brief.","role":"system"},{"content":"Why is the sky blue?","role":"user"}],)"
           R"("model":"gpt-4o"})";
}

// libcurl takes any return value other than the full byte count as a write error and fails the
// transfer; without a callback it would print the body to stdout.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

void BM_Ai_CallProviderText_100(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            auto r = ai::call_provider_text("lumora.openai", "Why is the sky blue?", "Be brief.", *f.pool);
            if (!r.ok() || *r != "A short answer.") {
                state.SkipWithError("unexpected answer");
                return;
            }
        }
    }
    // Placed after the loop, so the clean-up is not timed.
    f.ai.fake.clear_requests();
}
BENCHMARK(BM_Ai_CallProviderText_100)->Unit(benchmark::kMillisecond);

void BM_Ai_GenerateWithFallback_100(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            auto r = ai::generate_with_fallback("Why is the sky blue?", "Be brief.", *f.pool);
            if (!r.ok()) {
                state.SkipWithError("unexpected answer");
                return;
            }
        }
    }
    f.ai.fake.clear_requests();
}
BENCHMARK(BM_Ai_GenerateWithFallback_100)->Unit(benchmark::kMillisecond);

void BM_Floor_BareCurl_100(benchmark::State& state) {
    auto& f = fixture();
    const std::string url = f.url();
    const std::string body = text_body();
    // One handle for all requests, because libcurl keeps the open connection in the handle.
    CURL* h = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    // curl_slist_append copies the string, so the temporary may end here.
    headers = curl_slist_append(headers, (std::string("Authorization: Bearer ") + kKey).c_str());
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            curl_easy_setopt(h, CURLOPT_URL, url.c_str());
            // Turns proxies off for every host, so proxy variables in the environment cannot
            // redirect the loopback requests.
            curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
            // Makes the request a POST. libcurl keeps only the pointer, so the body has to outlive
            // every transfer.
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
            if (curl_easy_perform(h) != CURLE_OK) {
                state.SkipWithError("curl failed");
                break;
            }
        }
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    f.ai.fake.clear_requests();
}
BENCHMARK(BM_Floor_BareCurl_100)->Unit(benchmark::kMillisecond);

// Records when the first chunk event arrives.
class FirstEvent final : public EventSink {
public:
    void emit(std::string_view, const std::string&) override {
        std::lock_guard lk(mu_);
        // Later events leave the time alone, so one object serves a single stream. The event name
        // is not looked at.
        if (!at_) at_ = Clock::now();
    }
    std::optional<Clock::time_point> at() const {
        std::lock_guard lk(mu_);
        return at_;
    }

private:
    mutable std::mutex mu_;
    std::optional<Clock::time_point> at_;
};

// Both streaming benchmarks call this before each request, ahead of taking their start time.
void script_stream(Fixture& f) {
    f.ai.fake.script(fake::Route::OpenAiChat, fake::reply::openai_stream({"First words", " and the rest."}));
}

void BM_Ai_StreamFirstChunk(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        script_stream(f);
        FirstEvent first;
        state.ResumeTiming();
        // Taken before the provider is built, so its construction counts towards the time to the
        // first event.
        const auto start = Clock::now();
        ai::OpenAiCompatibleProvider provider("lumora.openai");
        auto r = provider.stream_chat(*f.pool, first, {"Be brief.", {}, "Why is the sky blue?"}, "ai_chat_chunk");
        if (!r.ok() || !first.at()) {
            state.SkipWithError("stream failed");
            break;
        }
        // Only the time up to the first event is reported, although stream_chat has already
        // returned: an event at 300 µs in a 900 µs call gives 300 µs.
        state.SetIterationTime(std::chrono::duration<double>(*first.at() - start).count());
    }
    f.ai.fake.clear_requests();
}
BENCHMARK(BM_Ai_StreamFirstChunk)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_Floor_CurlFirstByte(benchmark::State& state) {
    auto& f = fixture();
    const std::string url = f.url();
    // Differs from text_body only in asking for a stream; its prompts must match those given to
    // stream_chat above.
    const std::string body =
        R"({"messages":[{"content":"Be brief.","role":"system"},{"content":"Why is the sky blue?","role":"user"}],)"
        R"("model":"gpt-4o","stream":true})";
    struct First {
        std::optional<Clock::time_point> at;
    } first;
    // The unary plus turns the lambda into a plain function pointer, which the variadic
    // curl_easy_setopt needs.
    auto on_body = +[](char*, std::size_t size, std::size_t count, void* user) -> std::size_t {
        auto* fb = static_cast<First*>(user);
        if (!fb->at) fb->at = Clock::now();
        return size * count;
    };
    CURL* h = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, (std::string("Authorization: Bearer ") + kKey).c_str());
    for (auto _ : state) {
        state.PauseTiming();
        script_stream(f);
        // Without the reset, the callback would keep the previous iteration's time, which lies
        // before the new start, and the result would be negative.
        first.at.reset();
        state.ResumeTiming();
        const auto start = Clock::now();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &first);
        if (curl_easy_perform(h) != CURLE_OK || !first.at) {
            state.SkipWithError("curl failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(*first.at - start).count());
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    f.ai.fake.clear_requests();
}
BENCHMARK(BM_Floor_CurlFirstByte)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Pairs are matched by name as strings, measured benchmark first and floor second, so renaming
    // a benchmark function means editing this list.
    return lumora::bench::run_with_ratios(argc, argv,
                                          {{"BM_Ai_CallProviderText_100", "BM_Floor_BareCurl_100"},
                                           {"BM_Ai_GenerateWithFallback_100", "BM_Floor_BareCurl_100"},
                                           {"BM_Ai_StreamFirstChunk", "BM_Floor_CurlFirstByte"}});
}
