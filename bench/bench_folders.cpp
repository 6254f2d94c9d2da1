// Folder tree and flat list over 5,000 folders (500 roots with 9 children each, 20 orphans, 10
// self-parents, every 25th root in the trash), each invoked through the dispatcher, beside a
// floor measured in the same run: the same SELECT on the same (single) pooled connection, every
// row stepped and its 17 columns read. The dispatcher path adds the task hand-over, record
// building, the tree's level sorts and the JSON text.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "dispatch_fixture.hpp"
#include "ratio_reporter.hpp"
#include "services/folders/folder_row.hpp"
#include "support/folder_fixture.hpp"

namespace {

using namespace lumora;

using bench::die;

struct Library : bench::DispatchFixture {
    Library() {
        auto seeded = test::seed_folders(
            *pool, {.roots = 500, .children_per_root = 9, .orphans = 20, .self_parents = 10, .trashed_every = 25});
        if (!seeded.ok()) die(seeded.error().display());
    }
};

Library& library() {
    static Library lib;
    return lib;
}

void run_command(benchmark::State& state, const char* name) {
    auto& lib = library();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto a = lib.h.invoke(name, "{}");
        if (!a.ok) die(a.json);
        bytes = a.json.size();
        benchmark::DoNotOptimize(a.json.data());
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// The floor: the listing's own statement, stepped by hand, every column read as its type.
void run_floor(benchmark::State& state) {
    auto& lib = library();
    auto conn = lib.pool->acquire();
    if (!conn.ok()) die(conn.error().display());
    sqlite3* db = (*conn)->handle();
    const std::string sql =
        std::string(folders::kFolderSelect) + " WHERE trashed_at IS NULL ORDER BY sort_order ASC, name ASC";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
        die(sqlite3_errmsg(db));
    std::size_t rows = 0;
    for (auto _ : state) {
        std::size_t touched = 0;
        rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < 17; ++c) {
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
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_FolderTree(benchmark::State& s) { run_command(s, "get_folder_tree"); }
void BM_FoldersList(benchmark::State& s) { run_command(s, "folders_list"); }
void BM_Floor_FolderSelect(benchmark::State& s) { run_floor(s); }

BENCHMARK(BM_FolderTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldersList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_FolderSelect)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return lumora::bench::run_with_ratios(
        argc, argv, {{"BM_FolderTree", "BM_Floor_FolderSelect"}, {"BM_FoldersList", "BM_Floor_FolderSelect"}});
}
