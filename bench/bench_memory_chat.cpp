// The memory chat's semantic step: every stored transcript chunk read, its vector parsed and
// scored against the question's vector, the five best kept. 20,000 chunks of 768 floats in
// the embedding writer's text form (gemini::f32_vector_json), on one pooled connection.
// Floor in the same run: the same SELECT stepped by hand, each vector cut at its commas and
// parsed with std::from_chars, the same float cosine in a plain loop, the five best kept.
//
// Run: build/bench_memory_chat
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dispatch_fixture.hpp"
#include "ratio_reporter.hpp"
#include "services/chat/memory.hpp"
#include "services/gemini/service.hpp"

namespace {

using namespace lumora;
using bench::die;

constexpr int kChunks = 20'000;
constexpr int kDims = 768;

// Draws from the caller's generator and advances it, so successive calls give different vectors.
std::vector<float> random_vector(std::mt19937_64& rng) {
    std::normal_distribution<float> d(0.0f, 1.0f);
    std::vector<float> v(kDims);
    for (auto& x : v) x = d(rng);
    return v;
}

struct Store : bench::DispatchFixture {
    std::vector<float> query;
    Store() {
        // The fixed seed gives the same question and chunks in every run. The question is drawn
        // first, so changing the number of chunks leaves it as it is.
        std::mt19937_64 rng(11);
        query = random_vector(rng);
        auto conn = pool->acquire();
        if (!conn.ok()) die(conn.error().display());
        // One transaction around all the inserts; otherwise each of the 20,000 rows would be
        // committed on its own.
        if (auto r = (*conn)->exec("BEGIN"); !r.ok()) die(r.error().display());
        for (int i = 0; i < kChunks; ++i) {
            auto st = (*conn)->prepare(
                "INSERT INTO vector_chunks (id, lecture_id, chunk_text, embedding_json) VALUES (?, ?, ?, ?)");
            // The chunks are spread over 200 lecture ids, 100 to each: chunks 0, 200, 400 and so
            // on belong to L0.
            st.bind(1, "c" + std::to_string(i))
                .bind(2, "L" + std::to_string(i % 200))
                .bind(3, "chunk text number " + std::to_string(i) + " of a transcript, about one sentence long")
                .bind(4, gemini::f32_vector_json(random_vector(rng)));
            if (auto r = st.execute(); !r.ok()) die(r.error().display());
        }
        if (auto r = (*conn)->exec("COMMIT"); !r.ok()) die(r.error().display());
    }
};

// Filled by whichever benchmark runs first, before its timed loop, then reused by the other, so
// both score the same rows.
Store& store() {
    static Store s;
    return s;
}

void BM_SemanticMatches(benchmark::State& state) {
    auto& s = store();
    for (auto _ : state) {
        auto matches = chat::semantic_matches(*s.pool, s.query);
        // The store holds far more than five chunks, so any other count means the search did not
        // do the full work.
        if (!matches.ok() || matches->size() != 5) die("semantic_matches failed");
        benchmark::DoNotOptimize(matches->front().score);
    }
}
BENCHMARK(BM_SemanticMatches)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SemanticMatchesFloor(benchmark::State& state) {
    auto& s = store();
    // Reused for every chunk: clear() keeps the capacity, so parsing a row of 768 floats allocates
    // nothing.
    std::vector<float> row;
    row.reserve(kDims);
    for (auto _ : state) {
        auto conn = s.pool->acquire();
        if (!conn.ok()) die(conn.error().display());
        auto st = (*conn)->prepare("SELECT chunk_text, embedding_json FROM vector_chunks");
        sqlite3_stmt* h = st.handle();
        std::vector<std::pair<float, std::string>> best;
        while (sqlite3_step(h) == SQLITE_ROW) {
            // The text pointer stays valid until the next step, and the byte count is asked for
            // after the text so that it refers to the same UTF-8 form.
            const char* p = reinterpret_cast<const char*>(sqlite3_column_text(h, 1));
            const char* end = p + sqlite3_column_bytes(h, 1);
            row.clear();
            ++p;  // '['
            // For "[0.5,-1]" the first pass reads 0.5 and skips the comma, the second reads -1 and
            // stops at the bracket. A number that cannot be parsed ends the loop early, and the
            // length check below then drops the row.
            while (p < end && *p != ']') {
                double d = 0;
                auto [next, ec] = std::from_chars(p, end, d);
                if (ec != std::errc()) break;
                row.push_back(static_cast<float>(d));
                p = next;
                if (p < end && *p == ',') ++p;
            }
            if (row.size() != s.query.size()) continue;
            float dot = 0, qq = 0, rr = 0;
            for (std::size_t i = 0; i < row.size(); ++i) {
                dot += s.query[i] * row[i];
                qq += s.query[i] * s.query[i];
                rr += row[i] * row[i];
            }
            // A vector of zeros scores 0 instead of dividing by zero. With question (1, 0) and row
            // (3, 4), dot is 3, qq 1 and rr 25, so the score is 3 / (1 * 5) = 0.6.
            const float score = (qq == 0 || rr == 0) ? 0 : dot / (std::sqrt(qq) * std::sqrt(rr));
            // best is kept sorted with the lowest score last, so one comparison rejects most rows
            // before their text is copied. With 0.9, 0.8, 0.7, 0.6, 0.5 held, a 0.75 goes in third
            // and 0.5 drops out; a tie with the fifth changes nothing.
            if (best.size() < 5 || score > best.back().first) {
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(h, 0));
                best.emplace_back(score, text ? text : "");
                std::stable_sort(best.begin(), best.end(), [](auto& a, auto& b) { return a.first > b.first; });
                if (best.size() > 5) best.pop_back();
            }
        }
        if (best.size() != 5) die("floor found fewer than five");
        benchmark::DoNotOptimize(best.front().first);
    }
}
BENCHMARK(BM_SemanticMatchesFloor)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    return lumora::bench::run_with_ratios(argc, argv, {{"BM_SemanticMatches", "BM_SemanticMatchesFloor"}});
}
