// Lecture library over seeded lectures (3 tags each, 30 folders): lectures_list with no filter
// at 10,000 and 50,000 lectures, with a tag filter and with a text filter at 10,000, and
// dashboard_summary, each invoked through the dispatcher, beside a floor measured in the same
// run: the same columns and tag names read with one lecture statement and one tag statement,
// hand-written on the same (single) pooled connection, and written as the same JSON into one
// buffer. The dispatcher path adds argument and filter decoding, the record mapping with its
// UTF-8 checks, the task hand-over and the reply; the dashboard also sums and walks the
// default storage folder.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch_fixture.hpp"
#include "json/writer.hpp"
#include "ratio_reporter.hpp"
#include "support/library_fixture.hpp"

namespace {

using namespace lumora;

// The order of these 20 columns is a contract with run_floor, which uses the column number as an
// index into its key table and in the switch that picks each value's JSON form. A column added or
// moved here has to be changed there too.
constexpr const char* kSelect =
    "SELECT id, title, course_label, folder_id, created_at, updated_at, duration_ms, source, is_favorite, "
    "is_pinned, video_path, deleted_at, color_label, course, semester, teacher, subject, is_archived, "
    "description, workspace_type FROM lectures";
// Opens the WHERE clause, so the filter fragments below can begin with AND and be appended
// straight after it.
constexpr const char* kLive = " WHERE deleted_at IS NULL";
constexpr const char* kOrder = " ORDER BY updated_at DESC";
// Holds exactly one parameter, as does kTitleLike; run_floor binds a single operand at position 1
// and has no way to pass a second.
constexpr const char* kTagIn =
    " AND (id IN (SELECT lt.lecture_id FROM lecture_tags lt JOIN tags t ON t.id = lt.tag_id WHERE t.name IN (?)))";
constexpr const char* kTitleLike = " AND (title LIKE ?)";
// Sorted by lecture id because run_floor starts a new group whenever the id changes and later
// searches the groups by id.
constexpr const char* kAllTags =
    "SELECT lt.lecture_id, t.name FROM lecture_tags lt JOIN tags t ON t.id = lt.tag_id ORDER BY lt.lecture_id, "
    "lt.tag_id";
// Ends inside an open subquery. run_floor appends the same WHERE text as the lecture statement
// uses, then the closing parenthesis and the ordering, so the tags read are those of the selected
// lectures.
constexpr const char* kTagsOfSelected =
    "SELECT lt.lecture_id, t.name FROM lecture_tags lt JOIN tags t ON t.id = lt.tag_id WHERE lt.lecture_id IN "
    "(SELECT id FROM lectures";

using bench::die;

// The dispatcher and the floor share the fixture's one pooled connection.
struct Library : bench::DispatchFixture {
    // At 10,000 lectures three tags each make 30,000 links, which over 50 tags is 600 lectures per
    // tag on average; this sets how much the tag filter leaves over.
    explicit Library(std::size_t lectures) {
        auto seeded = test::seed_library(
            *pool, {.lectures = lectures, .folders = 30, .tags = 50, .tags_per_lecture = 3, .pinned_every = 40});
        if (!seeded.ok()) die(seeded.error().display());
    }
};

// Keeps one library for each lecture count until the program ends. A new key starts as a null
// pointer and is seeded on first use, so the benchmarks at 10,000 share one database and the order
// in which they run doesn't matter.
Library& library(std::size_t lectures) {
    static std::map<std::size_t, std::unique_ptr<Library>> all;
    auto& slot = all[lectures];
    if (!slot) slot = std::make_unique<Library>(lectures);
    return *slot;
}

// The command takes its filter as JSON text inside a JSON string, so the filter is escaped once
// more: {"a":1} becomes {"filterJson":"{\"a\":1}"}.
std::string filter_args(const char* filter) { return "{\"filterJson\":" + json::quote(filter) + "}"; }

// The tag named here has to be the one bound by BM_Floor_ListTagFilter, and the word in
// kTextFilter the one in the floor's LIKE pattern; otherwise the two sides would select different
// lectures.
constexpr const char* kTagFilter =
    R"({"matchType":"all","conditions":[{"field":"tags","operator":"in","value":["Tag 7"]}]})";
constexpr const char* kTextFilter =
    R"({"matchType":"all","conditions":[{"field":"title","operator":"contains","value":"fourier"}]})";

// Fetches the library ahead of the loop to keep seeding out of the time. The answer size is
// reported under the same counter name as the floor's, so a difference in what the two sides write
// can be seen.
void run_command(benchmark::State& state, std::size_t lectures, const char* name, const std::string& args) {
    auto& lib = library(lectures);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto a = lib.h.invoke(name, args);
        if (!a.ok) die(a.json);
        bytes = a.json.size();
        benchmark::DoNotOptimize(a.json.data());
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// --- the floor ---------------------------------------------------------------------------------

// A JSON string literal, escaping only what JSON requires.
void put_string(std::string& out, std::string_view s) {
    out += '"';
    // Start of the stretch not yet copied. Plain characters only move the index on, and a stretch
    // is appended whole when a character needs escaping: for a"b the loop appends a, then \", sets
    // run to 2, and the final append adds b.
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Without the unsigned cast, the bytes of multi-byte UTF-8 characters could be negative,
        // compare below 0x20 and be escaped as control characters.
        const auto ch = static_cast<unsigned char>(s[i]);
        if (ch >= 0x20 && ch != '"' && ch != '\\') continue;
        out.append(s.data() + run, i - run);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", ch);
            out += esc;
        }
        run = i + 1;
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

// The view points into SQLite's own memory and ends with the next step, reset or finalize of the
// statement, so a value needed longer must be copied. NULL comes back as an empty view, so a
// caller that must tell the two apart checks the column type first.
std::string_view column_text(sqlite3_stmt* st, int c) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st, c))) : std::string_view();
}

