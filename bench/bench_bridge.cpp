// Loopback bridge and start-up benchmarks, each beside a floor measured in the same run:
// - one db_health_check round trip over the bridge's WebSocket (JSON envelope, dispatch to
//   the blocking pool, one SQLite query, the reply back through the connection's strand)
//   against one echo round trip of a message of the same size through a bare Beast
//   WebSocket server (synchronous, one thread: the lowest cost), and against the same echo
//   served like the bridge serves (asynchronous, two io threads, a strand per connection);
//   plus a shell command that touches neither the blocking pool nor the database;
// - the time from starting `lumora --headless` to "Database initialized successfully." on a
//   fresh home (creates and migrates the database) and on an existing one; and the existing
//   case without xdg-mime on PATH, which shows that an unchanged URL-scheme entry costs
//   nothing (xdg-mime runs only when the entry changed).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/strand.hpp>

#include "database/init.hpp"
#include "ratio_reporter.hpp"
#include "shell/bridge/client.hpp"
#include "shell/bridge/protocol.hpp"
#include "shell/bridge/server.hpp"
#include "shell/bridge/token_file.hpp"
#include "shell/headless/headless_shell.hpp"

extern char** environ;

namespace {

using namespace lumora;
namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

struct Scratch {
    fs::path path;
    Scratch() {
        std::string t = (fs::temp_directory_path() / "lumora-bench-XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        path = t;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// ---------------------------------------------------------------------------------------------
// Round trips

// The bridge in this process, over a migrated database.
struct BridgeFixture {
    Scratch scratch;
    std::shared_ptr<platform::HeadlessShell> shell = std::make_shared<platform::HeadlessShell>();
    std::shared_ptr<app::AppContext> ctx;
    std::unique_ptr<bridge::Bridge> server;
    std::unique_ptr<bridge::BridgeClient> client;

    BridgeFixture() {
        app::StoragePaths paths;
        paths.default_root = paths.root = scratch.path;
        ctx = std::make_shared<app::AppContext>(shell, paths);
        auto db = db::init_database(scratch.path / "Data" / "lumora.sqlite");
        if (!db.ok()) std::abort();
        ctx->manage_db(std::make_shared<DbState>(std::move(*db)));
        auto b = bridge::Bridge::start(ctx, app::embedded_assets());
        if (!b.ok()) std::abort();
        server = std::move(*b);
        auto c = bridge::BridgeClient::connect(server->port(), server->token());
        if (!c.ok()) std::abort();
        client = std::move(*c);
    }
};

void round_trip(benchmark::State& state, const char* cmd, const char* expect) {
    BridgeFixture f;
    for (auto _ : state) {
        auto r = f.client->invoke(cmd);
        if (!r.ok() || r->json != expect) {
            state.SkipWithError("unexpected answer");
            break;
        }
    }
}

void BM_Bridge_DbHealthCheck(benchmark::State& state) {
    round_trip(state, "db_health_check", R"({"ok":true,"migrationVersion":28})");
}
BENCHMARK(BM_Bridge_DbHealthCheck)->Unit(benchmark::kMicrosecond);

void BM_Bridge_ShellAppName(benchmark::State& state) { round_trip(state, "plugin:app|name", R"("LUMORA")"); }
BENCHMARK(BM_Bridge_ShellAppName)->Unit(benchmark::kMicrosecond);

// A bare Beast WebSocket echo server: one thread per connection, synchronous.
struct EchoServer {
    net::io_context ioc;
    tcp::acceptor acceptor{ioc, tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0)};
    std::thread thread;
    EchoServer() {
        thread = std::thread([this] {
            beast::error_code ec;
            tcp::socket socket(ioc);
            acceptor.accept(socket, ec);
            if (ec) return;
            socket.set_option(tcp::no_delay(true));
            websocket::stream<tcp::socket> ws(std::move(socket));
            ws.accept(ec);
            beast::flat_buffer buffer;
            while (!ec) {
                ws.read(buffer, ec);
                if (ec) break;
                ws.text(ws.got_text());
                ws.write(buffer.data(), ec);
                buffer.consume(buffer.size());
            }
        });
    }
    ~EchoServer() {
        beast::error_code ec;
        acceptor.close(ec);
        thread.join();
    }
    std::uint16_t port() { return acceptor.local_endpoint().port(); }
};

// The same echo served the way the bridge serves: asynchronously on two io threads, one
// strand per connection, one write in flight.
struct AsyncEchoServer {
    struct Session : std::enable_shared_from_this<Session> {
        websocket::stream<beast::tcp_stream> ws;
        beast::flat_buffer buffer;
        explicit Session(tcp::socket&& s) : ws(std::move(s)) { ws.read_message_max(bridge::kMaxMessage); }
        void run() {
            ws.async_accept([self = shared_from_this()](beast::error_code ec) {
                if (!ec) self->read();
            });
        }
        void read() {
            ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec) return;
                self->ws.text(self->ws.got_text());
                self->ws.async_write(self->buffer.data(), [self](beast::error_code ec, std::size_t) {
                    if (ec) return;
                    self->buffer.consume(self->buffer.size());
                    self->read();
                });
            });
        }
    };
    net::io_context ioc;
    tcp::acceptor acceptor{ioc, tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0)};
    std::vector<std::thread> threads;
    AsyncEchoServer() {
        acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
            if (ec) return;
            socket.set_option(tcp::no_delay(true));
            std::make_shared<Session>(std::move(socket))->run();
        });
        for (int i = 0; i < 2; ++i) threads.emplace_back([this] { ioc.run(); });
    }
    ~AsyncEchoServer() {
        ioc.stop();
        for (auto& t : threads) t.join();
    }
    std::uint16_t port() { return acceptor.local_endpoint().port(); }
};

