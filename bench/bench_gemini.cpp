// Gemini media upload of a 500 MB recording to the fake services on loopback, beside a floor
// measured in the same run: the same file sent by a bare libcurl POST that reads it from disk.
// Each reports the process's peak resident memory above its resident size right before the
// upload (the peak is reset first through /proc/self/clear_refs), so the counter
// "peak_rss_MB_above_idle" shows that the upload streams from disk: the target is under 50 MB.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "database/init.hpp"
#include "ratio_reporter.hpp"
#include "services/gemini/service.hpp"
#include "support/fake_services/fake_ai.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace lumora;

constexpr std::uint64_t kFileBytes = 500ull << 20;

// A /proc/self/status value in kB ("VmRSS", "VmHWM").
long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

// Resets the peak resident size to the current one; the resident size now, in kB.
long reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_kb("VmRSS");
}

struct Fixture {
    test::TempDir scratch{"lumora-bench"};
    std::shared_ptr<db::Pool> pool;
    fake::FakeAi ai;
    std::filesystem::path file = scratch.path() / "recording.webm";
    Fixture() {
        auto db = db::init_database(scratch.path() / "Data" / "lumora.sqlite");
        if (!db.ok()) std::abort();
        pool = db->pool;
        (void)ai.store->set("gemini_api_key", "AIza-bench");
        ai.set_timeout(std::chrono::minutes(5));
        // Real bytes on disk (not a sparse file), written in pieces.
        std::ofstream out(file, std::ios::binary);
        const std::string piece(1 << 20, 'x');
        for (std::uint64_t done = 0; done < kFileBytes; done += piece.size()) out.write(piece.data(), piece.size());
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_Gemini_Upload500MB(benchmark::State& state) {
    auto& f = fixture();
    double above = 0;
    for (auto _ : state) {
        const long idle = reset_peak();
        auto uri = gemini::upload_gemini_file(f.pool.get(), f.file, "audio/webm");
        above = static_cast<double>(status_kb("VmHWM") - idle) / 1024.0;
        if (!uri.ok()) {
            state.SkipWithError(uri.error().display().c_str());
            break;
        }
        auto sent = f.ai.fake.requests(fake::Route::GeminiUpload);
        if (sent.empty() || sent.back().body_size != kFileBytes) {
            state.SkipWithError("the fake did not receive the whole file");
            break;
        }
        f.ai.fake.clear_requests();
    }
    state.counters["peak_rss_MB_above_idle"] = above;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_Gemini_Upload500MB)->Iterations(2)->Unit(benchmark::kMillisecond);

std::size_t read_file(char* out, std::size_t size, std::size_t count, void* file) {
    return std::fread(out, size, count, static_cast<std::FILE*>(file));
}
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

void BM_Floor_CurlUpload500MB(benchmark::State& state) {
    auto& f = fixture();
    const std::string url = f.ai.fake.url(fake::Service::Gemini) + "/upload/v1beta/files?uploadType=media";
    double above = 0;
    for (auto _ : state) {
        const long idle = reset_peak();
        std::FILE* in = std::fopen(f.file.c_str(), "rb");
        CURL* h = curl_easy_init();
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: audio/webm");
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, read_file);
        curl_easy_setopt(h, CURLOPT_READDATA, in);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(kFileBytes));
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
        const CURLcode rc = curl_easy_perform(h);
        above = static_cast<double>(status_kb("VmHWM") - idle) / 1024.0;
        curl_slist_free_all(headers);
        curl_easy_cleanup(h);
        std::fclose(in);
        if (rc != CURLE_OK) {
            state.SkipWithError("curl failed");
            break;
        }
        f.ai.fake.clear_requests();
    }
    state.counters["peak_rss_MB_above_idle"] = above;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_Floor_CurlUpload500MB)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return lumora::bench::run_with_ratios(argc, argv, {{"BM_Gemini_Upload500MB", "BM_Floor_CurlUpload500MB"}});
}
