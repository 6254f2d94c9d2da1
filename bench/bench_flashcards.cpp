// flashcards_due over 50,000 seeded cards (half never reviewed, half overdue; created_at in
// SQLite's text and in RFC 3339 with fractions, alternately), invoked through the dispatcher,
// beside a floor measured in the same run: the same SELECT and ORDER BY hand-written on the
// same (single) pooled connection, every row stepped and its ten columns read. The dispatcher
// path adds argument decoding, date-time rendering, record building, JSON writing and the
// task hand-over.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <string>

#include "core/time.hpp"
#include "dispatch_fixture.hpp"
#include "ratio_reporter.hpp"
#include "support/card_seeder.hpp"

namespace {

using namespace lumora;

constexpr std::size_t kCards = 50'000;

constexpr const char* kDue =
    "SELECT id, lecture_id, question, answer, difficulty, ease_factor, interval_days, next_review_at, created_at, "
    "last_reviewed_at FROM flashcards WHERE next_review_at IS NULL OR next_review_at <= ? "
    "ORDER BY next_review_at ASC NULLS FIRST";

using bench::die;

struct Deck : bench::DispatchFixture {
    Deck() {
        auto seeded = test::seed_cards(*pool, {.cards = kCards, .lectures = 20, .now_ms = timeutil::now_epoch_ms()});
        if (!seeded.ok()) die(seeded.error().display());
    }
};

Deck& deck() {
    static Deck d;
    return d;
}

void BM_Due(benchmark::State& state) {
    auto& d = deck();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto a = d.h.invoke("flashcards_due", "{}");
        if (!a.ok) die(a.json);
        bytes = a.json.size();
        benchmark::DoNotOptimize(a.json.data());
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_Floor_Due(benchmark::State& state) {
    auto& d = deck();
    auto conn = d.pool->acquire();
    if (!conn.ok()) die(conn.error().display());
    sqlite3* db = (*conn)->handle();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db, kDue, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
    std::size_t rows = 0;
    for (auto _ : state) {
        std::size_t touched = 0;
        rows = 0;
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, timeutil::now_epoch_ms());
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < 10; ++c) {
                switch (sqlite3_column_type(st, c)) {
                    case SQLITE_TEXT:
                        sqlite3_column_text(st, c);
                        touched += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
                        break;
                    case SQLITE_FLOAT: touched += static_cast<std::size_t>(sqlite3_column_double(st, c)); break;
                    case SQLITE_INTEGER: touched += static_cast<std::size_t>(sqlite3_column_int64(st, c)); break;
                    default: break;
                }
            }
        }
        sqlite3_reset(st);
        benchmark::DoNotOptimize(touched);
    }
    sqlite3_finalize(st);
    state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_Due)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_Due)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return lumora::bench::run_with_ratios(argc, argv, {{"BM_Due", "BM_Floor_Due"}}); }
