// get_all_action_items over 2,000 lectures, each with a lecture intelligence document of a few
// KB (ten action items), a decision array and two older rows that are not done, invoked through
// the dispatcher, beside a floor measured in the same run: the same collect statement stepped
// on the same (single) pooled connection, every column of every row read. The steady state has
// every status present, so nothing is written back; the first listing over documents without
// statuses (which writes every document back) is measured apart, without a floor. The command
// reads a long list's documents on helper tasks too; the same listing read by its own thread
// alone (no dispatcher) is printed beside it, without a floor.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <string>

#include "dispatch_fixture.hpp"
#include "ratio_reporter.hpp"
#include "services/action_items/tasks.hpp"
#include "support/artifact_seeder.hpp"

namespace {

using namespace lumora;
using bench::die;

constexpr std::size_t kLectures = 2'000;
constexpr std::size_t kItems = 10;

constexpr const char* kCollect =
    "SELECT a.id, a.lecture_id, a.content_json, l.title, a.artifact_type FROM lecture_artifacts a "
    "JOIN lectures l ON l.id = a.lecture_id "
    "WHERE a.status = 'done' AND a.artifact_type IN ('lecture_intelligence', 'action_items') ORDER BY a.rowid";

struct Library : bench::DispatchFixture {
    explicit Library(bool with_status) {
        auto conn = pool->acquire();
        if (!conn.ok()) die(conn.error().display());
        test::seed_artifact_library(**conn, {.lectures = kLectures, .items = kItems, .with_status = with_status});
    }
};

Library& library() {
    static Library l(true);
    return l;
}

void BM_ActionItems(benchmark::State& state) {
    auto& l = library();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto a = l.h.invoke("get_all_action_items", "{}");
        if (!a.ok) die(a.json);
        bytes = a.json.size();
        benchmark::DoNotOptimize(a.json.data());
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_ActionItemsOneReader(benchmark::State& state) {
    auto& l = library();
    for (auto _ : state) {
        auto a = action_items::collect_action_items_json(*l.pool);
        if (!a.ok()) die(a.error().display());
        benchmark::DoNotOptimize(a->text.data());
    }
}

void BM_Floor_ActionItems(benchmark::State& state) {
    auto& l = library();
    auto conn = l.pool->acquire();
    if (!conn.ok()) die(conn.error().display());
    sqlite3* db = (*conn)->handle();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db, kCollect, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
        die(sqlite3_errmsg(db));
    std::size_t rows = 0;
    for (auto _ : state) {
        std::size_t touched = 0;
        rows = 0;
        sqlite3_reset(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < 5; ++c) {
                sqlite3_column_text(st, c);
                touched += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
            }
        }
        sqlite3_reset(st);
        benchmark::DoNotOptimize(touched);
    }
    sqlite3_finalize(st);
    state.counters["rows"] = static_cast<double>(rows);
}

// The first listing over a fresh library whose documents carry no status: every document is
// re-encoded and written back. A new library per iteration, built outside the timing.
void BM_FirstListingWritesBack(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto l = std::make_unique<Library>(false);
        state.ResumeTiming();
        auto a = l->h.invoke("get_all_action_items", "{}");
        if (!a.ok) die(a.json);
        benchmark::DoNotOptimize(a.json.data());
        state.PauseTiming();
        l.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_ActionItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActionItemsOneReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_ActionItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstListingWritesBack)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return lumora::bench::run_with_ratios(argc, argv, {{"BM_ActionItems", "BM_Floor_ActionItems"}});
}
