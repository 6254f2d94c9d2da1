// Storage benchmarks, each beside a floor measured in the same run:
// - the storage breakdown (and the folder walk alone) over a Data folder of 50,000 files,
//   against `du -sb` on the same folder (du also counts folder sizes and counts hard links
//   once, so compare times, not totals);
// - the database backup of a 200 MB database (VACUUM INTO a 0600 temporary file, fsync,
//   rename) against `sqlite3 DB "VACUUM INTO '…'"` (which does not fsync);
// - moving the storage root of a library of 10,000 lectures (each with a video and a
//   screenshot path) to another folder on the same file system, against the folder rename and
//   the same path rewrites on a copy of the database without its triggers.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "database/init.hpp"
#include "ratio_reporter.hpp"
#include "seed.hpp"
#include "services/storage/files.hpp"
#include "services/storage/media.hpp"
#include "services/storage/relocation.hpp"
#include "shell/headless/headless_shell.hpp"
#include "support/library_fixture.hpp"

extern char** environ;

namespace {

using namespace lumora;
namespace fs = std::filesystem;

struct Scratch {
    fs::path path;
    Scratch() {
        std::string t = (fs::temp_directory_path() / "lumora-bench-storage-XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        path = t;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// Runs a program with its stdout and stderr sent to /dev/null; its exit status.
int run(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// --- breakdown over 50,000 files ------------------------------------------------------------------

struct Library {
    std::shared_ptr<app::AppContext> ctx;
    std::shared_ptr<DbState> db;
    fs::path root;
};

// A storage root whose Data folder holds 500 folders of 100 small files each, a database with
// 200 lectures whose videos are among them, and a Logs folder.
Library& walk_library() {
    static Library lib = [] {
        Library l;
        l.root = scratch().path / "walk/LUMORA";
        auto state = db::init_database(l.root / "Data/lumora.sqlite");
        if (!state.ok()) die(state.error().display());
        l.db = std::make_shared<DbState>(std::move(*state));
        std::string bytes(4096, 'x');
        for (int d = 0; d < 500; ++d) {
            const fs::path dir = l.root / "Data/videos" / ("lecture-" + std::to_string(d));
            fs::create_directories(dir);
            for (int f = 0; f < 100; ++f) {
                std::ofstream out(dir / ("part-" + std::to_string(f) + ".webm"), std::ios::binary);
                out.write(bytes.data(), 1 + (d * 100 + f) % 4096);
            }
        }
        fs::create_directories(l.root / "Logs");
        std::ofstream(l.root / "Logs/app.log") << "log\n";
        auto conn = *l.db->pool->acquire();
        bench::seed_rows(*conn, "lectures", "INSERT INTO lectures (id, title, duration_ms, video_path) VALUES (?, 't', 1, ?)",
                         200, [&](db::Statement& st, std::size_t i) {
                             st.bind(1, "L" + std::to_string(i))
                                 .bind(2, (l.root / "Data/videos" / ("lecture-" + std::to_string(i)) / "part-0.webm")
                                              .native());
                         });
        app::StoragePaths paths{l.root, l.root, scratch().path / "config"};
        l.ctx = std::make_shared<app::AppContext>(std::make_shared<platform::HeadlessShell>(), paths, 1);
        return l;
    }();
    return lib;
}

void BM_StorageBreakdown_50kFiles(benchmark::State& state) {
    auto& lib = walk_library();
    for (auto _ : state) {
        auto b = storage::storage_breakdown(*lib.ctx, *lib.db->pool);
        if (!b.ok()) state.SkipWithError(b.error().display().c_str());
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_StorageBreakdown_50kFiles)->Unit(benchmark::kMillisecond);

void BM_DirSize_50kFiles(benchmark::State& state) {
    auto& lib = walk_library();
    for (auto _ : state) benchmark::DoNotOptimize(storage::dir_size(lib.root / "Data"));
}
BENCHMARK(BM_DirSize_50kFiles)->Unit(benchmark::kMillisecond);

void BM_Floor_DuSb_50kFiles(benchmark::State& state) {
    auto& lib = walk_library();
    for (auto _ : state) {
        if (run({"du", "-sb", (lib.root / "Data").native()}) != 0) state.SkipWithError("du failed");
    }
}
BENCHMARK(BM_Floor_DuSb_50kFiles)->Unit(benchmark::kMillisecond);

// --- backup of a 200 MB database -----------------------------------------------------------------

std::shared_ptr<db::Pool>& big_database() {
    static std::shared_ptr<db::Pool> pool = [] {
        const fs::path file = scratch().path / "big/Data/lumora.sqlite";
        auto state = db::init_database(file);
        if (!state.ok()) die(state.error().display());
        auto conn = *state->pool->acquire();
        if (!conn->exec("CREATE TABLE payload (id INTEGER PRIMARY KEY, data BLOB);"
                        "BEGIN;"
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                        "INSERT INTO payload (data) SELECT randomblob(100000) FROM n;"
                        "COMMIT;"
                        "PRAGMA wal_checkpoint(TRUNCATE);")
                 .ok())
            die("could not fill the database");
        return state->pool;
    }();
    return pool;
}

void BM_BackupDatabase_200MB(benchmark::State& state) {
    auto& pool = big_database();
    const fs::path out = scratch().path / "backup-ours.sqlite";
    const app::StoragePaths paths{scratch().path / "big", scratch().path / "big", scratch().path / "config"};
    const auto ctx = std::make_shared<app::AppContext>(std::make_shared<platform::HeadlessShell>(), paths, 1);
    for (auto _ : state) {
        auto r = storage::backup_database(*ctx, *pool, out.native());
        if (!r.ok()) state.SkipWithError(r.error().display().c_str());
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
    }
    state.counters["db_MB"] = static_cast<double>(fs::file_size(pool->path())) / 1e6;
}
BENCHMARK(BM_BackupDatabase_200MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Floor_Sqlite3VacuumInto_200MB(benchmark::State& state) {
    auto& pool = big_database();
    const fs::path out = scratch().path / "backup-cli.sqlite";
    for (auto _ : state) {
        if (run({"sqlite3", pool->path().native(), "VACUUM INTO '" + out.native() + "'"}) != 0)
            state.SkipWithError("sqlite3 failed");
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Floor_Sqlite3VacuumInto_200MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// --- moving the storage root with 10,000 lectures --------------------------------------------------

constexpr std::size_t kMoveLectures = 10'000;

// A root whose database holds 10,000 seeded lectures, each with its video path and one
// screenshot row under the root (the rows are what a move rewrites; the files are not needed).
fs::path seed_move_library(const fs::path& root) {
    auto state = db::init_database(root / "Data/lumora.sqlite");
    if (!state.ok()) die(state.error().display());
    if (!test::seed_library(*state->pool, {.lectures = kMoveLectures}).ok()) die("could not seed");
    auto conn = *state->pool->acquire();
    const std::string r = root.native();
    if (!conn->exec("BEGIN;"
                    "UPDATE lectures SET video_path = '" +
                    r +
                    "/Data/videos/' || id || '.webm';"
                    "INSERT INTO screenshots (id, lecture_id, file_path, captured_at) "
                    "SELECT 's-' || id, id, '" +
                    r +
                    "/Data/screenshots/' || id || '.png', 1 FROM lectures;"
                    "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);")
             .ok())
        die("could not set the media paths");
    return root / "Data/lumora.sqlite";
}

// The whole of storage_change_location, back and forth between two roots (rename road).
void BM_MoveStorageRoot_10kLectures(benchmark::State& state) {
    const fs::path a = scratch().path / "move/A", b = scratch().path / "move/B";
    const fs::path db = seed_move_library(a);
    auto opened = db::init_database(db);
    if (!opened.ok()) die(opened.error().display());
    DbState db_state(std::move(*opened));
    const app::StoragePaths paths{a, a, scratch().path / "move/config"};
    const auto ctx = std::make_shared<app::AppContext>(std::make_shared<platform::HeadlessShell>(), paths, 1);
    bool at_a = true;
    for (auto _ : state) {
        auto r = storage::change_storage_root(*ctx, db_state, (at_a ? b : a).native());
        if (!r.ok()) {
            state.SkipWithError(r.error().display().c_str());
            break;
        }
        at_a = !at_a;
    }
}
BENCHMARK(BM_MoveStorageRoot_10kLectures)->Unit(benchmark::kMillisecond)->Iterations(4);

// The floor: the same folder rename and the same four path rewrites in one transaction, on a
// copy of the database without its triggers, through SQLite alone.
void BM_Floor_RewritePathsWithoutTriggers_10kLectures(benchmark::State& state) {
    const fs::path a = scratch().path / "floor/A", b = scratch().path / "floor/B";
    const fs::path db = seed_move_library(a);
    sqlite3* conn = nullptr;
    auto sql = [&](const std::string& text) {
        if (sqlite3_exec(conn, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(conn));
    };
    if (sqlite3_open(db.c_str(), &conn) != SQLITE_OK) die("cannot open the floor's database");
    std::vector<std::string> triggers;
    sqlite3_exec(
        conn, "SELECT name FROM sqlite_master WHERE type = 'trigger'",
        [](void* out, int, char** v, char**) {
            static_cast<std::vector<std::string>*>(out)->push_back(v[0]);
            return 0;
        },
        &triggers, nullptr);
    for (const auto& t : triggers) sql("DROP TRIGGER \"" + t + "\"");
    sqlite3_close(conn);
    bool at_a = true;
    for (auto _ : state) {
        const fs::path from = at_a ? a : b, to = at_a ? b : a;
        if (::rename(from.c_str(), to.c_str()) != 0) die("rename failed");
        if (sqlite3_open((to / "Data/lumora.sqlite").c_str(), &conn) != SQLITE_OK) die("cannot open");
        const std::string o = "'" + from.native() + "/'", n = "'" + to.native() + "/'";
        sql("BEGIN");
        for (const char* column : {"lectures.video_path", "screenshots.file_path", "auto_bookmarks.screenshot_path",
                                   "folders.cover_image_path"}) {
            const std::string c(column);
            const std::string table = c.substr(0, c.find('.')), col = c.substr(c.find('.') + 1);
            sql("UPDATE " + table + " SET " + col + " = " + n + " || substr(" + col + ", length(" + o +
                ") + 1) WHERE " + "substr(" + col + ", 1, length(" + o + ")) = " + o);
        }
        sql("COMMIT");
        sqlite3_close(conn);
        at_a = !at_a;
    }
}
BENCHMARK(BM_Floor_RewritePathsWithoutTriggers_10kLectures)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

int main(int argc, char** argv) {
    return lumora::bench::run_with_ratios(
        argc, argv,
        {{"BM_StorageBreakdown_50kFiles", "BM_Floor_DuSb_50kFiles"},
         {"BM_DirSize_50kFiles", "BM_Floor_DuSb_50kFiles"},
         {"BM_BackupDatabase_200MB", "BM_Floor_Sqlite3VacuumInto_200MB"},
         {"BM_MoveStorageRoot_10kLectures", "BM_Floor_RewritePathsWithoutTriggers_10kLectures"}});
}
