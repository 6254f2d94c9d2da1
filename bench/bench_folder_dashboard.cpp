// The folder page: get_folder_dashboard over 10,000 seeded lectures in 30 folders (3 tags
// each) and 5,000 workspace notes tagged with those folders, cold (no cache row: the two counts
// and the upsert run too) and warm (the row cached), invoked through the dispatcher, beside a
// floor measured in the same run: the same statements hand-written on the same (single) pooled
// connection (the folder, the cache row, or on a miss the counts and the upsert in BEGIN
// IMMEDIATE, the ten lectures, their tags one statement each, the ten notes), written as JSON
// into one buffer. A cold dashboard runs on one connection only because it gives its
// connection back before computing.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "core/time.hpp"
#include "dispatch_fixture.hpp"
#include "ratio_reporter.hpp"
#include "seed.hpp"
#include "support/library_fixture.hpp"

namespace {

using namespace lumora;
using bench::die;

// Times the dashboard of one fixed folder twice over, through the dispatcher and through
// hand-written SQLite calls, each with and without a cached statistics row. All four benchmarks
// share one library, seeded on first use, and each run starts by emptying the cache table so that
// nothing carries over from the run before. The floor takes the connection for its whole run,
// prepares its statements once, then binds, steps and resets them in every iteration while
// appending JSON to a string. Because the pool has a single connection, nothing may ask it for
// another while the floor holds that one.
constexpr const char* kFolderId = "folder-003";
constexpr int kNotes = 5'000;

// Seeds the lectures first and only then takes the connection for the notes. The connection goes
// back when the constructor ends, ready for the first benchmark.
struct Library : bench::DispatchFixture {
    Library() {
        auto seeded = test::seed_library(*pool, {.lectures = 10'000, .folders = 30, .tags = 50, .tags_per_lecture = 3});
        if (!seeded.ok()) die(seeded.error().display());
        auto conn = pool->acquire();
        if (!conn.ok()) die(conn.error().display());
        bench::seed_rows(**conn, "workspace notes",
                         "INSERT INTO workspace_notes (id, title, content_html, is_pinned, tags_json, created_at, "
                         "updated_at) VALUES (?, ?, ?, 0, ?, ?, ?)",
                         kNotes, [&](db::Statement& st, std::size_t i) {
                             // Deals the notes out to the folders in turn: 5,000 over 30 folders
                             // is 166 or 167 each.
                             const std::string folder = seeded->folder_ids[i % seeded->folder_ids.size()];
                             char stamp[40];
                             // Days stop at 28, so every month gets a valid date. Index 13 gives
                             // 2024-02-14T13:13:00+00:00. The fixed width makes text order equal
                             // time order, which ORDER BY updated_at relies on.
                             std::snprintf(stamp, sizeof stamp, "2024-%02zu-%02zuT%02zu:%02zu:00+00:00", 1 + i % 12,
                                           1 + i % 28, i % 24, i % 60);
                             st.bind(1, "note-" + std::to_string(i))
                                 .bind(2, "Note " + std::to_string(i))
                                 .bind(3, "<p>Body of note " + std::to_string(i) + " with a little text.</p>")
                                 .bind(4, "[\"study\",\"folder:" + folder + "\"]")
                                 .bind(5, stamp)
                                 .bind(6, stamp);
                         });
    }
    // Empties the table for all folders, over a connection borrowed just for this call. It cannot
    // be used while run_floor holds the pool's only connection.
    void drop_cache_row() {
        auto conn = pool->acquire();
        if (!conn.ok()) die(conn.error().display());
        if (auto r = (*conn)->exec("DELETE FROM folder_statistics_cache"); !r.ok()) die(r.error().display());
    }
};

// Built on the first call, so the seeding is paid once, outside the timed loops, and only if a
// benchmark runs.
Library& library() {
    static auto lib = std::make_unique<Library>();
    return *lib;
}

// For the cold case the row is deleted before every iteration with the clock stopped, so each call
// has to compute the statistics anew. For the warm case it is filled once before the loop and then
// left alone.
void run_command(benchmark::State& state, bool cold) {
    auto& lib = library();
    const std::string args = std::string(R"({"id":")") + kFolderId + "\"}";
    lib.drop_cache_row();
    if (!cold) (void)lib.h.invoke("recompute_folder_statistics", args);
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            lib.drop_cache_row();
            state.ResumeTiming();
        }
        auto a = lib.h.invoke("get_folder_dashboard", args);
        if (!a.ok) die(a.json);
        bytes = a.json.size();
        benchmark::DoNotOptimize(a.json.data());
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// --- the floor ---------------------------------------------------------------------------------

void put_string(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        // As unsigned, UTF-8 bytes from 0x80 up do not compare as negative, so they pass through
        // unchanged instead of being escaped as control characters.
        const auto ch = static_cast<unsigned char>(c);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += c;
        } else if (ch < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", ch);
            out += esc;
        } else {
            out += c;
        }
    }
    out += '"';
}

// The text is fetched before its length, since fetching may convert the value and change the byte
// count. A null pointer gives an empty view. The view is valid only until the statement is stepped
// or reset.
std::string_view column_text(sqlite3_stmt* st, int c) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st, c))) : std::string_view();
}

