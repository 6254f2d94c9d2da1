// save_live_scratchpad with a 1 KB and a 100 KB note, invoked through the dispatcher, beside a
// floor measured in the same run: the same DELETE and INSERT in one BEGIN IMMEDIATE
// transaction, stepped by hand through statements prepared once, on the same (single) pooled
// connection. The search-index triggers fire on both sides, so the ratio measures argument
// decoding, dispatch and the transaction handling.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <string>

#include "core/ids.hpp"
#include "core/time.hpp"
#include "dispatch_fixture.hpp"
#include "json/writer.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace lumora;
using bench::die;

// Only the floor uses these two. The lecture id is parameter 1 in the DELETE but parameter 2 in
// the INSERT, whose parameter 1 is the new row's id.
constexpr const char* kDelete = "DELETE FROM lecture_artifacts WHERE lecture_id = ? AND artifact_type = 'live_scratchpad'";
constexpr const char* kInsert =
    "INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, status, content_json, generated_at, model_used, "
    "version) VALUES (?, ?, 'live_scratchpad', 'done', ?, ?, 'manual', 1)";

// Meeting-note text of `bytes` bytes: words, line breaks and a few non-ASCII letters.
std::string notes_of(std::size_t bytes) {
    const std::string line = "- Décision: ship the API Tuesday; owner Ana, follow-up with QA on rollback plan\n";
    // The repeated line is 81 bytes, since é takes two in UTF-8. For 1024 bytes, 12 whole lines
    // give 972 and 52 'x' fill the rest; no letter is ever cut in half.
    std::string out;
    while (out.size() + line.size() <= bytes) out += line;
    out.append(bytes - out.size(), 'x');
    return out;
}

struct Pad : bench::DispatchFixture {
    Pad() {
        // The connection is a local, so the single one in the pool is free again before any
        // benchmark asks for it.
        auto conn = pool->acquire();
        if (!conn.ok()) die(conn.error().display());
        if (auto r = (*conn)->exec("INSERT INTO lectures (id, title, duration_ms) VALUES ('L', 'Standup', 0)"); !r.ok())
            die(r.error().display());
    }
};

// Built on first use and shared by both benchmarks at both sizes, so lecture 'L' is inserted once
// and the setup stays outside the timed loops.
Pad& pad() {
    static Pad p;
    return p;
}

// For statements that return no rows: SQLITE_ROW would count as a failure too. The reset makes the
// statement ready for its next run and keeps its bindings.
void step_or_die(sqlite3* db, sqlite3_stmt* st) {
    if (sqlite3_step(st) != SQLITE_DONE) die(sqlite3_errmsg(db));
    sqlite3_reset(st);
}

void BM_SaveScratchpad(benchmark::State& state) {
    auto& p = pad();
    const std::string args =
        R"({"input":{"lectureId":"L","notes":)" + json::quote(notes_of(static_cast<std::size_t>(state.range(0)))) + "}}";
    // One untimed save first, so that every timed save finds a note to replace and a failing
    // command shows up before the measurement.
    auto first = p.h.invoke("save_live_scratchpad", args);
    if (!first.ok) die(first.json);
    for (auto _ : state) {
        auto a = p.h.invoke("save_live_scratchpad", args);
        if (!a.ok) die(a.json);
        benchmark::DoNotOptimize(a.json.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Floor_SaveScratchpad(benchmark::State& state) {
    auto& p = pad();
    const std::string notes = notes_of(static_cast<std::size_t>(state.range(0)));
    // Held for the whole run, so acquiring it is not part of the floor's time. It goes back after
    // the statements are finalized at the end.
    auto conn = p.pool->acquire();
    if (!conn.ok()) die(conn.error().display());
    sqlite3* db = (*conn)->handle();
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* del = nullptr;
    sqlite3_stmt* ins = nullptr;
    // Each pair carries the address of one of the four pointers above, which the prepare call
    // fills in.
    for (auto [sql, st] : {std::pair{"BEGIN IMMEDIATE", &begin}, std::pair{"COMMIT", &commit},
                           std::pair{kDelete, &del}, std::pair{kInsert, &ins}})
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, st, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
    for (auto _ : state) {
        // SQLITE_STATIC makes SQLite keep the pointer without copying, so id must live until the
        // INSERT has been stepped. The next iteration binds a new id before stepping again.
        const std::string id = ids::new_uuid_v4();
        step_or_die(db, begin);
        sqlite3_bind_text(del, 1, "L", 1, SQLITE_STATIC);
        step_or_die(db, del);
        sqlite3_bind_text(ins, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
        sqlite3_bind_text(ins, 2, "L", 1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 3, notes.data(), static_cast<int>(notes.size()), SQLITE_STATIC);
        sqlite3_bind_int64(ins, 4, timeutil::now_epoch_ms());
        step_or_die(db, ins);
        step_or_die(db, commit);
    }
    for (auto* st : {begin, commit, del, ins}) sqlite3_finalize(st);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_SaveScratchpad)->Arg(1024)->Arg(100 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor_SaveScratchpad)->Arg(1024)->Arg(100 * 1024)->Unit(benchmark::kMicrosecond);

}  // namespace

// The names must match the registered ones with their argument appended; 100 * 1024 appears as
// 102400.
int main(int argc, char** argv) {
    return lumora::bench::run_with_ratios(argc, argv,
                                          {{"BM_SaveScratchpad/1024", "BM_Floor_SaveScratchpad/1024"},
                                           {"BM_SaveScratchpad/102400", "BM_Floor_SaveScratchpad/102400"}});
}
