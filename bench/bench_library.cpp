// Lecture library over 10,000 seeded lectures (3 tags each, 30 folders): lectures_list with
// no filter, with a tag filter and with a text filter, and dashboard_summary, each invoked
// through the dispatcher, beside a floor measured in the same run: the same SELECT with the
// same ORDER BY plus one tag look-up per row through one reused statement, hand-written on the
// same (single) pooled connection. The dispatcher path adds argument and filter decoding,
// record building, JSON writing and the task hand-over; the dashboard also walks the default
// storage folder.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dispatch_fixture.hpp"
#include "json/writer.hpp"
#include "ratio_reporter.hpp"
#include "support/library_fixture.hpp"

namespace {

using namespace lumora;

constexpr std::size_t kLectures = 10'000;

constexpr const char* kSelect =
    "SELECT id, title, course_label, folder_id, created_at, updated_at, duration_ms, source, is_favorite, "
    "is_pinned, video_path, deleted_at, color_label, course, semester, teacher, subject, is_archived, "
    "description, workspace_type FROM lectures WHERE deleted_at IS NULL";
constexpr const char* kOrder = " ORDER BY updated_at DESC";
constexpr const char* kTagIn =
    " AND (id IN (SELECT lt.lecture_id FROM lecture_tags lt JOIN tags t ON t.id = lt.tag_id WHERE t.name IN (?)))";
constexpr const char* kTitleLike = " AND (title LIKE ?)";
constexpr const char* kTagsOf =
    "SELECT t.name FROM tags t JOIN lecture_tags lt ON t.id = lt.tag_id WHERE lt.lecture_id = ?";

using bench::die;

struct Library : bench::DispatchFixture {
    Library() {
        auto seeded = test::seed_library(
            *pool, {.lectures = kLectures, .folders = 30, .tags = 50, .tags_per_lecture = 3, .pinned_every = 40});
        if (!seeded.ok()) die(seeded.error().display());
    }
};

Library& library() {
    static Library lib;
    return lib;
}

std::string filter_args(const char* filter) { return "{\"filterJson\":" + json::quote(filter) + "}"; }

constexpr const char* kTagFilter =
    R"({"matchType":"all","conditions":[{"field":"tags","operator":"in","value":["Tag 7"]}]})";
constexpr const char* kTextFilter =
    R"({"matchType":"all","conditions":[{"field":"title","operator":"contains","value":"fourier"}]})";

void run_command(benchmark::State& state, const char* name, const std::string& args) {
    auto& lib = library();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto a = lib.h.invoke(name, args);
        if (!a.ok) die(a.json);
        bytes = a.json.size();
        benchmark::DoNotOptimize(a.json.data());
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// The floor: the hand-written statements, every column of every row touched, then one tag
// look-up per lecture with a reused statement.
void run_floor(benchmark::State& state, const std::string& where, const char* bound) {
    auto& lib = library();
    auto conn = lib.pool->acquire();
    if (!conn.ok()) die(conn.error().display());
    sqlite3* db = (*conn)->handle();
    const std::string sql = kSelect + where + kOrder;
    sqlite3_stmt* list = nullptr;
    sqlite3_stmt* tags = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &list, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(db, kTagsOf, -1, SQLITE_PREPARE_PERSISTENT, &tags, nullptr) != SQLITE_OK)
        die(sqlite3_errmsg(db));
    std::size_t rows = 0;
    for (auto _ : state) {
        std::vector<std::string> ids;
        std::size_t touched = 0;
        sqlite3_reset(list);
        if (bound) sqlite3_bind_text(list, 1, bound, -1, SQLITE_STATIC);
        while (sqlite3_step(list) == SQLITE_ROW) {
            ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)),
                             static_cast<std::size_t>(sqlite3_column_bytes(list, 0)));
            for (int c = 1; c < 20; ++c) {
                if (sqlite3_column_type(list, c) == SQLITE_TEXT) {
                    sqlite3_column_text(list, c);
                    touched += static_cast<std::size_t>(sqlite3_column_bytes(list, c));
                } else {
                    touched += static_cast<std::size_t>(sqlite3_column_int64(list, c));
                }
            }
        }
        sqlite3_reset(list);
        std::size_t names = 0;
        for (const auto& id : ids) {
            sqlite3_reset(tags);
            sqlite3_bind_text(tags, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
            while (sqlite3_step(tags) == SQLITE_ROW) {
                sqlite3_column_text(tags, 0);
                names += static_cast<std::size_t>(sqlite3_column_bytes(tags, 0));
            }
        }
        sqlite3_reset(tags);
        rows = ids.size();
        benchmark::DoNotOptimize(touched);
        benchmark::DoNotOptimize(names);
    }
    sqlite3_finalize(list);
    sqlite3_finalize(tags);
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_ListNoFilter(benchmark::State& s) { run_command(s, "lectures_list", "{}"); }
void BM_Floor_ListNoFilter(benchmark::State& s) { run_floor(s, "", nullptr); }
void BM_ListTagFilter(benchmark::State& s) { run_command(s, "lectures_list", filter_args(kTagFilter)); }
void BM_Floor_ListTagFilter(benchmark::State& s) { run_floor(s, kTagIn, "Tag 7"); }
void BM_ListTextFilter(benchmark::State& s) { run_command(s, "lectures_list", filter_args(kTextFilter)); }
void BM_Floor_ListTextFilter(benchmark::State& s) { run_floor(s, kTitleLike, "%fourier%"); }
void BM_Dashboard(benchmark::State& s) { run_command(s, "dashboard_summary", "{}"); }
void BM_Floor_Dashboard(benchmark::State& s) { run_floor(s, "", nullptr); }

BENCHMARK(BM_ListNoFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_ListNoFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListTagFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_ListTagFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListTextFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_ListTextFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dashboard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_Dashboard)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return lumora::bench::run_with_ratios(argc, argv,
                                          {{"BM_ListNoFilter", "BM_Floor_ListNoFilter"},
                                           {"BM_ListTagFilter", "BM_Floor_ListTagFilter"},
                                           {"BM_ListTextFilter", "BM_Floor_ListTextFilter"},
                                           {"BM_Dashboard", "BM_Floor_Dashboard"}});
}
