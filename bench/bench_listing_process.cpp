// The lecture listing as a user's shell sees it, beside floors measured in the same run:
// - `lumora-invoke lectures_list` against a running `lumora --headless` over 50,000 seeded
//   lectures (3 tags each), from process start to exit, its output to /dev/null; against the
//   sqlite3 shell writing the same lectures as JSON (`sqlite3 -json`), once with the 20
//   lecture columns and once with the tag names as a 21st column;
// - resident memory of `lumora --headless` over 10,000 lectures after ten listings, against
//   its idle figure (printed after the run; the time shown for it is the listings').
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "database/init.hpp"
#include "dispatch_fixture.hpp"
#include "ratio_reporter.hpp"
#include "support/library_fixture.hpp"
#include "support/process.hpp"

// POSIX leaves this declaration to the program. It has to stand outside the unnamed namespace,
// where it would name a different variable from the C library's.
extern char** environ;

namespace {

using namespace lumora;
namespace fs = std::filesystem;

using bench::die;

constexpr const char* kColumns =
    "id, title, course_label, folder_id, created_at, updated_at, duration_ms, source, is_favorite, is_pinned, "
    "video_path, deleted_at, color_label, course, semester, teacher, subject, is_archived, description, "
    "workspace_type";
// The alias l is what the subquery in kTagsColumn refers to, so the two fragments have to agree on
// it.
constexpr const char* kLiveInOrder = " FROM lectures l WHERE deleted_at IS NULL ORDER BY updated_at DESC";
// Begins with a comma because it is appended directly to kColumns. For a lecture without tags
// json_group_array gives an empty array.
constexpr const char* kTagsColumn =
    ", (SELECT json_group_array(t.name) FROM lecture_tags lt JOIN tags t ON t.id = lt.tag_id "
    "WHERE lt.lecture_id = l.id) AS tags";

// Runs argv (with the home's environment) to its end, output to /dev/null; the seconds taken.
double run_quietly(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        // Inherited variables that env also names are left out, so each name occurs once: with
        // HOME in env, the parent's HOME is dropped here and the new one added below.
        if (!env.count(v.substr(0, v.find('=')))) vars.push_back(v);
    }
    for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
    // The pointers are taken only once vars is complete, as further growth could move the strings
    // and leave them dangling. Both arrays must end in a null pointer.
    std::vector<char*> envp, args;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Only standard input and output are redirected, so error messages of the child still reach
    // the terminal.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    // Taken after the environment and arguments are ready, so the time covers the start, the run
    // and the exit of the child but not the preparation.
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = -1;
    // Searches PATH when the name has no slash, which is how a plain sqlite3 is found.
    const int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by a signal and a non-zero exit both give -1, like a failed start, so callers need
    // only test for a negative time.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// A private home with `lectures` seeded lectures and the program running on it.
struct RunningProgram {
    // Members are initialised in the order they are declared, not the order of the initialiser
    // list: home needs base, and db needs home.
    fs::path base;
    test::PrivateHome home;
    fs::path db;
    std::unique_ptr<test::Child> program;

