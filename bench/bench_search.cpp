// The universal search and the index rebuild on the stress seed, beside floors measured in the
// same run:
// - universal_search through the dispatcher against the raw FTS5 statement of the same words
//   (the command's statement with a hand-written expression and the same LIMIT, every row stepped
//   and its columns read) on the same single pooled connection, on a library of 10,000 and one
//   of 100,000 stress lectures (each with a transcript and a note for every tenth lecture). The
//   selective query (a marker planted in 20 entities of each kind at both sizes) should stay
//   flat; a word in every lecture grows with its matches and is printed beside;
// - a rebuild of the whole 10,000-lecture index (the service the command calls, with no pause
//   between batches; the pauses it would add are printed) against the bare clear plus one
//   INSERT…SELECT per kind and table in one transaction.
//
// Run: build/bench_search 2>/dev/null (each search writes its diagnostic line to standard error).
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>

#include "dispatch_fixture.hpp"
#include "json/writer.hpp"
#include "ratio_reporter.hpp"
#include "services/search/backfill.hpp"
#include "services/search/index_mapping.hpp"
#include "support/search_fixture.hpp"

namespace {

using namespace lumora;
using bench::die;

struct Library : bench::DispatchFixture {
    test::SearchCorpus corpus;
    explicit Library(int rounds) {
        auto filled = test::fill_search_corpus(*pool, {.seed_rounds = rounds});
        if (!filled.ok()) die(filled.error().display());
        corpus = *filled;
    }
};

Library& library(int rounds) {
    static Library small(1);
    if (rounds == 1) return small;
    static Library large(10);
    return large;
}

constexpr std::uint32_t kLimitPerType = 10;

std::string search_args(std::string_view query) {
    return R"({"query":)" + json::quote(query) + R"(,"filters":{},"sort":"relevance","limitPerType":)" +
           std::to_string(kLimitPerType) + "}";
}

void run_search(benchmark::State& state, int rounds, std::string_view query) {
    auto& lib = library(rounds);
    const std::string args = search_args(query);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto a = lib.h.invoke("universal_search", args);
        if (!a.ok) die(a.json);
        bytes = a.json.size();
        benchmark::DoNotOptimize(a.json.data());
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
    state.counters["entities"] = static_cast<double>(lib.corpus.entities());
}

// The command's statement for relevance with no filter, the expression written by hand.
void run_raw(benchmark::State& state, int rounds, const char* expression) {
    auto& lib = library(rounds);
    auto conn = lib.pool->acquire();
    if (!conn.ok()) die(conn.error().display());
    sqlite3* db = (*conn)->handle();
    const char* sql =
        "SELECT m.entity_type, m.entity_id, m.parent_lecture_id, m.updated_at, m.popularity_score, fts.title, "
        "snippet(global_search_index, 3, '<b>', '</b>', '...', 64) as title_snippet, "
        "snippet(global_search_index, 4, '<b>', '</b>', '...', 64) as body_snippet, fts.rank "
        "FROM global_search_index fts JOIN search_index_meta m ON fts.entity_type = m.entity_type AND "
        "fts.entity_id = m.entity_id WHERE global_search_index MATCH ?1 ORDER BY fts.rank LIMIT ?2";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
    std::size_t rows = 0;
    for (auto _ : state) {
        sqlite3_bind_text(st, 1, expression, -1, SQLITE_STATIC);
        sqlite3_bind_int64(st, 2, kLimitPerType * 5);
        std::size_t touched = 0;
        rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < 9; ++c) {
                if (sqlite3_column_type(st, c) == SQLITE_TEXT) {
                    sqlite3_column_text(st, c);
                    touched += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
                } else {
                    touched += static_cast<std::size_t>(sqlite3_column_double(st, c) != 0);
                }
            }
        }
        sqlite3_reset(st);
        benchmark::DoNotOptimize(touched);
    }
    sqlite3_finalize(st);
    state.counters["rows"] = static_cast<double>(rows);
}

const std::string kMarkerQuery = std::string(test::kSearchMarker);
const std::string kMarkerExpr = "\"" + std::string(test::kSearchMarker) + "\"*";

