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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/strand.hpp>

#include "database/init.hpp"
#include "ratio_reporter.hpp"
#include "shell/bridge/client.hpp"
#include "shell/bridge/protocol.hpp"
#include "shell/bridge/server.hpp"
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
    round_trip(state, "db_health_check", R"({"ok":true,"migrationVersion":26})");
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
        explicit Session(tcp::socket&& s) : ws(std::move(s)) {}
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

template <class Server>
void echo_round_trips(benchmark::State& state) {
    Server server;
    bridge::WsClient::Options o;
    o.port = server.port();
    auto client = bridge::WsClient::connect(o);
    if (!client.ok()) {
        state.SkipWithError("no echo server");
        return;
    }
    // The same bytes as a db_health_check call.
    const std::string message = bridge::invoke_envelope(1, "db_health_check", "{}");
    for (auto _ : state) {
        if (!(*client)->send(message).ok()) break;
        auto r = (*client)->receive(std::chrono::seconds(10));
        if (!r.ok() || r->size() != message.size()) {
            state.SkipWithError("echo failed");
            break;
        }
    }
}
void BM_Floor_BeastEcho(benchmark::State& state) { echo_round_trips<EchoServer>(state); }
BENCHMARK(BM_Floor_BeastEcho)->Unit(benchmark::kMicrosecond);
void BM_Floor_BeastAsyncEcho(benchmark::State& state) { echo_round_trips<AsyncEchoServer>(state); }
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

}  // namespace

int main(int argc, char** argv) {
    return lumora::bench::run_with_ratios(argc, argv,
                                          {{"BM_Bridge_DbHealthCheck", "BM_Floor_BeastEcho"},
                                           {"BM_Bridge_DbHealthCheck", "BM_Floor_BeastAsyncEcho"},
                                           {"BM_Bridge_ShellAppName", "BM_Floor_BeastAsyncEcho"},
                                           {"BM_Startup_FreshDatabase", "BM_Startup_ExistingDatabase"},
                                           {"BM_Startup_ExistingDatabase", "BM_Startup_ExistingDatabase_NoXdgMime"}});
}