    static fs::path scratch() {
        // mkdtemp replaces the six X characters in place with a unique suffix, so t holds the real
        // path afterwards.
        std::string t = (fs::temp_directory_path() / "lumora-bench-XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        return t;
    }

    explicit RunningProgram(std::size_t lectures)
        : base(scratch()), home(base), db(home.documents() / "LUMORA" / "Data" / "lumora.sqlite") {
        {
            // The inner block limits the life of this database state, so seeding is over and its
            // handle gone before the program opens the same database.
            auto state = db::init_database(db);
            if (!state.ok()) die(state.error().display());
            auto seeded = test::seed_library(*state->pool,
                                             {.lectures = lectures, .folders = 30, .tags = 50, .tags_per_lecture = 3});
            if (!seeded.ok()) die(seeded.error().display());
        }
        program = std::make_unique<test::Child>(std::vector<std::string>{test::build_binary("lumora"), "--headless"},
                                                home.env());
        const std::string err =
            program->read_err_until("Database initialized successfully.\n", std::chrono::seconds(60));
        // The wait also ends at its time limit, so the text is checked again; what was read goes
        // into the message to show why the start failed.
        if (err.find("Database initialized successfully.") == std::string::npos)
            die("the program did not start: " + err);
        program->read_out_until("?token=", std::chrono::seconds(10));
    }
    ~RunningProgram() {
        // The program is dropped before its home is removed, so the directory is not deleted while
        // it is still in use.
        program.reset();
        std::error_code ec;
        // The error_code overload reports a failure without throwing, which matters in a
        // destructor.
        fs::remove_all(base, ec);
    }

    // Uses the same private environment as the program, so the client works with this home and not
    // the user's. Returns seconds, or -1 on failure.
    double list() const {
        return run_quietly({test::build_binary("lumora-invoke"), "lectures_list", "{}"}, home.env());
    }

    // VmRSS and Pss of the program, in KiB.
    std::pair<long, long> memory() const {
        long rss = 0, pss = 0;
        std::ifstream status("/proc/" + std::to_string(program->pid()) + "/status");
        // The number starts after the six characters of the label; strtol skips the blanks and
        // stops at the unit. A missing line leaves 0.
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) rss = std::strtol(line.c_str() + 6, nullptr, 10);
        // Pss counts a page shared by several processes only in part for each of them, so it shows
        // how much of the resident figure is shared. The colon in the prefix keeps out longer
        // names that begin with Pss.
        std::ifstream rollup("/proc/" + std::to_string(program->pid()) + "/smaps_rollup");
        for (std::string line; std::getline(rollup, line);)
            if (line.rfind("Pss:", 0) == 0) pss = std::strtol(line.c_str() + 4, nullptr, 10);
        return {rss, pss};
    }
};

// One program for each size, started on first use and kept until exit, so the command and both
// sqlite3 floors read the same database file while the same program is running.
RunningProgram& program_with(std::size_t lectures) {
    static std::map<std::size_t, std::unique_ptr<RunningProgram>> all;
    auto& slot = all[lectures];
    if (!slot) slot = std::make_unique<RunningProgram>(lectures);
    return *slot;
}

void BM_Invoke_LecturesList(benchmark::State& state) {
    auto& p = program_with(static_cast<std::size_t>(state.range(0)));
    if (p.list() < 0) die("lumora-invoke lectures_list failed");  // warm, as the floors are after their first run
    for (auto _ : state) {
        const double s = p.list();
        if (s < 0) die("lumora-invoke lectures_list failed");
        // The benchmarks use manual time, so the framework counts only what is reported here.
        state.SetIterationTime(s);
    }
}

// Passes an empty map, so the shell runs in this process's own environment; all it needs of the
// private home is the path of the database.
void sqlite3_json(benchmark::State& state, bool with_tags) {
    auto& p = program_with(static_cast<std::size_t>(state.range(0)));
    const std::string sql = std::string("SELECT ") + kColumns + (with_tags ? kTagsColumn : "") + kLiveInOrder;
    const std::vector<std::string> argv = {"sqlite3", "-json", p.db.string(), sql};
    // An untimed first run, which finds out early whether sqlite3 works and leaves the file in the
    // system's cache for the timed ones.
    if (run_quietly(argv, {}) < 0) die("sqlite3 failed");
    for (auto _ : state) {
        const double s = run_quietly(argv, {});
        if (s < 0) die("sqlite3 failed");
        state.SetIterationTime(s);
    }
}
void BM_Floor_Sqlite3Json(benchmark::State& state) { sqlite3_json(state, false); }
void BM_Floor_Sqlite3JsonWithTags(benchmark::State& state) { sqlite3_json(state, true); }

// The count is fixed at five because each iteration starts a whole process over 50,000 lectures.
BENCHMARK(BM_Invoke_LecturesList)->Arg(50'000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_Sqlite3Json)->Arg(50'000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_Sqlite3JsonWithTags)->Arg(50'000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Ten listings one after another, then four at once, on a program that was idle until then.
std::string g_memory;
void BM_Memory_TenListings(benchmark::State& state) {
    for (auto _ : state) {
        // Starts a program of its own instead of using program_with, because a shared one might
        // already have served listings and would give no idle figure.
        RunningProgram p(static_cast<std::size_t>(state.range(0)));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto idle = p.memory();
        double total = 0;
        for (int i = 0; i < 10; ++i) total += p.list();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto after = p.memory();
        // Each thread starts its own client process, so four listings overlap in the program. All
        // are joined before the memory is read and before p goes away.
        std::vector<std::thread> four;
        for (int i = 0; i < 4; ++i) four.emplace_back([&] { p.list(); });
        for (auto& t : four) t.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto burst = p.memory();
        // The mean of the ten sequential listings; the pauses and the burst are not included.
        state.SetIterationTime(total / 10);
        char line[256];
        // The figures are in KiB and divided by 1024 for display, so 51200 prints as 50.0. The
        // factors compare resident memory with its idle value.
        std::snprintf(line, sizeof line,
                      "resident memory over %ld lectures: idle %.1f MB (PSS %.1f), after ten listings %.1f MB "
                      "(PSS %.1f) = %.2fx idle, after four more at once %.1f MB = %.2fx idle\n",
                      static_cast<long>(state.range(0)), idle.first / 1024.0, idle.second / 1024.0,
                      after.first / 1024.0, after.second / 1024.0, static_cast<double>(after.first) / idle.first,
                      burst.first / 1024.0, static_cast<double>(burst.first) / idle.first);
        g_memory = line;
    }
}
// A single iteration, as each one seeds a new home and overwrites the stored line.
BENCHMARK(BM_Memory_TenListings)->Arg(10'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const int rc =
        lumora::bench::run_with_ratios(argc, argv,
                                       {{"BM_Invoke_LecturesList/50000", "BM_Floor_Sqlite3Json/50000"},
                                        {"BM_Invoke_LecturesList/50000", "BM_Floor_Sqlite3JsonWithTags/50000"}});
    // Printed after the benchmark report so that it doesn't land in the middle of the table; the
    // string is empty when the memory benchmark was not selected.
    if (!g_memory.empty()) std::printf("\n%s", g_memory.c_str());
    return rc;
}