void put_text(std::string& out, sqlite3_stmt* st, int c) { put_string(out, column_text(st, c)); }

// Keeps NULL and the empty string apart: the first is written as null, the second as "".
void put_optional_text(std::string& out, sqlite3_stmt* st, int c) {
    if (sqlite3_column_type(st, c) == SQLITE_NULL)
        out += "null";
    else
        put_text(out, st, c);
}

void put_integer(std::string& out, std::int64_t v) {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters and a terminator.
    char buf[24];
    out.append(buf, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v))));
}

// The lecture statement and one tag statement (every tag row, or those of the selected
// lectures), the tags grouped by lecture id, then the lectures written as JSON into one buffer.
void run_floor(benchmark::State& state, std::size_t lectures, const std::string& where, const char* bound) {
    // A null bound means that the WHERE text has no parameter; otherwise it must have exactly one.
    // The connection is held to the end, so no command may be invoked from here.
    auto& lib = library(lectures);
    auto conn = lib.pool->acquire();
    if (!conn.ok()) die(conn.error().display());
    sqlite3* db = (*conn)->handle();
    const std::string list_sql = kSelect + where + kOrder;
    // Without an operand every tag link is read, including those of deleted lectures; their groups
    // are simply never looked up.
    const std::string tags_sql = bound ? kTagsOfSelected + where + ") ORDER BY lt.lecture_id, lt.tag_id" : kAllTags;
    sqlite3_stmt* list = nullptr;
    sqlite3_stmt* tags = nullptr;
    if (sqlite3_prepare_v3(db, list_sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &list, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(db, tags_sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &tags, nullptr) != SQLITE_OK)
        die(sqlite3_errmsg(db));
    // Indexed by column number. Each entry carries the punctuation before its key, and the first
    // opens the object, so the loop adds no commas between fields.
    static const char* const keys[] = {
        "{\"id\":",        ",\"title\":",      ",\"courseLabel\":", ",\"folderId\":",    ",\"createdAt\":",
        ",\"updatedAt\":", ",\"durationMs\":", ",\"source\":",      ",\"isFavorite\":",  ",\"isPinned\":",
        ",\"videoPath\":", ",\"deletedAt\":",  ",\"colorLabel\":",  ",\"course\":",      ",\"semester\":",
        ",\"teacher\":",   ",\"subject\":",    ",\"isArchived\":",  ",\"description\":", ",\"workspaceType\":"};
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The tag rows come grouped by lecture id, in ascending order: each lecture's names are
        // written once as JSON, the lectures found again by binary search.
        struct Group {
            // Positions and not pointers, because the arena may move as it grows. The names_size
            // of a group stays 0 until the next group begins or the rows run out.
            std::size_t id_at, id_size, names_at, names_size;
        };
        std::string arena;
        std::vector<Group> groups;
        auto view = [&](std::size_t at, std::size_t size) { return std::string_view(arena).substr(at, size); };
        if (bound) sqlite3_bind_text(tags, 1, bound, -1, SQLITE_STATIC);
        while (sqlite3_step(tags) == SQLITE_ROW) {
            const std::string_view id = column_text(tags, 0);
            if (groups.empty() || view(groups.back().id_at, groups.back().id_size) != id) {
                // The previous group is closed before the new id is appended; afterwards its size
                // would take in that id as well.
                if (!groups.empty()) groups.back().names_size = arena.size() - groups.back().names_at;
                // Id and names lie next to each other. Lecture a1 with tags x and y fills the
                // arena with a1"x","y", so id_at is 0, id_size 2, names_at 2 and names_size 9 - 2
                // = 7.
                groups.push_back({arena.size(), id.size(), arena.size() + id.size(), 0});
                arena += id;
            } else {
                arena += ',';
            }
            put_string(arena, column_text(tags, 1));
        }
        // No later id follows to close the last group. The check covers a result without tag rows.
        if (!groups.empty()) groups.back().names_size = arena.size() - groups.back().names_at;
        sqlite3_reset(tags);

        // Built afresh in each pass, so the floor pays for allocating and growing its answer too.
        std::string out;
        out.reserve(64 * 1024);
        out += '[';
        // The lecture statement repeats the same WHERE text, so it takes the same operand at the
        // same position.
        if (bound) sqlite3_bind_text(list, 1, bound, -1, SQLITE_STATIC);
        bool first = true;
        while (sqlite3_step(list) == SQLITE_ROW) {
            if (!first) out += ',';
            first = false;
            for (int c = 0; c < 20; ++c) {
                out += keys[c];
                // Required texts are written directly, the flags in 8, 9 and 17 turn from integers
                // into true or false, and the duration is a plain number. Column 11 is a number or
                // null. The default case covers the remaining texts, which may be NULL.
                switch (c) {
                    case 0:
                    case 1:
                    case 4:
                    case 5:
                    case 7: put_text(out, list, c); break;
                    case 6: put_integer(out, sqlite3_column_int64(list, c)); break;
                    case 8:
                    case 9:
                    case 17: out += sqlite3_column_int64(list, c) ? "true" : "false"; break;
                    case 11:
                        if (sqlite3_column_type(list, c) == SQLITE_NULL)
                            out += "null";
                        else
                            put_integer(out, sqlite3_column_int64(list, c));
                        break;
                    default: put_optional_text(out, list, c);
                }
                // The tags are no column of this statement; they are put between isPinned and
                // videoPath, after column 9.
                if (c == 9) {
                    out += ",\"tags\":[";
                    const std::string_view id = column_text(list, 0);
                    // The search needs the groups in ascending byte order. SQLite's default
                    // collation sorts text that way and string_view compares bytes the same way,
                    // so the order from the tag statement can be used as it is.
                    const auto it = std::lower_bound(groups.begin(), groups.end(), id, [&](const Group& g, auto key) {
                        return view(g.id_at, g.id_size) < key;
                    });
                    // lower_bound gives the first id that is not smaller, which may belong to
                    // another lecture, so equality is checked. A lecture without tags gets an
                    // empty array.
                    if (it != groups.end() && view(it->id_at, it->id_size) == id)
                        out += view(it->names_at, it->names_size);
                    out += ']';
                }
            }
            out += '}';
        }
        out += ']';
        // Ends the read, so that the next pass can bind and step the statement again.
        sqlite3_reset(list);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // Both statements are finalised before the connection goes back to the pool on return.
    sqlite3_finalize(list);
    sqlite3_finalize(tags);
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// The lecture count comes from the Arg values in the registration below; the filtered and
// dashboard benchmarks fix it at 10,000.
void BM_ListNoFilter(benchmark::State& s) { run_command(s, s.range(0), "lectures_list", "{}"); }
void BM_Floor_ListNoFilter(benchmark::State& s) { run_floor(s, s.range(0), kLive, nullptr); }
void BM_ListTagFilter(benchmark::State& s) { run_command(s, 10'000, "lectures_list", filter_args(kTagFilter)); }
void BM_Floor_ListTagFilter(benchmark::State& s) { run_floor(s, 10'000, std::string(kLive) + kTagIn, "Tag 7"); }
void BM_ListTextFilter(benchmark::State& s) { run_command(s, 10'000, "lectures_list", filter_args(kTextFilter)); }
void BM_Floor_ListTextFilter(benchmark::State& s) {
    run_floor(s, 10'000, std::string(kLive) + kTitleLike, "%fourier%");
}
void BM_Dashboard(benchmark::State& s) { run_command(s, 10'000, "dashboard_summary", "{}"); }
// The same work as the unfiltered list floor at 10,000, so the dashboard is measured against
// reading and writing the full listing.
void BM_Floor_Dashboard(benchmark::State& s) { run_floor(s, 10'000, kLive, nullptr); }

// Wall-clock time is used because a command may do its work on another thread, which the CPU time
// of the benchmark's own thread would leave out.
BENCHMARK(BM_ListNoFilter)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Floor_ListNoFilter)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListTagFilter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Floor_ListTagFilter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListTextFilter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Floor_ListTextFilter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Dashboard)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Floor_Dashboard)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Pairs each command with the floor that has the same filter and lecture count; a size given
// through Arg appears in the name after a slash.
int main(int argc, char** argv) {
    return lumora::bench::run_with_ratios(argc, argv,
                                          {{"BM_ListNoFilter/10000", "BM_Floor_ListNoFilter/10000"},
                                           {"BM_ListNoFilter/50000", "BM_Floor_ListNoFilter/50000"},
                                           {"BM_ListTagFilter", "BM_Floor_ListTagFilter"},
                                           {"BM_ListTextFilter", "BM_Floor_ListTextFilter"},
                                           {"BM_Dashboard", "BM_Floor_Dashboard"}});
}
