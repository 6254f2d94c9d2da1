// The review queue over 50,000 schedule rows (next reviews spread over 30 days before and
// after now, so every bucket fills; a third of them belong to one of 300 seeded lectures):
// get_spaced_repetition_queue through the dispatcher, beside a floor measured in the same run:
// the same SELECT with the same LEFT JOIN and ORDER BY, every column of every row read,
// hand-written on the same (single) pooled connection. The dispatcher path adds the buckets,
// the titles, the JSON answer and the task hand-over.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/time.hpp"
#include "database/init.hpp"
#include "ratio_reporter.hpp"
#include "support/command_harness.hpp"
#include "support/library_fixture.hpp"
#include "support/schedule_fixture.hpp"

namespace {

using namespace lumora;

constexpr std::size_t kRows = 50'000;

constexpr const char* kQueue =
    "SELECT s.id, s.item_type, s.item_id, s.lecture_id, s.next_review_at, s.interval_days, s.ease_factor, "
    "s.repetition_count, l.title as lecture_title FROM spaced_repetition_schedule s "
    "LEFT JOIN lectures l ON s.lecture_id = l.id ORDER BY s.next_review_at ASC";

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

struct Schedule {
    test::CommandHarness h;
    std::shared_ptr<db::Pool> pool;

    Schedule() {
        db::InitOptions opts;
        opts.pool.max_connections = 1;  // the dispatcher and the floor share one connection
        auto state = db::init_database(h.dir() / "db" / "Data" / "lumora.sqlite", opts);
        if (!state.ok()) die(state.error().display());
        pool = state->pool;
        h.ctx().manage_db(std::make_shared<DbState>(*state));
        auto lib = test::seed_library(*pool, {.lectures = 300, .folders = 5, .tags = 10, .tags_per_lecture = 1});
        if (!lib.ok()) die(lib.error().display());
        auto seeded = test::seed_schedule(
            *pool, {.rows = kRows, .now = timeutil::now_epoch_ms(), .lecture_ids = std::move(lib->lecture_ids)});
        if (!seeded.ok()) die(seeded.error().display());
    }
};

Schedule& schedule() {
    static Schedule s;
    return s;
}

void BM_Queue(benchmark::State& state) {
    auto& s = schedule();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto a = s.h.invoke("get_spaced_repetition_queue");
        if (!a.ok) die(a.json);
        bytes = a.json.size();
        benchmark::DoNotOptimize(a.json.data());
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// The floor: the statement alone, every column of every row touched.
void BM_Floor_Queue(benchmark::State& state) {
    auto& s = schedule();
    auto conn = s.pool->acquire();
    if (!conn.ok()) die(conn.error().display());
    sqlite3* db = (*conn)->handle();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db, kQueue, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
        die(sqlite3_errmsg(db));
    std::size_t rows = 0;
    for (auto _ : state) {
        std::size_t touched = 0;
        rows = 0;
        sqlite3_reset(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < 9; ++c) {
                switch (sqlite3_column_type(st, c)) {
                    case SQLITE_TEXT:
                        sqlite3_column_text(st, c);
                        touched += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
                        break;
                    case SQLITE_FLOAT: touched += static_cast<std::size_t>(sqlite3_column_double(st, c)); break;
                    default: touched += static_cast<std::size_t>(sqlite3_column_int64(st, c)); break;
                }
            }
        }
        sqlite3_reset(st);
        benchmark::DoNotOptimize(touched);
    }
    sqlite3_finalize(st);
    state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_Queue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_Queue)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return lumora::bench::run_with_ratios(argc, argv, {{"BM_Queue", "BM_Floor_Queue"}}); }
