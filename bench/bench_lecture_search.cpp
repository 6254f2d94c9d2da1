// The palette's lecture searches on the search fixture (the stress seed's lectures, with a
// transcript and a note for every tenth), beside floors measured in the same run on the same
// single pooled connection: each command through the dispatcher against its own statements run
// by hand with the same bound operands, every row stepped and its columns read.
// - search_query: an OCR row for every tenth lecture in search_index, a marker word in 20 of
//   them at every size;
// - folder_search: the lectures filed round-robin into 50 root folders with four subfolders each,
//   the 20 lectures whose title holds the marker in one subfolder of "root-0";
// - get_search_suggestions: 10,000 history rows, a marker in 5 of them; both statements.
// Each runs at 10,000 and at 100,000 stress lectures; the selective queries should stay flat.
//
// Run: build/bench_lecture_search
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <random>
#include <string>

#include "dispatch_fixture.hpp"
#include "json/writer.hpp"
#include "ratio_reporter.hpp"
#include "seed.hpp"
#include "support/folder_fixture.hpp"
#include "support/search_fixture.hpp"

namespace {

using namespace lumora;
using bench::die;

// kPrefix, kPhrase and the argument strings further down are built from this string during static
// initialisation, which runs in order of definition within one source file, so it has to stay
// above them.
const std::string kMarker(test::kSearchMarker);

// Takes a connection of its own for the one exec call. The pool holds a single connection, so a
// caller must have given its own back first. The text may hold several statements separated by
// semicolons, as the folder update below does.
void run_sql(db::Pool& pool, const std::string& sql) {
    auto conn = pool.acquire();
    if (!conn.ok()) die(conn.error().display());
    if (auto r = (*conn)->exec(sql); !r.ok()) die(r.error().display());
}

// Fills the fixture's database once, in an order that matters: lectures first, then folders, then
// the OCR and history rows that refer to or sit beside them, and last the updates that file the
// lectures into the folders. The corpus is kept because run_command reports its entity count.
struct Library : bench::DispatchFixture {
    test::SearchCorpus corpus;
    explicit Library(int rounds) {
        auto filled = test::fill_search_corpus(*pool, {.seed_rounds = rounds});
        if (!filled.ok()) die(filled.error().display());
        corpus = *filled;
        // 50 roots and 50 × 4 children make 250 folders, the number the modulus in the filing
        // UPDATE below relies on. With fewer folders than the modulus, some remainders would find
        // no row in folder_seq and those lectures would get a NULL folder.
        if (auto f = test::seed_folders(*pool, {.roots = 50, .children_per_root = 4}); !f.ok())
            die(f.error().display());
        const auto words = test::search_vocabulary();
        // A fixed seed: the standard defines this generator's output exactly, so each run draws
        // the same words and timings of different runs compare the same text.
        std::mt19937_64 rng(7);
        // Joins n words drawn from the vocabulary with single spaces; the separator is skipped
        // before the first word, so text(1) has none.
        auto text = [&](std::size_t n) {
            std::string out;
            for (std::size_t i = 0; i < n; ++i) {
                if (i) out += ' ';
                out += words[rng() % words.size()];
            }
            return out;
        };
        {  // one connection: the pool holds only one, released before the updates below
        auto conn = pool->acquire();
        if (!conn.ok()) die(conn.error().display());
        // Both bulk loads below go into one transaction, which spares SQLite a commit for each
        // inserted row.
        auto tx = (*conn)->begin();
        if (!tx.ok()) die(tx.error().display());
        {
            // OCR text for every tenth lecture; the marker in the first 20.
            auto ids = (*conn)->prepare("SELECT id FROM lectures ORDER BY rowid").rows<std::string>();
            if (!ids.ok()) die(ids.error().display());
            std::size_t marked = 0;
            // The row count is rounded up so that a last, incomplete group of ten still gets a
            // row: 10,000 ids give 1,000 rows and 10,001 give 1,001. The last index read is then
            // (1,001 - 1) * 10 = 10,000, still inside the list.
            bench::seed_rows(**conn, "OCR rows",
                             "INSERT INTO search_index (lecture_id, content, source_type) VALUES (?, ?, 'ocr')",
                             (ids->size() + 9) / 10, [&](db::Statement& st, std::size_t i) {
                                 std::string content = text(30);
                                 // The cap is an absolute count, not a share of the rows, so the
                                 // larger corpus has more text to index but no more marked OCR
                                 // rows.
                                 if (marked < test::kMarkedPerKind) {
                                     content += " " + kMarker;
                                     ++marked;
                                 }
                                 st.bind(1, (*ids)[i * 10]).bind(2, content);
                             });
            // 10,000 searches, one second apart; the marker in five.
            bench::seed_rows(**conn, "search history",
                             "INSERT INTO search_history (id, query, result_count, created_at) VALUES (?, ?, 3, "
                             "datetime(1700000000 + ?, 'unixepoch'))",
                             10'000, [&](db::Statement& st, std::size_t i) {
                                 // Queries cycle through one, two and three words before a marker
                                 // is added.
                                 std::string q = text(1 + i % 3);
                                 // True for rows 1999, 3999, 5999, 7999 and 9999. Row 9999 also
                                 // has the latest created_at, so the newest entry of the history
                                 // is a match.
                                 if (i % 2000 == 1999) q += " " + kMarker;
                                 st.bind(1, "h" + std::to_string(i)).bind(2, q).bind(3, static_cast<std::int64_t>(i));
                             });
        }
        // The commit has to come inside this block, while the connection is still held; the
        // updates after it take the connection again and work on the committed rows.
        if (auto r = tx->commit(); !r.ok()) die(r.error().display());
        }
        // Every lecture filed round-robin into the 250 folders; the marked titles into one
        // subfolder of root-0.
        run_sql(*pool,
                "CREATE TEMP TABLE folder_seq AS SELECT row_number() OVER (ORDER BY rowid) - 1 AS n, id FROM folders; "
                "UPDATE lectures SET folder_id = (SELECT id FROM folder_seq WHERE n = lectures.rowid % 250); "
                "DROP TABLE folder_seq;");
        // Has to follow the round-robin update, which would otherwise scatter the marked lectures
        // again. They go into a child of root-0, not root-0 itself, so a search of root-0 finds
        // them only by way of its subfolders. The marker is pasted into the SQL text, so it must
        // not contain a single quote.
        run_sql(*pool, "UPDATE lectures SET folder_id = 'root-0-c1' WHERE title LIKE '%" + kMarker + "%'");
    }
};

