// Database benchmarks, each beside a floor measured in the same run:
// - opening and migrating a fresh file, and re-checking an up-to-date one, against a bare
//   SQLite open (+ one committed CREATE TABLE, or one SELECT);
// - updating and deleting one lecture while the universal index holds 10,000 or 100,000
//   entries, against the same statement on a copy of the table without triggers, in
//   autocommit and inside one transaction; beside them the same update and delete under the
//   scanning triggers that the index lookup replaced, which read the whole index per change.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "database/init.hpp"
#include "database/pool.hpp"
#include "ratio_reporter.hpp"
#include "support/search_triggers.hpp"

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

// --- updating and deleting one lecture -----------------------------------------------------------

enum class Triggers { Current, Scanning, None };

// The columns of a seeded lecture, and its values as an SQL select list over `n`, the
// expression of its number.
constexpr const char* kLectureColumns = "(id, title, course_label, duration_ms, tags_flat)";
std::string lecture_values(const std::string& n) {
    return "'lecture-' || " + n + ", 'Lecture ' || " + n + " || ' on topic ' || (" + n + " % 97), 'Course ' || (" + n +
           " % 13), 60000, 'tag' || (" + n + " % 7)";
}

// A migrated database whose universal index holds `entries` entries (the six commands plus
// lectures), and `lectures_plain`: the same table with the same rows, no triggers and no
// foreign keys pointing at it. With Triggers::Scanning the 39 index triggers are those of the
// "universal search" migration; with Triggers::None `lectures` keeps its indexes and foreign keys
// but has no trigger (the index entries stay as seeded).
std::shared_ptr<db::Pool> library(std::int64_t entries, Triggers triggers) {
    static std::map<std::pair<std::int64_t, Triggers>, std::shared_ptr<db::Pool>> cache;
    auto& slot = cache[{entries, triggers}];
    if (slot) return slot;
    auto s = db::init_database(fresh_path());
    if (!s.ok()) std::abort();
    auto conn = *s->pool->acquire();
    check(conn->exec("BEGIN"));
    auto st = conn->prepare(std::string("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                                        "INSERT INTO lectures ") +
                            kLectureColumns + " SELECT " + lecture_values("i") + " FROM n");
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
    if (triggers == Triggers::Scanning) check(conn->exec(test::scanning_search_triggers_sql()));
    if (triggers == Triggers::None) {
        std::vector<std::string> names;
        auto q = conn->prepare("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'lectures'");
        while (q.step().value_or(false)) names.push_back(q.get<std::string>(0).value());
        for (const auto& name : names) check(conn->exec("DROP TRIGGER \"" + name + "\""));
    }
    check(conn->exec("COMMIT"));
    if (triggers != Triggers::None) {
        // One update through the triggers under test must leave exactly one entry.
        check(conn->exec("UPDATE lectures SET title = 'renamed' WHERE id = 'lecture-1'"));
        auto count = conn->prepare(
            "SELECT count(*), (SELECT count(*) FROM global_search_index WHERE entity_id = 'lecture-1' "
            "AND title = 'renamed') FROM global_search_index");
        (void)count.step();
        if (count.get<std::int64_t>(0).value() != entries || count.get<std::int64_t>(1).value() != 1) std::abort();
    }
    slot = s->pool;
    return slot;
}

std::int64_t spread(std::int64_t i, std::int64_t entries) { return 1 + (i * 7919) % (entries - 6); }

// Flips the favourite flag of one lecture (a different one each time) in `table`.
void run_updates(benchmark::State& state, const char* table, Triggers triggers, bool one_transaction) {
    const std::int64_t entries = state.range(0);
    auto pool = library(entries, triggers);
    auto conn = *pool->acquire();
    const std::string sql = std::string("UPDATE ") + table + " SET is_favorite = 1 - is_favorite WHERE id = ?1";
    if (one_transaction) check(conn->exec("BEGIN"));
    std::int64_t i = 0;
    for (auto _ : state) {
        auto st = conn->prepare(sql);
        st.bind(1, "lecture-" + std::to_string(spread(i++, entries)));
        auto r = st.execute();
        if (!r.ok() || *r != 1) state.SkipWithError("update failed");
    }
    if (one_transaction) check(conn->exec("ROLLBACK"));
    state.counters["index_entries"] = static_cast<double>(entries);
}

// Deletes one lecture (a different one each time) from `table`; puts it back untimed, so the
// index keeps its size.
void run_deletes(benchmark::State& state, const char* table, Triggers triggers, bool one_transaction) {
    const std::int64_t entries = state.range(0);
    auto pool = library(entries, triggers);
    auto conn = *pool->acquire();
    const std::string del = std::string("DELETE FROM ") + table + " WHERE id = 'lecture-' || ?1";
    const std::string put_back =
        std::string("INSERT INTO ") + table + " " + kLectureColumns + " SELECT " + lecture_values("?1");
    if (one_transaction) check(conn->exec("BEGIN"));
    std::int64_t i = 0;
    for (auto _ : state) {
        const std::int64_t n = spread(i++, entries);
        auto r = conn->prepare(del).bind(1, n).execute();
        state.PauseTiming();
        if (!r.ok() || *r != 1 || !conn->prepare(put_back).bind(1, n).execute().ok())
            state.SkipWithError("delete failed");
        state.ResumeTiming();
    }
    if (one_transaction) check(conn->exec("ROLLBACK"));
    state.counters["index_entries"] = static_cast<double>(entries);
}

void BM_UpdateLecture(benchmark::State& s) { run_updates(s, "lectures", Triggers::Current, false); }
void BM_Floor_UpdatePlainTable(benchmark::State& s) { run_updates(s, "lectures_plain", Triggers::Current, false); }
void BM_UpdateLecture_InTransaction(benchmark::State& s) { run_updates(s, "lectures", Triggers::Current, true); }
void BM_Floor_UpdatePlainTable_InTransaction(benchmark::State& s) {
    run_updates(s, "lectures_plain", Triggers::Current, true);
}
void BM_DeleteLecture(benchmark::State& s) { run_deletes(s, "lectures", Triggers::Current, false); }
void BM_Floor_DeletePlainTable(benchmark::State& s) { run_deletes(s, "lectures_plain", Triggers::Current, false); }
void BM_DeleteLecture_InTransaction(benchmark::State& s) { run_deletes(s, "lectures", Triggers::Current, true); }
void BM_Floor_DeletePlainTable_InTransaction(benchmark::State& s) {
    run_deletes(s, "lectures_plain", Triggers::Current, true);
}
// The same statements on the same table with its indexes and foreign keys, without triggers.
void BM_Floor_UpdateLectureWithoutTriggers(benchmark::State& s) { run_updates(s, "lectures", Triggers::None, false); }
void BM_Floor_DeleteLectureWithoutTriggers(benchmark::State& s) { run_deletes(s, "lectures", Triggers::None, false); }
void BM_UpdateLecture_ScanningTriggers(benchmark::State& s) { run_updates(s, "lectures", Triggers::Scanning, false); }
void BM_DeleteLecture_ScanningTriggers(benchmark::State& s) { run_deletes(s, "lectures", Triggers::Scanning, false); }

void index_sizes(benchmark::internal::Benchmark* b) { b->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond); }
BENCHMARK(BM_UpdateLecture)->Apply(index_sizes);
BENCHMARK(BM_Floor_UpdatePlainTable)->Apply(index_sizes);
BENCHMARK(BM_UpdateLecture_InTransaction)->Apply(index_sizes);
BENCHMARK(BM_Floor_UpdatePlainTable_InTransaction)->Apply(index_sizes);
BENCHMARK(BM_DeleteLecture)->Apply(index_sizes);
BENCHMARK(BM_Floor_DeletePlainTable)->Apply(index_sizes);
BENCHMARK(BM_DeleteLecture_InTransaction)->Apply(index_sizes);
BENCHMARK(BM_Floor_DeletePlainTable_InTransaction)->Apply(index_sizes);
BENCHMARK(BM_Floor_UpdateLectureWithoutTriggers)->Apply(index_sizes);
BENCHMARK(BM_Floor_DeleteLectureWithoutTriggers)->Apply(index_sizes);
BENCHMARK(BM_UpdateLecture_ScanningTriggers)->Apply(index_sizes);
BENCHMARK(BM_DeleteLecture_ScanningTriggers)->Apply(index_sizes);

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> pairs = {
        {"BM_OpenAndMigrateFresh", "BM_Floor_OpenAndCreateOneTable"},
        {"BM_RecheckUpToDate", "BM_Floor_OpenAndSelect"},
    };
    for (const char* size : {"/10000", "/100000"}) {
        const std::string n = size;
        pairs.push_back({"BM_UpdateLecture" + n, "BM_Floor_UpdatePlainTable" + n});
        pairs.push_back({"BM_UpdateLecture_InTransaction" + n, "BM_Floor_UpdatePlainTable_InTransaction" + n});
        pairs.push_back({"BM_DeleteLecture" + n, "BM_Floor_DeletePlainTable" + n});
        pairs.push_back({"BM_DeleteLecture_InTransaction" + n, "BM_Floor_DeletePlainTable_InTransaction" + n});
        pairs.push_back({"BM_UpdateLecture" + n, "BM_Floor_UpdateLectureWithoutTriggers" + n});
        pairs.push_back({"BM_DeleteLecture" + n, "BM_Floor_DeleteLectureWithoutTriggers" + n});
        pairs.push_back({"BM_UpdateLecture_ScanningTriggers" + n, "BM_Floor_UpdatePlainTable" + n});
        pairs.push_back({"BM_DeleteLecture_ScanningTriggers" + n, "BM_Floor_DeletePlainTable" + n});
    }
    // Flat in the index's size: the 100,000-entry figure over the 10,000-entry one.
    for (const char* b :
         {"BM_UpdateLecture", "BM_UpdateLecture_InTransaction", "BM_DeleteLecture", "BM_DeleteLecture_InTransaction"})
        pairs.push_back({std::string(b) + "/100000", std::string(b) + "/10000"});
    return lumora::bench::run_with_ratios(argc, argv, std::move(pairs));
}