// Round trips of `message` through an echo server.
template <class Server>
void echo_round_trips(benchmark::State& state, const std::string& message) {
    Server server;
    bridge::WsClient::Options o;
    o.port = server.port();
    auto client = bridge::WsClient::connect(o);
    if (!client.ok()) {
        state.SkipWithError("no echo server");
        return;
    }
    for (auto _ : state) {
        if (!(*client)->send(message).ok()) {
            state.SkipWithError("send failed");
            break;
        }
        auto r = (*client)->receive(std::chrono::seconds(60));
        if (!r.ok() || r->size() != message.size()) {
            state.SkipWithError("echo failed");
            break;
        }
    }
}
// The same bytes as a db_health_check call.
const std::string kHealthMessage = bridge::invoke_envelope(1, "db_health_check", "{}");
void BM_Floor_BeastEcho(benchmark::State& state) { echo_round_trips<EchoServer>(state, kHealthMessage); }
BENCHMARK(BM_Floor_BeastEcho)->Unit(benchmark::kMicrosecond);
void BM_Floor_BeastAsyncEcho(benchmark::State& state) { echo_round_trips<AsyncEchoServer>(state, kHealthMessage); }
BENCHMARK(BM_Floor_BeastAsyncEcho)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------
// Start-up

struct Home {
    Scratch scratch;
    std::vector<std::string> env;
    explicit Home(bool with_xdg_mime = true) {
        const fs::path base = scratch.path;
        fs::create_directories(base / "run");
        ::chmod((base / "run").c_str(), 0700);
        env = {"HOME=" + (base / "home").string(), "XDG_CONFIG_HOME=" + (base / "config").string(),
               "XDG_DATA_HOME=" + (base / "data").string(), "XDG_RUNTIME_DIR=" + (base / "run").string(),
               std::string("PATH=") + (with_xdg_mime ? std::getenv("PATH") : "/nonexistent")};
    }
};

