// Database benchmarks, each beside a floor measured in the same run:
// - opening and migrating a fresh file, and re-checking an up-to-date one, against a bare
//   SQLite open (+ one committed CREATE TABLE, or one SELECT);
// - updating one lecture while the universal index holds 10,000 or 100,000 entries, against
//   the same UPDATE on a copy of the table without triggers, in autocommit and inside one
//   transaction; plus the same update with lecture triggers that find the index row through
//   a (type, id) -> rowid map (a design sketch, not part of the schema).
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "database/init.hpp"
#include "database/pool.hpp"

namespace {

using namespace lumora;

// A scratch folder for the run, removed at exit.
struct Scratch {
    std::filesystem::path path;
    Scratch() {
        std::string t = (std::filesystem::temp_directory_path() / "lumora-bench-XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        path = t;
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path operator/(const std::string& rel) const { return path / rel; }
};

Scratch& scratch() {
    static Scratch dir;
    return dir;
}

std::filesystem::path fresh_path() {
    static std::atomic<int> n{0};
    return scratch() / ("fresh" + std::to_string(n++)) / "Data" / "lumora.sqlite";
}

void check(const AppResult<void>& r) {
    if (!r.ok()) {
        std::fprintf(stderr, "%s\n", r.error().display().c_str());
        std::abort();
    }
}

// --- open and migrate ---------------------------------------------------------------------------

void BM_OpenAndMigrateFresh(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const auto path = fresh_path();
        state.ResumeTiming();
        auto s = db::init_database(path);
        if (!s.ok()) state.SkipWithError(s.error().display().c_str());
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_OpenAndMigrateFresh)->Unit(benchmark::kMillisecond);

void BM_Floor_OpenAndCreateOneTable(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const auto path = fresh_path();
        std::filesystem::create_directories(path.parent_path());
        state.ResumeTiming();
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE t(x)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
}
BENCHMARK(BM_Floor_OpenAndCreateOneTable)->Unit(benchmark::kMillisecond);

const std::filesystem::path& migrated_file() {
    static const std::filesystem::path path = [] {
        auto p = fresh_path();
        auto s = db::init_database(p);
        if (!s.ok()) std::abort();
        return p;
    }();
    return path;
}

void BM_RecheckUpToDate(benchmark::State& state) {
    const auto& path = migrated_file();
    for (auto _ : state) {
        auto s = db::init_database(path);
        if (!s.ok()) state.SkipWithError(s.error().display().c_str());
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_RecheckUpToDate)->Unit(benchmark::kMillisecond);

void BM_Floor_OpenAndSelect(benchmark::State& state) {
    const auto& path = migrated_file();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; SELECT version FROM schema_migrations", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
}
BENCHMARK(BM_Floor_OpenAndSelect)->Unit(benchmark::kMillisecond);

// --- updating one lecture -----------------------------------------------------------------------

// The lecture triggers rewritten to delete the index row by rowid, through a map kept by the
// triggers themselves. Only for measuring what a constant-cost update would take.
const char* kRowidMapTriggers = R"sql(
CREATE TABLE search_index_rowid (
    entity_type TEXT NOT NULL,
    entity_id TEXT NOT NULL,
    fts_rowid INTEGER NOT NULL,
    PRIMARY KEY (entity_type, entity_id)
) WITHOUT ROWID;
INSERT INTO search_index_rowid SELECT entity_type, entity_id, rowid FROM global_search_index;
DROP TRIGGER search_lectures_au;
CREATE TRIGGER search_lectures_au AFTER UPDATE ON lectures BEGIN
    DELETE FROM global_search_index WHERE rowid =
        (SELECT fts_rowid FROM search_index_rowid WHERE entity_type = 'lecture' AND entity_id = old.id);
    DELETE FROM search_index_meta WHERE entity_type = 'lecture' AND entity_id = old.id;
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('lecture', new.id, NULL, new.title, new.course_label || ' ' || COALESCE(new.tags_flat, ''),
            json_object('course', new.course_label, 'teacher', new.teacher, 'semester', new.semester));
    INSERT OR REPLACE INTO search_index_rowid VALUES ('lecture', new.id, last_insert_rowid());
    INSERT INTO search_index_meta (entity_type, entity_id, updated_at, last_opened_at, is_favorite, is_pinned)
    VALUES ('lecture', new.id, coalesce(new.updated_at, datetime('now')), new.last_opened_at,
            coalesce(new.is_favorite, 0), coalesce(new.is_pinned, 0));
END;
)sql";

enum class Variant { Triggers, RowidMap };

// A migrated database whose universal index holds `entries` entries (the six commands plus
// lectures), and `lectures_plain`: the same table with the same rows and no triggers.
std::shared_ptr<db::Pool> library(std::int64_t entries, Variant variant) {
    static std::map<std::pair<std::int64_t, Variant>, std::shared_ptr<db::Pool>> cache;
    auto& slot = cache[{entries, variant}];
    if (slot) return slot;
    auto s = db::init_database(fresh_path());
    if (!s.ok()) std::abort();
    auto conn = *s->pool->acquire();
    check(conn->exec("BEGIN"));
    auto st = conn->prepare(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
        "INSERT INTO lectures (id, title, course_label, duration_ms, tags_flat) "
        "SELECT 'lecture-' || i, 'Lecture ' || i || ' on topic ' || (i % 97), 'Course ' || (i % 13), 60000, 'tag' || "
        "(i % 7) "
        "FROM n");
    st.bind(1, entries - 6);
    if (!st.execute().ok()) std::abort();
    std::string ddl;
    {
        auto q = conn->prepare("SELECT sql FROM sqlite_master WHERE name = 'lectures'");
        (void)q.step();
        ddl = q.get<std::string>(0).value();
    }
    ddl.replace(ddl.find("lectures"), 8, "lectures_plain");
    check(conn->exec(ddl));
    check(conn->exec("INSERT INTO lectures_plain SELECT * FROM lectures"));
    if (variant == Variant::RowidMap) check(conn->exec(kRowidMapTriggers));
    check(conn->exec("COMMIT"));
    // One update through the triggers under test must leave exactly one entry.
    check(conn->exec("UPDATE lectures SET title = 'renamed' WHERE id = 'lecture-1'"));
    auto count = conn->prepare(
        "SELECT count(*), (SELECT count(*) FROM global_search_index WHERE entity_id = 'lecture-1' "
        "AND title = 'renamed') FROM global_search_index");
    (void)count.step();
    if (count.get<std::int64_t>(0).value() != entries || count.get<std::int64_t>(1).value() != 1) std::abort();
    slot = s->pool;
    return slot;
}

// Flips the favourite flag of one lecture (a different one each time) in `table`.
void run_updates(benchmark::State& state, const char* table, Variant variant, bool one_transaction) {
    const std::int64_t entries = state.range(0);
    auto pool = library(entries, variant);
    auto conn = *pool->acquire();
    const std::string sql = std::string("UPDATE ") + table + " SET is_favorite = 1 - is_favorite WHERE id = ?1";
    if (one_transaction) check(conn->exec("BEGIN"));
    std::int64_t i = 0;
    for (auto _ : state) {
        auto st = conn->prepare(sql);
        st.bind(1, "lecture-" + std::to_string(1 + (i++ * 7919) % (entries - 6)));
        auto r = st.execute();
        if (!r.ok() || *r != 1) state.SkipWithError("update failed");
    }
    if (one_transaction) check(conn->exec("ROLLBACK"));
    state.counters["index_entries"] = static_cast<double>(entries);
}

void BM_UpdateLecture(benchmark::State& s) { run_updates(s, "lectures", Variant::Triggers, false); }
void BM_Floor_UpdatePlainTable(benchmark::State& s) { run_updates(s, "lectures_plain", Variant::Triggers, false); }
void BM_UpdateLecture_InTransaction(benchmark::State& s) { run_updates(s, "lectures", Variant::Triggers, true); }
void BM_Floor_UpdatePlainTable_InTransaction(benchmark::State& s) {
    run_updates(s, "lectures_plain", Variant::Triggers, true);
}
void BM_UpdateLecture_RowidMap_InTransaction(benchmark::State& s) {
    run_updates(s, "lectures", Variant::RowidMap, true);
}

BENCHMARK(BM_UpdateLecture)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_UpdatePlainTable)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateLecture_InTransaction)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_UpdatePlainTable_InTransaction)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateLecture_RowidMap_InTransaction)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