// Chooses the JSON form by the stored type, so flags come out as 0 or 1 rather than as booleans,
// and a double gets six decimals: 0.0 is written as 0.000000.
void put_column(std::string& out, sqlite3_stmt* st, int c) {
    switch (sqlite3_column_type(st, c)) {
        case SQLITE_NULL: out += "null"; break;
        case SQLITE_INTEGER: out += std::to_string(sqlite3_column_int64(st, c)); break;
        case SQLITE_FLOAT: out += std::to_string(sqlite3_column_double(st, c)); break;
        default: put_string(out, column_text(st, c));
    }
}

// Every column of the current row as "key":value, the keys given.
void put_row(std::string& out, sqlite3_stmt* st, const char* const* keys, int n) {
    // Leaves the object open: the caller adds the closing brace, after any further members, as the
    // lectures do with their tags. keys must hold at least n names in the order of the SELECT's
    // columns.
    out += '{';
    for (int c = 0; c < n; ++c) {
        if (c) out += ',';
        put_string(out, keys[c]);
        out += ':';
        put_column(out, st, c);
    }
}

// The persistent flag tells SQLite that the statement will be kept and reused many times. The
// caller has to finalize it.
sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
    return st;
}

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
}

void run_floor(benchmark::State& state, bool cold) {
    auto& lib = library();
    // Must come before acquire below, because it borrows the same single connection. In the warm
    // case the first iteration therefore misses and writes the row, and the later ones find it.
    lib.drop_cache_row();
    auto conn = lib.pool->acquire();
    if (!conn.ok()) die(conn.error().display());
    sqlite3* db = (*conn)->handle();
    sqlite3_stmt* folder = prepare(
        db,
        "SELECT id, name, parent_id, color, icon, cover_image_path, description, subject, semester, sort_order, "
        "is_locked, is_favorite, is_pinned, is_archived, trashed_at, created_at, updated_at FROM folders WHERE id = ?");
    sqlite3_stmt* cache = prepare(
        db,
        "SELECT folder_id, lecture_count, study_hours, storage_bytes, flashcard_count, quiz_count, note_count, "
        "completion_pct, computed_at FROM folder_statistics_cache WHERE folder_id = ?");
    sqlite3_stmt* count_lectures = prepare(db, "SELECT COUNT(*) FROM lectures WHERE folder_id = ?");
    sqlite3_stmt* count_notes = prepare(db, "SELECT COUNT(*) FROM workspace_notes WHERE tags_json LIKE ?");
    // The four parameters are folder, lecture count, note count and time. If the row already
    // exists, only the two counts and the time are replaced.
    sqlite3_stmt* upsert = prepare(
        db,
        "INSERT INTO folder_statistics_cache (folder_id, lecture_count, study_hours, storage_bytes, "
        "flashcard_count, quiz_count, note_count, completion_pct, computed_at) VALUES (?, ?, 0.0, 0, 0, 0, ?, 0.0, ?) "
        "ON CONFLICT(folder_id) DO UPDATE SET lecture_count = excluded.lecture_count, "
        "note_count = excluded.note_count, computed_at = excluded.computed_at");
    sqlite3_stmt* lectures = prepare(
        db,
        "SELECT id, title, course_label, folder_id, created_at, updated_at, duration_ms, source, is_favorite, "
        "is_pinned, video_path, deleted_at, color_label, course, semester, teacher, subject, is_archived, "
        "description FROM lectures WHERE folder_id = ? AND deleted_at IS NULL ORDER BY created_at DESC LIMIT 10");
    sqlite3_stmt* tags =
        prepare(db, "SELECT t.name FROM tags t JOIN lecture_tags lt ON t.id = lt.tag_id WHERE lt.lecture_id = ?");
    sqlite3_stmt* notes = prepare(
        db,
        "SELECT id, title, content_html, is_pinned, tags_json, created_at, updated_at FROM workspace_notes "
        "WHERE tags_json LIKE ? ORDER BY updated_at DESC LIMIT 10");
    // The key tables run parallel to the SELECT lists above, 17, 9 and 19 columns long; a column
    // added to one has to be added at the same place in the other, and the count passed to put_row
    // changed.
    static const char* const folder_keys[] = {"id",          "name",      "parentId",   "color",     "icon",
                                              "coverImagePath", "description", "subject", "semester", "sortOrder",
                                              "isLocked",    "isFavorite", "isPinned",  "isArchived", "trashedAt",
                                              "createdAt",   "updatedAt"};
    static const char* const stat_keys[] = {"folderId",  "lectureCount", "studyHours",    "storageBytes", "flashcardCount",
                                            "quizCount", "noteCount",    "completionPct", "computedAt"};
    static const char* const lecture_keys[] = {
        "id",        "title",     "courseLabel", "folderId",   "createdAt",  "updatedAt", "durationMs",
        "source",    "isFavorite", "isPinned",   "videoPath",  "deletedAt",  "colorLabel", "course",
        "semester",  "teacher",   "subject",     "isArchived", "description"};
    // Gives %"folder:folder-003"%. The closing quote keeps a longer id such as folder-0031 from
    // matching, and the leading wildcard means that every note's tags have to be examined.
    const std::string pattern = std::string("%\"folder:") + kFolderId + "\"%";
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            // Uses the connection already held; drop_cache_row would ask the pool for a second
            // one.
            exec(db, "DELETE FROM folder_statistics_cache");
            state.ResumeTiming();
        }
        std::string out;
        // One allocation up front spares most of the regrowth while the answer is appended.
        out.reserve(16 * 1024);
        out += "{\"folder\":";
        // SQLITE_STATIC makes no copy, which is fine because the id is a constant that outlives
        // the statement.
        sqlite3_bind_text(folder, 1, kFolderId, -1, SQLITE_STATIC);
        if (sqlite3_step(folder) != SQLITE_ROW) die("no folder");
        put_row(out, folder, folder_keys, 17);
        out += '}';
        // A stepped statement must be reset before it can be bound again in the next iteration,
        // and the reset also ends its read. The same holds for every reset below.
        sqlite3_reset(folder);

        out += ",\"statistics\":";
        sqlite3_bind_text(cache, 1, kFolderId, -1, SQLITE_STATIC);
        if (sqlite3_step(cache) == SQLITE_ROW) {
            put_row(out, cache, stat_keys, 9);
            out += '}';
            sqlite3_reset(cache);
        } else {
            sqlite3_reset(cache);
            // Takes the write lock before counting, so no other writer can change the rows between
            // the counts and the upsert that stores them.
            exec(db, "BEGIN IMMEDIATE");
            sqlite3_bind_text(count_lectures, 1, kFolderId, -1, SQLITE_STATIC);
            // COUNT(*) without GROUP BY yields exactly one row, even when nothing matches, so
            // column 0 can be read after this single step.
            sqlite3_step(count_lectures);
            const auto n_lectures = sqlite3_column_int64(count_lectures, 0);
            sqlite3_reset(count_lectures);
            sqlite3_bind_text(count_notes, 1, pattern.c_str(), -1, SQLITE_STATIC);
            sqlite3_step(count_notes);
            const auto n_notes = sqlite3_column_int64(count_notes, 0);
            sqlite3_reset(count_notes);
            // Bound without a copy, so this string has to live until the upsert has been stepped;
            // it is also the computedAt written to the answer.
            const std::string now = timeutil::rfc3339_utc_now();
            sqlite3_bind_text(upsert, 1, kFolderId, -1, SQLITE_STATIC);
            sqlite3_bind_int64(upsert, 2, n_lectures);
            sqlite3_bind_int64(upsert, 3, n_notes);
            sqlite3_bind_text(upsert, 4, now.c_str(), -1, SQLITE_STATIC);
            if (sqlite3_step(upsert) != SQLITE_DONE) die(sqlite3_errmsg(db));
            sqlite3_reset(upsert);
            exec(db, "COMMIT");
            // Written from the values at hand instead of reading the row back. The zeros match the
            // literals in the INSERT.
            out += "{\"folderId\":";
            put_string(out, kFolderId);
            out += ",\"lectureCount\":" + std::to_string(n_lectures) +
                   ",\"studyHours\":0.0,\"storageBytes\":0,\"flashcardCount\":0,\"quizCount\":0,\"noteCount\":" +
                   std::to_string(n_notes) + ",\"completionPct\":0.0,\"computedAt\":";
            put_string(out, now);
            out += '}';
        }

        // One read transaction gives the lectures, their tags and the notes the same snapshot, and
        // spares taking a read lock for each of up to twelve statement runs.
        exec(db, "BEGIN");
        out += ",\"recentLectures\":[";
        sqlite3_bind_text(lectures, 1, kFolderId, -1, SQLITE_STATIC);
        bool first = true;
        while (sqlite3_step(lectures) == SQLITE_ROW) {
            if (!first) out += ',';
            first = false;
            put_row(out, lectures, lecture_keys, 19);
            out += ",\"tags\":[";
            // The id points into the lectures statement's current row, so SQLite is told to copy
            // it rather than keep the pointer.
            sqlite3_bind_text(tags, 1, reinterpret_cast<const char*>(sqlite3_column_text(lectures, 0)), -1,
                              SQLITE_TRANSIENT);
            bool first_tag = true;
            while (sqlite3_step(tags) == SQLITE_ROW) {
                if (!first_tag) out += ',';
                first_tag = false;
                put_string(out, column_text(tags, 0));
            }
            // Readies the statement for the next lecture; this query runs once per lecture, at
            // most ten times an iteration.
            sqlite3_reset(tags);
            out += "],\"workspaceType\":null}";
        }
        sqlite3_reset(lectures);
        out += "],\"pinnedLectures\":[],\"recentChats\":[],\"recentNotes\":[";
        sqlite3_bind_text(notes, 1, pattern.c_str(), -1, SQLITE_STATIC);
        first = true;
        while (sqlite3_step(notes) == SQLITE_ROW) {
            if (!first) out += ',';
            first = false;
            // Written by hand because the object mixes columns with fixed members. Columns 3 and
            // 4, the pin flag and the tags, are selected but not written.
            out += "{\"id\":";
            put_string(out, column_text(notes, 0));
            out += ",\"folderId\":";
            put_string(out, kFolderId);
            out += ",\"title\":";
            put_string(out, column_text(notes, 1));
            out += ",\"bodyMd\":";
            put_string(out, column_text(notes, 2));
            out += ",\"kind\":\"custom\",\"createdAt\":";
            put_string(out, column_text(notes, 5));
            out += ",\"updatedAt\":";
            put_string(out, column_text(notes, 6));
            out += '}';
        }
        sqlite3_reset(notes);
        exec(db, "COMMIT");
        out += "],\"continueLearning\":null}";
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // The statements have to be finalized while the connection is still held; it goes back to the
    // pool when conn leaves scope.
    for (sqlite3_stmt* st : {folder, cache, count_lectures, count_notes, upsert, lectures, tags, notes})
        sqlite3_finalize(st);
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_DashboardCold(benchmark::State& s) { run_command(s, true); }
void BM_Floor_DashboardCold(benchmark::State& s) { run_floor(s, true); }
void BM_DashboardWarm(benchmark::State& s) { run_command(s, false); }
void BM_Floor_DashboardWarm(benchmark::State& s) { run_floor(s, false); }

// Wall time also covers work done off the benchmark's own thread, which that thread's CPU time
// would miss.
BENCHMARK(BM_DashboardCold)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Floor_DashboardCold)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DashboardWarm)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Floor_DashboardWarm)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Each command is set against the floor with the same cache state, cold with cold and warm
    // with warm.
    return lumora::bench::run_with_ratios(
        argc, argv,
        {{"BM_DashboardCold", "BM_Floor_DashboardCold"}, {"BM_DashboardWarm", "BM_Floor_DashboardWarm"}});
}