// Starts the program and returns the seconds until its database line (negative: failed).
double start_until_database(const Home& home) {
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    const std::string program = std::string(LUMORA_BUILD_DIR) + "/lumora";
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--headless"), nullptr};
    std::vector<char*> envp;
    for (const auto& e : home.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(err[1]);
    double seconds = -1;
    if (rc == 0) {
        std::string got;
        while (got.find("Database initialized successfully.\n") == std::string::npos) {
            pollfd p{err[0], POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0) break;
            char buf[512];
            const ssize_t n = ::read(err[0], buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        if (got.find("Database initialized successfully.\n") != std::string::npos)
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ::kill(pid, SIGTERM);
        int status;
        ::waitpid(pid, &status, 0);
    }
    ::close(err[0]);
    return seconds;
}

void BM_Startup_FreshDatabase(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto home = std::make_unique<Home>();
        state.ResumeTiming();
        const double s = start_until_database(*home);
        if (s < 0) {
            state.SkipWithError("the program did not start");
            break;
        }
        state.SetIterationTime(s);
        state.PauseTiming();
        home.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Startup_FreshDatabase)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

void existing(benchmark::State& state, bool with_xdg_mime) {
    Home home(with_xdg_mime);
    if (start_until_database(home) < 0) {
        state.SkipWithError("the program did not start");
        return;
    }
    for (auto _ : state) {
        const double s = start_until_database(home);
        if (s < 0) {
            state.SkipWithError("the program did not start");
            break;
        }
        state.SetIterationTime(s);
    }
}

void BM_Startup_ExistingDatabase(benchmark::State& state) { existing(state, true); }
BENCHMARK(BM_Startup_ExistingDatabase)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_Startup_ExistingDatabase_NoXdgMime(benchmark::State& state) { existing(state, false); }
BENCHMARK(BM_Startup_ExistingDatabase_NoXdgMime)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// One large message

// A running `lumora --headless` in a home of its own, with a client on its bridge.
struct RunningProgram {
    Home home;
    pid_t pid = -1;
    std::unique_ptr<bridge::BridgeClient> client;

    RunningProgram() {
        const std::string program = std::string(LUMORA_BUILD_DIR) + "/lumora";
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--headless"), nullptr};
        std::vector<char*> envp;
        for (const auto& e : home.env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const int rc = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) return;
        const fs::path token = home.scratch.path / "run" / "com.lumora.assistant" / "bridge.json";
        for (int i = 0; i < 300 && !client; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            auto address = bridge::read_token_file(token);
            if (!address.ok()) continue;
            auto c = bridge::BridgeClient::connect(address->port, address->token);
            if (!c.ok()) continue;
            // The bridge holds calls until the database is open; one round trip waits for that.
            if ((*c)->invoke("db_health_check").ok()) client = std::move(*c);
        }
    }
    ~RunningProgram() {
        client.reset();
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status;
            ::waitpid(pid, &status, 0);
        }
    }
    // A field of /proc/PID/status in kB ("VmRSS", "VmHWM").
    double status_mb(const std::string& field) const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind(field + ":", 0) == 0) return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
        return -1;
    }
};

// A notes_update whose content takes the whole message allowance (64 MiB with the envelope).
std::string large_note_args() {
    std::string args = R"({"lectureId":"large","content":")";
    const std::size_t envelope = bridge::invoke_envelope(1, "notes_update", "").size() + 2;
    args.append(bridge::kMaxMessage - envelope - args.size() - 2, 'a');
    for (std::size_t i = 64; i < args.size(); i += 80) args[i] = ' ';  // words, as a note has
    args += "\"}";
    return args;
}