// Each corpus is built on the first call that needs it and then shared, so the benchmarks, and the
// repeated calls the framework makes to settle on an iteration count, don't seed again. Any value
// of rounds other than 1 selects the large one.
Library& library(int rounds) {
    // Built on the first call whatever rounds is, so asking for the large corpus alone still seeds
    // this one too.
    static Library small(1);
    if (rounds == 1) return small;
    static Library large(10);
    return large;
}

// Looks the library up before the timed loop, so seeding is not counted. Each iteration is one
// whole dispatcher call, and a failed answer stops the run, since timing an error reply would make
// the command look fast.
void run_command(benchmark::State& state, int rounds, const char* name, const std::string& args) {
    auto& lib = library(rounds);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto a = lib.h.invoke(name, args);
        if (!a.ok) die(a.json);
        // Overwritten on each pass, so the counter shows the size of the last answer and not a
        // sum.
        bytes = a.json.size();
        benchmark::DoNotOptimize(a.json.data());
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
    state.counters["entities"] = static_cast<double>(lib.corpus.entities());
}

// Steps every row of `sql` with the operands bound as texts (in order), reading every column.
struct Raw {
    const char* sql;
    std::vector<std::string> operands;
};
void run_raw(benchmark::State& state, int rounds, const std::vector<Raw>& statements) {
    auto& lib = library(rounds);
    // Held until the function returns. As it is the pool's only connection, nothing in here may
    // invoke a command through the dispatcher, which would need the same one.
    auto conn = lib.pool->acquire();
    if (!conn.ok()) die(conn.error().display());
    sqlite3* db = (*conn)->handle();
    std::vector<sqlite3_stmt*> prepared;
    for (const auto& s : statements) {
        sqlite3_stmt* st = nullptr;
        // Preparing happens once, outside the loop, so the floor leaves out parsing and planning.
        // The persistent flag tells SQLite that the statement will be kept and reused many times.
        if (sqlite3_prepare_v3(db, s.sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
            die(sqlite3_errmsg(db));
        prepared.push_back(st);
    }
    std::size_t rows = 0;
    for (auto _ : state) {
        // Starts again at zero on each pass, so the counter gives the rows of a single pass, added
        // up over its statements.
        rows = 0;
        std::size_t touched = 0;
        for (std::size_t i = 0; i < prepared.size(); ++i) {
            sqlite3_stmt* st = prepared[i];
            // SQLite numbers parameters from 1, hence p + 1. SQLITE_STATIC makes it keep the
            // pointer without copying, which holds here because the operands belong to constants
            // that outlive the loop.
            for (std::size_t p = 0; p < statements[i].operands.size(); ++p)
                sqlite3_bind_text(st, static_cast<int>(p + 1), statements[i].operands[p].data(),
                                  static_cast<int>(statements[i].operands[p].size()), SQLITE_STATIC);
            while (sqlite3_step(st) == SQLITE_ROW) {
                ++rows;
                for (int c = 0; c < sqlite3_column_count(st); ++c) {
                    // Text is fetched before its length, the order SQLite asks for, since the
                    // fetch may convert the value. Adding the lengths up gives the reads a result
                    // that the compiler can't discard.
                    if (sqlite3_column_type(st, c) == SQLITE_TEXT) {
                        sqlite3_column_text(st, c);
                        touched += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
                    } else {
                        // Numbers, and NULL read as 0.0, add one when they are not zero, so that
                        // these columns are read as well.
                        touched += static_cast<std::size_t>(sqlite3_column_double(st, c) != 0);
                    }
                }
            }
            // A statement that has been stepped refuses new bindings until it is reset, so the
            // next pass depends on this call.
            sqlite3_reset(st);
        }
        benchmark::DoNotOptimize(touched);
    }
    // The statements belong to the borrowed connection and are finalised while it is still held.
    for (auto* st : prepared) sqlite3_finalize(st);
    state.counters["rows"] = static_cast<double>(rows);
}

// The star stands outside the quotes, where FTS5 reads it as the prefix operator: for a marker abc
// this is "abc"*, which also matches abcd.
const std::string kPrefix = "\"" + kMarker + "\"*";
// Here the star is inside the quotes, so FTS5 hands it to the tokenizer as part of the phrase
// instead of treating it as an operator: abc gives "abc*". The two forms are different queries and
// can't be swapped.
const std::string kPhrase = "\"" + kMarker + "*\"";

// Ordering by rank puts the best matches first, because FTS5 gives better matches the smaller
// value. LIMIT 20 bounds the rows of a pass at both corpus sizes.
const std::vector<Raw> kSearchQueryRaw = {
    {"SELECT lecture_id, snippet(search_index, 1, '<b>', '</b>', '...', 64) AS snippet, source_type FROM search_index "
     "WHERE search_index MATCH ? ORDER BY rank LIMIT 20",
     {kPrefix}}};
// The folder id is bound twice, once for lectures directly in root-0 and once for those in its
// direct children; deeper levels are not searched. The order of the operands has to follow the
// question marks.
const std::vector<Raw> kFolderSearchRaw = {
    {"SELECT l.id AS entity_id, f.title, snippet(lectures_fts, 1, '<b>', '</b>', '...', 64) AS snippet, l.updated_at, "
     "rank AS score FROM lectures_fts f JOIN lectures l ON f.rowid = l.rowid WHERE lectures_fts MATCH ? AND "
     "(l.folder_id = ? OR l.folder_id IN (SELECT id FROM folders WHERE parent_id = ?)) AND l.trashed_at IS NULL "
     "ORDER BY rank LIMIT 50",
     {kPhrase, "root-0", "root-0"}}};
// Both statements run in each pass, so the row counter is at most 3 + 4 = 7. The pattern begins
// with a wildcard, so an index on query can't narrow it, but the history has 10,000 rows at either
// corpus size.
const std::vector<Raw> kSuggestionsRaw = {
    {"SELECT DISTINCT query FROM search_history WHERE query LIKE ? ORDER BY created_at DESC LIMIT 3",
     {"%" + kMarker + "%"}},
    {"SELECT title, entity_type FROM global_search_index WHERE global_search_index MATCH ? ORDER BY rank LIMIT 4",
     {kPhrase}}};

// The quote call supplies the quotation marks and escaping, so a marker abc gives {"query":"abc"}.
const std::string kSearchQueryArgs = R"({"query":)" + json::quote(kMarker) + "}";
const std::string kFolderArgs = R"({"folderId":"root-0","query":)" + json::quote(kMarker) + "}";
const std::string kSuggestionArgs = R"({"partialQuery":)" + json::quote(kMarker) + "}";

// The second argument is the number of seeding rounds: 1 for the 10k names and 10 for the 100k
// names. A command and its raw twin must pass the same number, or they would run on different
// corpora.
void BM_SearchQuery10k(benchmark::State& s) { run_command(s, 1, "search_query", kSearchQueryArgs); }
void BM_SearchQueryRaw10k(benchmark::State& s) { run_raw(s, 1, kSearchQueryRaw); }
void BM_SearchQuery100k(benchmark::State& s) { run_command(s, 10, "search_query", kSearchQueryArgs); }
void BM_SearchQueryRaw100k(benchmark::State& s) { run_raw(s, 10, kSearchQueryRaw); }
void BM_FolderSearch10k(benchmark::State& s) { run_command(s, 1, "folder_search", kFolderArgs); }
void BM_FolderSearchRaw10k(benchmark::State& s) { run_raw(s, 1, kFolderSearchRaw); }
void BM_FolderSearch100k(benchmark::State& s) { run_command(s, 10, "folder_search", kFolderArgs); }
void BM_FolderSearchRaw100k(benchmark::State& s) { run_raw(s, 10, kFolderSearchRaw); }
void BM_Suggestions10k(benchmark::State& s) { run_command(s, 1, "get_search_suggestions", kSuggestionArgs); }
void BM_SuggestionsRaw10k(benchmark::State& s) { run_raw(s, 1, kSuggestionsRaw); }
void BM_Suggestions100k(benchmark::State& s) { run_command(s, 10, "get_search_suggestions", kSuggestionArgs); }
void BM_SuggestionsRaw100k(benchmark::State& s) { run_raw(s, 10, kSuggestionsRaw); }

// The 10k group is registered before the 100k group, so a run filtered to the small names never
// builds the large corpus.
BENCHMARK(BM_SearchQuery10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchQueryRaw10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FolderSearch10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FolderSearchRaw10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Suggestions10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SuggestionsRaw10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchQuery100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchQueryRaw100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FolderSearch100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FolderSearchRaw100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Suggestions100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SuggestionsRaw100k)->Unit(benchmark::kMicrosecond);

}  // namespace

// Each triple sets a command against its floor at both sizes and then the command at 100,000
// against itself at 10,000; that last ratio shows whether its time grows with the corpus. The
// names must be kept equal to those registered above.
int main(int argc, char** argv) {
    return lumora::bench::run_with_ratios(argc, argv,
                                          {{"BM_SearchQuery10k", "BM_SearchQueryRaw10k"},
                                           {"BM_SearchQuery100k", "BM_SearchQueryRaw100k"},
                                           {"BM_SearchQuery100k", "BM_SearchQuery10k"},
                                           {"BM_FolderSearch10k", "BM_FolderSearchRaw10k"},
                                           {"BM_FolderSearch100k", "BM_FolderSearchRaw100k"},
                                           {"BM_FolderSearch100k", "BM_FolderSearch10k"},
                                           {"BM_Suggestions10k", "BM_SuggestionsRaw10k"},
                                           {"BM_Suggestions100k", "BM_SuggestionsRaw100k"},
                                           {"BM_Suggestions100k", "BM_Suggestions10k"}});
}
