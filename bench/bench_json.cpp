// Reading and writing a 1 MB JSON document: our strict reader and compact writer against
// nlohmann's own parse and dump of the same text.
#include <benchmark/benchmark.h>

#include <random>

#include "json/codec.hpp"
#include "ratio_reporter.hpp"

namespace {

using lumora::json::Value;

// Built on the first call and then shared. The benchmarks call it before their timed loops, so
// building it is not measured. The fixed seed gives the same text on every run.
const std::string& document() {
    static const std::string doc = [] {
        std::mt19937_64 rng(42);
        Value items = Value::array();
        std::string text;
        // The length is checked against text, which is refreshed only once per 256 items, because
        // dumping after each item would make the cost quadratic. The document therefore ends on a
        // multiple of 256 items, at the first such size of at least 1,000,000 bytes.
        while (text.size() < 1'000'000) {
            Value item = Value::object();
            item["id"] = "lecture-" + std::to_string(rng());
            // Quotes, a backslash and a newline force escapes, and the two-byte é exercises UTF-8
            // handling.
            item["title"] = "Lecture \"" + std::to_string(rng() % 1000) + "\" on caf\xc3\xa9 \\ topics\n";
            item["durationMs"] = rng() % 10'000'000;
            // Dividing by 7 mostly gives long fractions, such as 1 / 7 = 0.14285714285714285,
            // which cost more to read and write than short ones.
            item["score"] = static_cast<double>(rng() % 100000) / 7.0;
            // Cast to signed before negating: on the unsigned value the minus would wrap to a huge
            // positive number.
            item["offset"] = -static_cast<std::int64_t>(rng() % 1000);
            item["isFavorite"] = (rng() & 1) == 1;
            item["tags"] = Value::array({"math", "week " + std::to_string(rng() % 14), nullptr});
            item["meta"] = Value::object({{"course", "CS" + std::to_string(rng() % 500)}, {"pages", rng() % 90}});
            items.push_back(std::move(item));
            if (items.size() % 256 == 0) text = items.dump();
        }
        return items.dump();
    }();
    return doc;
}

void BM_ReadOurs(benchmark::State& state) {
    const auto& doc = document();
    for (auto _ : state) {
        // The parsed value is destroyed at the end of each iteration, so the time includes freeing
        // the tree, here and in the nlohmann loop alike.
        auto v = lumora::json::parse(doc);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_ReadNlohmann(benchmark::State& state) {
    const auto& doc = document();
    for (auto _ : state) {
        auto v = Value::parse(doc);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_WriteOurs(benchmark::State& state) {
    // Parsed before the loop, so only writing is timed. Both writers start from the same kind of
    // value, built by the same parser.
    const Value v = Value::parse(document());
    for (auto _ : state) {
        auto s = lumora::json::to_compact(v);
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}

void BM_WriteNlohmann(benchmark::State& state) {
    const Value v = Value::parse(document());
    for (auto _ : state) {
        auto s = v.dump();
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}

BENCHMARK(BM_ReadOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteNlohmann)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return lumora::bench::run_with_ratios(argc, argv,
                                          {{"BM_ReadOurs", "BM_ReadNlohmann"}, {"BM_WriteOurs", "BM_WriteNlohmann"}});
}