void BM_UniversalSearchMarker10k(benchmark::State& s) { run_search(s, 1, kMarkerQuery); }
void BM_RawFtsMarker10k(benchmark::State& s) { run_raw(s, 1, kMarkerExpr.c_str()); }
void BM_UniversalSearchMarker100k(benchmark::State& s) { run_search(s, 10, kMarkerQuery); }
void BM_RawFtsMarker100k(benchmark::State& s) { run_raw(s, 10, kMarkerExpr.c_str()); }
void BM_UniversalSearchEveryLecture10k(benchmark::State& s) { run_search(s, 1, "stress"); }
void BM_RawFtsEveryLecture10k(benchmark::State& s) { run_raw(s, 1, "\"stress\"*"); }
void BM_UniversalSearchEveryLecture100k(benchmark::State& s) { run_search(s, 10, "stress"); }
void BM_RawFtsEveryLecture100k(benchmark::State& s) { run_raw(s, 10, "\"stress\"*"); }

void BM_Rebuild10k(benchmark::State& state) {
    auto& lib = library(1);
    search::BackfillOptions no_pause;
    no_pause.pause = std::chrono::milliseconds(0);
    std::size_t batches = 0;
    no_pause.on_batch = [&](const search::EntityKind&, std::size_t) { ++batches; };
    std::uint32_t entities = 0;
    for (auto _ : state) {
        batches = 0;
        auto r = search::rebuild_search_index(*lib.pool, no_pause);
        if (!r.ok()) die(r.error().display());
        entities = r->entitiesProcessed;
    }
    state.counters["entities"] = entities;
    state.counters["batches"] = static_cast<double>(batches);
    state.counters["pause_ms_it_would_add"] = static_cast<double>(batches * 50);
}

// The floor: the clear and one INSERT…SELECT per kind and table, in one transaction.
void BM_RebuildFloor10k(benchmark::State& state) {
    auto& lib = library(1);
    std::string sql = "BEGIN IMMEDIATE; DELETE FROM global_search_index; DELETE FROM search_index_meta;";
    for (const auto& k : search::entity_kinds()) {
        const std::string type = search::entity_type_expr(k, "");
        sql += "INSERT INTO global_search_index(entity_type, entity_id, parent_lecture_id, title, body, metadata) "
               "SELECT " + type + ", id, " + search::render(k.parent, "") + ", " + search::render(k.title, "") + ", " +
               search::render(k.body, "") + ", " + search::render(k.metadata, "") + " FROM " + std::string(k.table) +
               ";";
        sql += "INSERT INTO search_index_meta(entity_type, entity_id, parent_lecture_id, updated_at, last_opened_at, "
               "is_favorite, is_pinned, is_archived, popularity_score) SELECT " + type + ", id, " +
               search::render(k.parent, "") + ", " + search::render(k.updated_at, "") + ", " +
               search::render(k.last_opened_at, "") + ", " + search::render(k.is_favorite, "") + ", " +
               search::render(k.is_pinned, "") + ", " + search::render(k.is_archived, "") + ", 0 FROM " +
               std::string(k.table) + ";";
    }
    sql += "COMMIT;";
    for (auto _ : state) {
        auto conn = lib.pool->acquire();
        if (!conn.ok()) die(conn.error().display());
        auto r = (*conn)->exec(sql);
        if (!r.ok()) die(r.error().display());
    }
    // Leave the index as the program keeps it (with its lookup) for whatever runs next.
    search::BackfillOptions no_pause;
    no_pause.pause = std::chrono::milliseconds(0);
    if (auto r = search::rebuild_search_index(*lib.pool, no_pause); !r.ok()) die(r.error().display());
}

BENCHMARK(BM_UniversalSearchMarker10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawFtsMarker10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UniversalSearchMarker100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawFtsMarker100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UniversalSearchEveryLecture10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFtsEveryLecture10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UniversalSearchEveryLecture100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFtsEveryLecture100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rebuild10k)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RebuildFloor10k)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return lumora::bench::run_with_ratios(
        argc, argv,
        {{"BM_UniversalSearchMarker10k", "BM_RawFtsMarker10k"},
         {"BM_UniversalSearchMarker100k", "BM_RawFtsMarker100k"},
         {"BM_UniversalSearchMarker100k", "BM_UniversalSearchMarker10k"},
         {"BM_UniversalSearchEveryLecture10k", "BM_RawFtsEveryLecture10k"},
         {"BM_UniversalSearchEveryLecture100k", "BM_RawFtsEveryLecture100k"},
         {"BM_UniversalSearchEveryLecture100k", "BM_UniversalSearchEveryLecture10k"},
         {"BM_Rebuild10k", "BM_RebuildFloor10k"}});
}
