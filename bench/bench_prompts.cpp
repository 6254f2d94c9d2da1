// list_prompts over 10,000 saved prompts (names of mixed case, every seventh without a
// category, one in a hundred built-in), invoked through the dispatcher, beside a floor
// measured in the same run: the same SELECT and ORDER BY hand-written on the same (single)
// pooled connection, every row stepped and its eight columns read. The dispatcher path adds
// the record building, the JSON writing and the task hand-over.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <string>

#include "core/ids.hpp"
#include "dispatch_fixture.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace lumora;
using bench::die;

constexpr int kPrompts = 10'000;

constexpr const char* kList =
    "SELECT id, name, body, category, is_favorite, is_builtin, created_at, updated_at FROM saved_prompts "
    "ORDER BY is_builtin DESC, name ASC";

struct Prompts : bench::DispatchFixture {
    Prompts() {
        auto conn = pool->acquire();
        if (!conn.ok()) die(conn.error().display());
        if (auto r = (*conn)->exec("BEGIN"); !r.ok()) die(r.error().display());
        auto st = (*conn)->prepare(
            "INSERT INTO saved_prompts (id, name, body, category, is_favorite, is_builtin, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        const char* categories[] = {"study", "programming", "math", "research", "revision", "writing"};
        for (int i = 0; i < kPrompts; ++i) {
            // Mixed case and scattered first letters, so the sort has work to do.
            std::string name = std::to_string((i * 7919) % kPrompts);
            name.insert(0, 1, static_cast<char>((i % 2 ? 'a' : 'A') + (i * 31) % 26));
            const std::string body = "Explain the following in simple words, with one example per idea. #" +
                                     std::to_string(i);
            st.reset();
            st.bind(1, ids::new_uuid_v4()).bind(2, name).bind(3, body);
            if (i % 7 == 0)
                st.bind(4, nullptr);
            else
                st.bind(4, categories[i % 6]);
            st.bind(5, i % 5 == 0).bind(6, i % 100 == 0);
            st.bind(7, "2026-03-05T09:15:30.123456700+00:00").bind(8, "2026-03-05T09:15:30.123456700+00:00");
            if (auto r = st.execute(); !r.ok()) die(r.error().display());
        }
        if (auto r = (*conn)->exec("COMMIT"); !r.ok()) die(r.error().display());
    }
};

Prompts& prompts() {
    static Prompts p;
    return p;
}

void BM_ListPrompts(benchmark::State& state) {
    auto& p = prompts();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto a = p.h.invoke("list_prompts", "{}");
        if (!a.ok) die(a.json);
        bytes = a.json.size();
        benchmark::DoNotOptimize(a.json.data());
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_Floor_ListPrompts(benchmark::State& state) {
    auto& p = prompts();
    auto conn = p.pool->acquire();
    if (!conn.ok()) die(conn.error().display());
    sqlite3* db = (*conn)->handle();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db, kList, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
    std::size_t rows = 0;
    for (auto _ : state) {
        std::size_t touched = 0;
        rows = 0;
        sqlite3_reset(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < 8; ++c) {
                if (sqlite3_column_type(st, c) == SQLITE_TEXT) {
                    sqlite3_column_text(st, c);
                    touched += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
                } else {
                    touched += static_cast<std::size_t>(sqlite3_column_int64(st, c));
                }
            }
        }
        sqlite3_reset(st);
        benchmark::DoNotOptimize(touched);
    }
    sqlite3_finalize(st);
    if (rows != kPrompts) die("the floor read " + std::to_string(rows) + " rows");
    state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_ListPrompts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_ListPrompts)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return lumora::bench::run_with_ratios(argc, argv, {{"BM_ListPrompts", "BM_Floor_ListPrompts"}});
}
