// Process benchmarks: what one start of the program costs, as the browser's native-messaging
// host will pay it for every extension connection.
// - from starting `lumora --headless` on an existing home to the answer of its first
//   db_health_check (the page's road: bridge file, token exchange, WebSocket, invoke), against
//   a minimal program linked with SQLite and OpenSSL only (bench/process_floor.cpp) that opens
//   the same database and answers the same query over a loopback socket;
// - resident memory (RSS and PSS, /proc/PID/smaps_rollup) of `lumora --headless` idle one
//   second after that first answer, beside the minimal program's.
// Every repetition is one fresh process; minimum, median and maximum are reported, the ratio
// of the medians and the memory figures are printed after the run.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "ratio_reporter.hpp"
#include "shell/bridge/client.hpp"
#include "shell/bridge/token_file.hpp"

extern char** environ;

namespace {

using namespace lumora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kLimit = 30s;
constexpr int kRepetitions = 20;

// A private HOME and XDG folders; the program's home lives as long as the benchmark program.
struct Home {
    fs::path base;
    std::vector<std::string> env;
    Home() {
        std::string t = (fs::temp_directory_path() / "lumora-bench-XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        base = t;
        fs::create_directories(base / "run");
        ::chmod((base / "run").c_str(), 0700);
        env = {"HOME=" + (base / "home").string(), "XDG_CONFIG_HOME=" + (base / "config").string(),
               "XDG_DATA_HOME=" + (base / "data").string(), "XDG_RUNTIME_DIR=" + (base / "run").string()};
        if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    }
    ~Home() {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    fs::path bridge_file() const { return bridge::token_file_path(base / "run" / "com.lumora.assistant"); }
    fs::path database() const { return base / "home" / "Documents" / "LUMORA" / "Data" / "lumora.sqlite"; }
};

// A child with standard input and output on /dev/null, stopped (SIGTERM, then SIGKILL) and
// reaped when it goes away.
class Process {
public:
    Process(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv, envp;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Process() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 1000; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(5ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

// Waits for `file` to appear (the child renames it into place when it listens).
bool wait_for_file(const fs::path& file, const Process& child) {
    const auto deadline = Clock::now() + kLimit;
    while (::access(file.c_str(), F_OK) != 0) {
        if (Clock::now() > deadline || !child.running()) return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

// --- the program ------------------------------------------------------------------------------

const std::string kProgram = std::string(LUMORA_BUILD_DIR) + "/lumora";

// Starts `lumora --headless` and returns once its first db_health_check is answered; the
// seconds it took, or nothing.
std::optional<double> start_program(const Home& home, std::unique_ptr<Process>& child) {
    ::unlink(home.bridge_file().c_str());
    const auto started = Clock::now();
    child = std::make_unique<Process>(std::vector<std::string>{kProgram, "--headless"}, home.env);
    if (!wait_for_file(home.bridge_file(), *child)) return std::nullopt;
    auto address = bridge::read_token_file(home.bridge_file());
    if (!address.ok()) return std::nullopt;
    auto client = bridge::BridgeClient::connect(address->port, address->token);
    if (!client.ok()) return std::nullopt;
    auto answer = (*client)->invoke("db_health_check", "{}", kLimit);
    if (!answer.ok() || !answer->ok || answer->json.rfind("{\"ok\":true,", 0) != 0) return std::nullopt;
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// The home every repetition starts on: created and migrated by one start of the program.
const Home& existing_home() {
    static const Home home = [] {
        Home h;
        std::unique_ptr<Process> child;
        if (!start_program(h, child)) {
            std::fprintf(stderr, "bench_process: %s did not start\n", kProgram.c_str());
            std::abort();
        }
        return h;
    }();
    return home;
}

// --- the floor -----------------------------------------------------------------------------------

// Starts the minimal program on the same database and returns once its first answer arrived.
std::optional<double> start_floor(const Home& home, std::unique_ptr<Process>& child) {
    const fs::path port_file = home.base / "floor.port";
    ::unlink(port_file.c_str());
    const auto started = Clock::now();
    child = std::make_unique<Process>(
        std::vector<std::string>{LUMORA_PROCESS_FLOOR, home.database().string(), port_file.string()}, home.env);
    if (!wait_for_file(port_file, *child)) return std::nullopt;
    unsigned port = 0;
    std::string token;
    std::ifstream(port_file) >> port >> token;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    std::string answer;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request = token + "\n";
        if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buf[256];
            for (ssize_t n; answer.find('\n') == std::string::npos && (n = ::read(fd, buf, sizeof buf)) > 0;)
                answer.append(buf, static_cast<std::size_t>(n));
        }
    }
    if (fd >= 0) ::close(fd);
    if (answer.rfind("{\"ok\":true,", 0) != 0) return std::nullopt;
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// --- measurements --------------------------------------------------------------------------------

using Starter = std::optional<double> (*)(const Home&, std::unique_ptr<Process>&);

void start_to_first_answer(benchmark::State& state, Starter start) {
    const Home& home = existing_home();
    for (auto _ : state) {
        std::unique_ptr<Process> child;
        const auto seconds = start(home, child);
        if (!seconds) {
            state.SkipWithError("the process did not answer");
            break;
        }
        state.SetIterationTime(*seconds);
        state.PauseTiming();
        child.reset();
        state.ResumeTiming();
    }
}

void BM_Process_HeadlessToFirstHealthCheck(benchmark::State& state) { start_to_first_answer(state, &start_program); }
void BM_Floor_SqliteSocketToFirstQuery(benchmark::State& state) { start_to_first_answer(state, &start_floor); }

// Resident and proportional set size of a process, in MiB.
struct Memory {
    double rss = 0, pss = 0;
};
Memory memory_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    Memory m;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string key;
        double kb = 0;
        if (!(fields >> key >> kb)) continue;
        if (key == "Rss:") m.rss = kb / 1024;
        if (key == "Pss:") m.pss = kb / 1024;
    }
    return m;
}

std::map<std::string, std::vector<Memory>> g_memory;  // per benchmark, one per repetition

void idle_memory(benchmark::State& state, Starter start, const char* name) {
    const Home& home = existing_home();
    for (auto _ : state) {
        std::unique_ptr<Process> child;
        if (!start(home, child)) {
            state.SkipWithError("the process did not answer");
            break;
        }
        std::this_thread::sleep_for(1s);
        const Memory m = memory_of(child->pid());
        g_memory[name].push_back(m);
        state.counters["RSS_MiB"] = m.rss;
        state.counters["PSS_MiB"] = m.pss;
        state.SetIterationTime(1);
        state.PauseTiming();
        child.reset();
        state.ResumeTiming();
    }
}

void BM_Process_HeadlessIdleMemory(benchmark::State& state) { idle_memory(state, &start_program, "lumora --headless"); }
void BM_Floor_IdleMemory(benchmark::State& state) { idle_memory(state, &start_floor, "minimal program"); }

void print_memory() {
    std::printf("\nidle memory one second after the first answer (MiB; minimum / median / maximum):\n");
    for (auto& [name, runs] : g_memory) {
        if (runs.empty()) continue;
        for (const auto& [label, field] : {std::pair{"RSS", &Memory::rss}, std::pair{"PSS", &Memory::pss}}) {
            std::vector<double> v;
            for (const auto& m : runs) v.push_back(m.*field);
            std::sort(v.begin(), v.end());
            std::printf("  %-20s %s %6.1f / %6.1f / %6.1f\n", name.c_str(), label, v.front(), v[v.size() / 2],
                        v.back());
        }
    }
    std::fflush(stdout);
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double maximum(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

void repeated(benchmark::internal::Benchmark* b, int repetitions) {
    b->UseManualTime()
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->ComputeStatistics("min", minimum)
        ->ComputeStatistics("max", maximum)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Process_HeadlessToFirstHealthCheck)->Apply([](auto* b) { repeated(b, kRepetitions); });
BENCHMARK(BM_Floor_SqliteSocketToFirstQuery)->Apply([](auto* b) { repeated(b, kRepetitions); });
BENCHMARK(BM_Process_HeadlessIdleMemory)->Apply([](auto* b) { repeated(b, 5); });
BENCHMARK(BM_Floor_IdleMemory)->Apply([](auto* b) { repeated(b, 5); });

}  // namespace

int main(int argc, char** argv) {
    const int rc = lumora::bench::run_with_ratios(
        argc, argv, {{"BM_Process_HeadlessToFirstHealthCheck", "BM_Floor_SqliteSocketToFirstQuery"}});
    print_memory();
    return rc;
}
