// A Google Drive upload of a 1 MB note through the dispatcher (execute_integration) to the fake
// outside services on loopback, beside its floor measured in the same run: a bare libcurl POST
// of the same multipart bytes with the same headers to the same fake, on a fresh handle each
// time as the command uses a fresh client. A Slack post (a short note) is measured beside it,
// with its own bare POST. The target: the upload within 1.5x its floor.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <optional>
#include <string>

#include "json/codec.hpp"
#include "json/writer.hpp"
#include "ratio_reporter.hpp"
#include "services/integrations/service.hpp"
#include "support/command_harness.hpp"
#include "support/fake_services/fake_services.hpp"

namespace {

using namespace lumora;

constexpr std::size_t kNoteBytes = 1'000'000;
constexpr const char* kToken = "ya29.bench-token";

// Meeting notes of `bytes` bytes: a heading, then bullet lines of plain text.
std::string markdown_note(std::size_t bytes) {
    std::string note = "# Weekly planning\n\n";
    for (int i = 0; note.size() < bytes; ++i)
        note += "- Item " + std::to_string(i) + ": the team agreed to review the roadmap and follow up.\n";
    note.resize(bytes);
    return note;
}

struct Fixture {
    fake::FakeServices fake;
    test::CommandHarness h;
    integrations::ScopedConfig config{integrations::Config::from_variables(fake.env())};
    std::string note = markdown_note(kNoteBytes);
    std::string drive_args;
    std::string slack_args;
    std::string hook = fake.url(fake::Service::Slack) + "/T0/B0/bench";
    Fixture() {
        const json::Value drive{{"input",
                                 {{"plugin_id", "lumora.google-drive"},
                                  {"action", "export"},
                                  {"payload", {{"title", "Bench note"}, {"content", note}}},
                                  {"auth_token", kToken}}}};
        drive_args = json::to_compact(drive);
        const json::Value slack{{"input",
                                 {{"plugin_id", "lumora.slack"},
                                  {"action", "export"},
                                  {"payload", {{"title", "Standup"}, {"summary", "Three decisions, two actions."}}},
                                  {"auth_token", hook}}}};
        slack_args = json::to_compact(slack);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// One POST on a fresh handle; false on a transport failure or a status outside 2xx.
bool bare_post(const std::string& url, const std::string& body, const std::vector<std::string>& header_lines) {
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const auto& line : header_lines) headers = curl_slist_append(headers, line.c_str());
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    return rc == CURLE_OK && status / 100 == 2;
}

void BM_Integrations_DriveUpload1MB(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto a = f.h.invoke("execute_integration", f.drive_args);
        if (!a.ok) {
            state.SkipWithError(a.json.c_str());
            break;
        }
        f.fake.clear_requests();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kNoteBytes));
}
BENCHMARK(BM_Integrations_DriveUpload1MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Floor_CurlDriveUpload1MB(benchmark::State& state) {
    auto& f = fixture();
    const std::string url = f.fake.url(fake::Service::Drive) + "/upload/drive/v3/files?uploadType=multipart";
    const std::string body = integrations::drive_upload_body("Bench_note.md", f.note);
    const std::vector<std::string> headers = {
        std::string("Authorization: Bearer ") + kToken,
        "Content-Type: multipart/related; boundary=" + std::string(integrations::kDriveBoundary)};
    for (auto _ : state) {
        if (!bare_post(url, body, headers)) {
            state.SkipWithError("curl failed");
            break;
        }
        f.fake.clear_requests();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kNoteBytes));
}
BENCHMARK(BM_Floor_CurlDriveUpload1MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Integrations_SlackPost(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto a = f.h.invoke("execute_integration", f.slack_args);
        if (!a.ok) {
            state.SkipWithError(a.json.c_str());
            break;
        }
        f.fake.clear_requests();
    }
}
BENCHMARK(BM_Integrations_SlackPost)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_Floor_CurlSlackPost(benchmark::State& state) {
    auto& f = fixture();
    const std::string body = integrations::slack_message_body("Standup", "Three decisions, two actions.");
    for (auto _ : state) {
        if (!bare_post(f.hook, body, {"Content-Type: application/json"})) {
            state.SkipWithError("curl failed");
            break;
        }
        f.fake.clear_requests();
    }
}
BENCHMARK(BM_Floor_CurlSlackPost)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    return lumora::bench::run_with_ratios(argc, argv,
                                          {{"BM_Integrations_DriveUpload1MB", "BM_Floor_CurlDriveUpload1MB"},
                                           {"BM_Integrations_SlackPost", "BM_Floor_CurlSlackPost"}});
}
