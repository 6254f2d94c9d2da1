// The extension WebSocket server's chunk ingest, beside its floor in the same run:
// - ours: CHUNK_READY envelopes carrying 1 MiB of media each (Base64 in JSON, about 1.4 MB a
//   message) sent over the server's WebSocket; the router decodes them and appends the bytes
//   to the session's temporary file. One iteration sends 16 messages and ends when all 16 MiB
//   are in the file.
// - floor: a bare Beast WebSocket server (synchronous, one thread) that receives the same
//   messages and appends 1 MiB of each to a file with write(2): the same bytes over the socket
//   and the same bytes to disk, with no parsing and no decoding.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/base64.hpp"
#include "core/task_pool.hpp"
#include "ratio_reporter.hpp"
#include "services/extension/router.hpp"
#include "shell/extension/ws_server.hpp"

namespace {

using namespace lumora;
namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Times one client pushing the same chunk message into a server and watches the output file's size
// to learn when the bytes have been stored. Each benchmark call makes its own scratch directory
// and its own server on a free loopback port, builds the message once and sends it through the
// same kind of client, so both sides carry the same sending and waiting cost. The file is never
// truncated between iterations, so the awaited size keeps growing. At the end the client closes
// first, and then the server is stopped or its thread joined.
constexpr std::size_t kChunk = 1024 * 1024;
constexpr int kPerIteration = 16;

// mkdtemp replaces the six X's in place, so t then holds the real name. Both benchmarks declare
// their Scratch first, so it is destroyed last, after everything that writes below it.
struct Scratch {
    fs::path path;
    Scratch() {
        std::string t = (fs::temp_directory_path() / "lumora-bench-XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        path = t;
    }
    ~Scratch() {
        // With an error_code, remove_all reports a failure here instead of throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

class NullEvents final : public EventSink {
public:
    void emit(std::string_view, const std::string&) override {}
};

// The running program's view for the bridge, without a database (chunks need none).
class BenchHost final : public extension::BridgeHost {
public:
    explicit BenchHost(fs::path root) : root_(std::move(root)) {}
    std::shared_ptr<db::Pool> pool() const override { return nullptr; }
    EventSink& events() override { return events_; }
    void post(UniqueTask task) override { tasks_.post(std::move(task)); }
    fs::path default_root() const override { return root_; }
    bool reveal_main_window() override { return false; }
    bool present_main_window() override { return false; }
    void navigate_route(const std::string&) override {}
    void enqueue_lecture_intelligence(const std::string&) override {}
    bool broadcast_to_extensions(const std::string&) override { return false; }
    AppResult<keyframes::FrameFiles> frame_files(db::Pool&) override {
        return Err{AppError::internal("no storage roots in this host")};
    }
    void wait_idle() { tasks_.wait_idle(); }

private:
    fs::path root_;
    NullEvents events_;
    // Declared last and so destroyed first, while root_ and events_ still exist.
    TaskPool tasks_{16};
};

// The 1,048,576 media bytes become 1,398,104 Base64 characters (349,526 groups of four).
// byteLength is a literal that has to agree with kChunk, so change the two together.
std::string chunk_message(std::string_view session) {
    const std::string media(kChunk, 'm');
    return R"({"version":"1.0","type":"CHUNK_READY","payload":{"chunkIndex":0,"mimeType":"video/webm","dataBase64":")" +
           base64::encode(media) + R"(","byteLength":1048576},"timestamp":1,"sessionId":")" + std::string(session) +
           "\"}";
}

std::uintmax_t size_of(const fs::path& file) {
    // A file that does not exist yet counts as empty, so waiting can start before the first chunk
    // creates it.
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

// Polls every 100 microseconds and returns only once the file has reached the size, so the caller
// must ask for no more than the messages already sent will add.
void wait_for_size(const fs::path& file, std::uintmax_t size) {
    while (size_of(file) < size) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

struct Client {
    // Declared before ws, which is built on it and has to be destroyed first.
    net::io_context ioc;
    websocket::stream<tcp::socket> ws{ioc};
    explicit Client(std::uint16_t port) {
        ws.next_layer().connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port));
        ws.next_layer().set_option(tcp::no_delay(true));
        ws.handshake("127.0.0.1:" + std::to_string(port), "/");
        ws.text(true);
        // Sends each message as a single frame instead of splitting it to fit the write buffer.
        ws.auto_fragment(false);
    }
};

void BM_ChunkIngest_Ours(benchmark::State& state) {
    Scratch scratch;
    fs::create_directories(scratch.path / "Data");
    BenchHost host(scratch.path);
    extension::Router router(host);
    extension_ws::Hooks hooks;
    hooks.host = &host;
    // Holds the router by reference; the router is declared before the server and so outlives it.
    hooks.handle_message = [&router](records::NativeMessage m, const extension::ReplyCallback& reply) {
        router.handle_native_message(std::move(m), reply);
    };
    extension_ws::Options options;
    // Port 0 lets the system pick a free port, which the client then reads from the started
    // server.
    options.port = 0;
    auto server = extension_ws::Server::start(hooks, options);
    if (!server.ok()) return state.SkipWithError(server.error().c_str());
    Client client((*server)->port());
    const std::string message = chunk_message("bench");
    const fs::path file = scratch.path / "Data" / "temp" / "bench.webm";
    std::uintmax_t expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPerIteration; ++i) client.ws.write(net::buffer(message));
        // Cumulative over iterations: 16,777,216 after the first, 33,554,432 after the second.
        expected += kPerIteration * kChunk;
        wait_for_size(file, expected);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPerIteration * kChunk);
    beast::error_code ec;
    client.ws.close(websocket::close_code::normal, ec);
    (*server)->stop();
    // The pool must be drained before the router and the host go out of scope, since posted tasks
    // may still use them.
    host.wait_idle();
}

