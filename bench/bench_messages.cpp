// Reading a 50 MB CHUNK_READY envelope (Base64 media in its payload), as the extension sends
// it: our envelope reader plus the payload reader against nlohmann's parse of the same text,
// with a plain copy of the media text as the floor below both. Peak heap is counted by the
// replaced operator new of this program (bytes held beyond those held before the read; the
// input text itself is not counted), since ru_maxrss only ever grows within one process.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "json/codec.hpp"
#include "ratio_reporter.hpp"
#include "types/records/extension.hpp"

namespace {

std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void note_alloc(void* p) {
    const auto n = static_cast<std::int64_t>(malloc_usable_size(p));
    const std::int64_t now = g_live.fetch_add(n, std::memory_order_relaxed) + n;
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {}
}

void note_free(void* p) {
    if (p) g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

// Heap bytes held at the high point since the last reset, beyond what was held at the reset.
struct PeakScope {
    std::int64_t base = g_live.load();
    PeakScope() { g_peak.store(base); }
    double megabytes() const { return static_cast<double>(g_peak.load() - base) / (1024.0 * 1024.0); }
};

constexpr std::size_t kMediaChars = 50u * 1024 * 1024;

const std::string& envelope() {
    static const std::string text = [] {
        static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::mt19937_64 rng(7);
        std::string media(kMediaChars, 'A');
        for (std::size_t i = 0; i < media.size(); i += 8) {
            std::uint64_t r = rng();
            for (std::size_t k = 0; k < 8 && i + k < media.size(); ++k, r >>= 6) media[i + k] = kAlphabet[r & 63];
        }
        return R"({"version":"1.0","type":"CHUNK_READY","payload":{"chunkIndex":12,"mimeType":"video/webm;codecs=vp9,opus",)"
               R"("dataBase64":")" +
               media +
               R"(","byteLength":39321600,"isTranscriptChunk":false},)"
               R"("timestamp":1718000000000,"sessionId":"5b0e2f9c-3f1e-4f7e-9a53-2d4c8b7a1e60"})";
    }();
    return text;
}

void BM_ChunkEnvelope_Ours(benchmark::State& state) {
    const std::string& text = envelope();
    double peak = 0;
    for (auto _ : state) {
        PeakScope scope;
        auto message = lumora::records::deserialize_native_message(text);
        if (!message.ok()) state.SkipWithError(message.error().c_str());
        auto chunk = lumora::records::parse_chunk_ready_payload(std::move(message->payload));
        if (!chunk.ok() || chunk->dataBase64.size() != kMediaChars) state.SkipWithError("payload not read");
        benchmark::DoNotOptimize(chunk);
        peak = scope.megabytes();
    }
    state.counters["peak_heap_MB"] = peak;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ChunkEnvelope_Nlohmann(benchmark::State& state) {
    const std::string& text = envelope();
    double peak = 0;
    for (auto _ : state) {
        PeakScope scope;
        auto v = lumora::json::Value::parse(text);
        benchmark::DoNotOptimize(v);
        peak = scope.megabytes();
    }
    state.counters["peak_heap_MB"] = peak;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The least any reader has to do: one copy of the media text out of the message.
void BM_ChunkEnvelope_CopyFloor(benchmark::State& state) {
    const std::string& text = envelope();
    const std::size_t at = text.find("\"dataBase64\":\"") + 14;
    double peak = 0;
    for (auto _ : state) {
        PeakScope scope;
        std::string media;
        media.assign(text.data() + at, kMediaChars);
        benchmark::DoNotOptimize(media);
        peak = scope.megabytes();
    }
    state.counters["peak_heap_MB"] = peak;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_ChunkEnvelope_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkEnvelope_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkEnvelope_CopyFloor)->Unit(benchmark::kMillisecond);

}  // namespace

// Counting allocator for the whole program. (GCC takes the free() inside a replaced operator
// delete, once inlined, for a mismatched deallocation.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    note_alloc(p);
    return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    void* p = std::malloc(n ? n : 1);
    if (p) note_alloc(p);
    return p;
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(std::size_t n, std::align_val_t a) {
    void* p = std::aligned_alloc(static_cast<std::size_t>(a),
                                 (n + static_cast<std::size_t>(a) - 1) & ~(static_cast<std::size_t>(a) - 1));
    if (!p) throw std::bad_alloc();
    note_alloc(p);
    return p;
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept {
    note_free(p);
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { operator delete(p); }

int main(int argc, char** argv) {
    return lumora::bench::run_with_ratios(argc, argv,
                                          {{"BM_ChunkEnvelope_Ours", "BM_ChunkEnvelope_Nlohmann"},
                                           {"BM_ChunkEnvelope_Ours", "BM_ChunkEnvelope_CopyFloor"}});
}