// Time and peak memory of one 64 MiB notes_update (the memory as counters: the growth of the
// program's peak resident set over the message's size; aim: at most 3).
void BM_Bridge_NotesUpdate_64MiB(benchmark::State& state) {
    const std::string args = large_note_args();
    for (auto _ : state) {
        state.PauseTiming();
        RunningProgram p;
        if (!p.client) {
            state.SkipWithError("the program did not start");
            break;
        }
        const double idle = p.status_mb("VmRSS");
        state.ResumeTiming();
        auto r = p.client->invoke("notes_update", args, std::chrono::seconds(300));
        state.PauseTiming();
        if (!r.ok() || !r->ok) {
            state.SkipWithError("notes_update failed");
            break;
        }
        const double message_mb = static_cast<double>(bridge::kMaxMessage) / (1024.0 * 1024.0);
        state.counters["idle_MB"] = idle;
        state.counters["peak_MB"] = p.status_mb("VmHWM");
        state.counters["peak_growth_x_message"] = (p.status_mb("VmHWM") - idle) / message_mb;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Bridge_NotesUpdate_64MiB)->Iterations(3)->Unit(benchmark::kMillisecond);

// The floor: the same bytes echoed once by the asynchronous Beast server (transport only).
void BM_Floor_BeastAsyncEcho_64MiB(benchmark::State& state) {
    echo_round_trips<AsyncEchoServer>(state, bridge::invoke_envelope(1, "notes_update", large_note_args()));
}
BENCHMARK(BM_Floor_BeastAsyncEcho_64MiB)->Iterations(3)->Unit(benchmark::kMillisecond);

// The floor of the database work: the sqlite3 shell inserting the same text (read from a file)
// as a note into the same schema, whose search-index trigger copies it into the full-text
// table. Its peak resident set over the message's size, measured like the program's.
void BM_Floor_Sqlite3InsertNote_64MiB(benchmark::State& state) {
    Scratch scratch;
    const fs::path db = scratch.path / "Data" / "lumora.sqlite";
    {
        auto made = db::init_database(db);
        if (!made.ok()) {
            state.SkipWithError("no database");
            return;
        }
        auto conn = made->pool->acquire();
        if (!conn.ok() || !(*conn)
                               ->exec("INSERT INTO lectures (id, title, duration_ms, source, created_at, updated_at) "
                                      "VALUES ('large', 't', 0, 'desktop', 'x', 'x')")
                               .ok()) {
            state.SkipWithError("no lecture");
            return;
        }
    }
    const std::string args = large_note_args();
    const auto content = args.substr(args.find(":\"", args.find("content")) + 2);
    std::ofstream(scratch.path / "note.txt", std::ios::binary) << content.substr(0, content.size() - 2);
    // The shell reads its statements from a pipe and answers "done" after each, so its own
    // /proc status (peak of this program image, not of the spawning one) can be read.
    double idle = -1, peak = -1;
    for (auto _ : state) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) break;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        const std::string program = "/usr/bin/sqlite3";
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(db.c_str()), nullptr};
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        auto ask = [&](const std::string& sql) -> double {
            const std::string text = sql + ";\n.print done\n";
            if (::write(in[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) return -1;
            std::string got;
            char buf[64];
            while (got.find("done\n") == std::string::npos) {
                const ssize_t n = ::read(out[0], buf, sizeof buf);
                if (n <= 0) return -1;
                got.append(buf, static_cast<std::size_t>(n));
            }
            std::ifstream status("/proc/" + std::to_string(pid) + "/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
            return -1;
        };
        if (rc == 0) {
            idle = ask("SELECT 1");
            peak =
                ask("INSERT INTO notes (id, lecture_id, content) VALUES (lower(hex(randomblob(16))), 'large', "
                    "CAST(readfile('" +
                    (scratch.path / "note.txt").native() + "') AS TEXT))");
        }
        ::close(in[1]);
        ::close(out[0]);
        int status = 0;
        if (rc == 0) ::waitpid(pid, &status, 0);
        if (idle < 0 || peak < 0) {
            state.SkipWithError("sqlite3 failed");
            break;
        }
    }
    const double message_mb = static_cast<double>(bridge::kMaxMessage) / (1024.0 * 1024.0);
    state.counters["idle_MB"] = idle;
    state.counters["peak_MB"] = peak;
    state.counters["peak_growth_x_message"] = (peak - idle) / message_mb;
}
BENCHMARK(BM_Floor_Sqlite3InsertNote_64MiB)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return lumora::bench::run_with_ratios(argc, argv,
                                          {{"BM_Bridge_DbHealthCheck", "BM_Floor_BeastEcho"},
                                           {"BM_Bridge_DbHealthCheck", "BM_Floor_BeastAsyncEcho"},
                                           {"BM_Bridge_ShellAppName", "BM_Floor_BeastAsyncEcho"},
                                           {"BM_Startup_FreshDatabase", "BM_Startup_ExistingDatabase"},
                                           {"BM_Startup_ExistingDatabase", "BM_Startup_ExistingDatabase_NoXdgMime"},
                                           {"BM_Bridge_NotesUpdate_64MiB", "BM_Floor_BeastAsyncEcho_64MiB"},
                                           {"BM_Bridge_NotesUpdate_64MiB", "BM_Floor_Sqlite3InsertNote_64MiB"}});
}