void BM_ChunkIngest_BareBeastFloor(benchmark::State& state) {
    Scratch scratch;
    const fs::path file = scratch.path / "floor.webm";
    net::io_context ioc;
    // The acceptor is already listening when the thread starts, so the client may connect before
    // accept is called.
    tcp::acceptor acceptor(ioc, tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0));
    const auto port = acceptor.local_endpoint().port();
    std::thread sink([&] {
        tcp::socket socket(ioc);
        acceptor.accept(socket);
        socket.set_option(tcp::no_delay(true));
        websocket::stream<tcp::socket> ws(std::move(socket));
        ws.read_message_max(64u * 1024u * 1024u);
        ws.accept();
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        beast::flat_buffer buffer;
        for (;;) {
            beast::error_code ec;
            ws.read(buffer, ec);
            // The client's close also ends up here as an error, and that is the thread's normal
            // way out.
            if (ec) break;
            const auto data = buffer.cdata();
            const char* p = static_cast<const char*>(data.data());
            // Takes the first 1 MiB of the raw JSON text, out of about 1.4 MB, so the file grows
            // by as much as it does with decoded media.
            std::size_t left = std::min(kChunk, data.size());
            // write may take fewer bytes than asked, so the rest is offered again from where it
            // stopped.
            while (left > 0) {
                const ssize_t n = ::write(fd, p, left);
                if (n <= 0) break;
                p += n;
                left -= static_cast<std::size_t>(n);
            }
            // Empties the buffer; otherwise the next read would append its message after this one.
            buffer.consume(buffer.size());
        }
        ::close(fd);
    });
    {
        // The inner scope closes and destroys the client before the join below, which would
        // otherwise wait on a thread still blocked in read.
        Client client(port);
        const std::string message = chunk_message("bench");
        std::uintmax_t expected = 0;
        for (auto _ : state) {
            for (int i = 0; i < kPerIteration; ++i) client.ws.write(net::buffer(message));
            expected += kPerIteration * kChunk;
            wait_for_size(file, expected);
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPerIteration * kChunk);
        beast::error_code ec;
        client.ws.close(websocket::close_code::normal, ec);
    }
    sink.join();
}

// The storing happens on other threads, so wall time is what counts; this thread's CPU time would
// leave that work out.
BENCHMARK(BM_ChunkIngest_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChunkIngest_BareBeastFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return lumora::bench::run_with_ratios(argc, argv, {{"BM_ChunkIngest_Ours", "BM_ChunkIngest_BareBeastFloor"}});
}
