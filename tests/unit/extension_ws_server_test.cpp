// The extension WebSocket server over real sockets: the three short messages, the router's
// envelopes and replies, the handshake checks, the endings and their status events, and
// broadcasts that a client which stopped reading cannot hold up.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "json/writer.hpp"
#include "services/extension/broadcast.hpp"
#include "shell/bridge/client.hpp"
#include "shell/extension/ws_server.hpp"
#include "support/files.hpp"
#include "support/memory_bridge_host.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Payload and session are spliced in as raw JSON, so a caller passes a string together with its
// quotes, as in R"("s1")", and gets a JSON null by default. The timestamp is fixed at 1 so that a
// recorded envelope can be compared as one whole text.
std::string server_envelope(std::string_view type, std::string_view payload, std::string_view session = "null") {
    return R"({"version":"1.0","type":")" + std::string(type) + R"(","payload":)" + std::string(payload) +
           R"(,"timestamp":1,"sessionId":)" + std::string(session) + "}";
}

// Polls the predicate every 5 ms, because the server works on other threads than the test. The
// last call after the deadline counts a condition that came true during the final sleep, and it
// evaluates the predicate once even with a limit of zero.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

// A synchronous client with its own receive buffer size, for the client that stops reading.
struct RawClient {
    // Must stay above ws: the stream is built on this context and has to be destroyed before it.
    net::io_context ioc;
    websocket::stream<tcp::socket> ws{ioc};
    explicit RawClient(std::uint16_t port, int receive_buffer = 0) {
        ws.next_layer().open(tcp::v4());
        // Set between open and connect, because TCP settles its window scaling while connecting.
        // Zero keeps the system's default size. The calls here take no error_code, so a failure
        // throws and ends the test.
        if (receive_buffer) ws.next_layer().set_option(net::socket_base::receive_buffer_size(receive_buffer));
        ws.next_layer().connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port));
        // Sends a Host with the real port and no Origin, a combination the server accepts as a
        // local client.
        ws.handshake("127.0.0.1:" + std::to_string(port), "/");
        ws.text(true);
    }
};

class ExtensionWsServerTest : public ::testing::Test {
protected:
    ExtensionWsServerTest() : host_(dir_.path()) { fs::create_directories(dir_.path() / "Data"); }
    // The hooks capture this and use mu_, lines_, handled_ and host_, so the server has to stop
    // before those members go. server_ is null when a test never started it or the start failed.
    ~ExtensionWsServerTest() override {
        if (server_) server_->stop();
        host_.wait_idle();
    }

    void start(extension_ws::Options options = {}) {
        // Overrides whatever port the caller set. With 0 the system picks a free one, so clients
        // have to ask server_->port().
        options.port = 0;
        extension_ws::Hooks hooks;
        hooks.host = &host_;
        // Stands in for the extension router: records each envelope; HEARTBEAT is answered at
        // once, GET_HISTORY later from another thread (replies may come after the call returned).
        hooks.handle_message = [this](records::NativeMessage m, const extension::ReplyCallback& reply) {
            {
                // The lock covers the recording alone and is released before reply is called. The
                // log hook takes the same non-recursive mutex, so a reply that logged a line while
                // it was held would deadlock.
                std::lock_guard lock(mu_);
                handled_.push_back(records::serialize_native_message(m));
            }
            if (m.type == records::NativeMessageType::Heartbeat) reply(extension::make_ack(m, "ok"));
            // The thread takes its own copies of reply and m, since the originals are parameters
            // that end with this call. The 50 ms leave time for a HEARTBEAT sent right afterwards
            // to be answered first.
            if (m.type == records::NativeMessageType::GetHistory)
                std::thread([reply, m] {
                    std::this_thread::sleep_for(50ms);
                    auto answer = extension::make_ack(m, "later");
                    answer.type = records::NativeMessageType::HistoryData;
                    reply(answer);
                }).detach();
        };
        hooks.start_audio_capture = [this] { ++audio_starts_; };
        hooks.log = [this](std::string_view line) {
            std::lock_guard lock(mu_);
            lines_.emplace_back(line);
        };
        auto s = extension_ws::Server::start(std::move(hooks), options);
        ASSERT_TRUE(s.ok()) << s.error();
        server_ = std::move(*s);
    }

    // Hands a refusal back as an error instead of failing the test, because the handshake cases
    // compare its text.
    Result<std::unique_ptr<bridge::WsClient>, std::string> connect(
        std::vector<std::pair<std::string, std::string>> headers = {}) {
        bridge::WsClient::Options o;
        o.port = server_->port();
        o.headers = std::move(headers);
        o.timeout = 10s;
        return bridge::WsClient::connect(o);
    }
    // Connects as a browser extension would. A failure is recorded here and yields null, so
    // callers assert the pointer before using it.
    std::unique_ptr<bridge::WsClient> client() {
        auto c = connect({{"Origin", "chrome-extension://abcdefghijklmnopabcdefghijklmnop"}});
        EXPECT_TRUE(c.ok()) << c.error();
        return c.ok() ? std::move(*c) : nullptr;
    }

    // Returns a copy, so a caller can search it without holding the mutex while the server goes on
    // logging.
    std::vector<std::string> lines() {
        std::lock_guard lock(mu_);
        return lines_;
    }
    bool has_line(const std::string& line) {
        return eventually([&] {
            auto l = lines();
            return std::find(l.begin(), l.end(), line) != l.end();
        });
    }
    // The prefix with its trailing space is 25 characters long, so what remains is the payload:
    // "true" while at least one client is connected after the change, "false" once the last has
    // gone.
    std::vector<std::string> status_events() {
        std::vector<std::string> out;
        for (const auto& e : host_.events_seen())
            if (e.starts_with("extension-status-changed ")) out.push_back(e.substr(25));
        return out;
    }

    // Declaration order matters: host_ is built from dir_.path(), and server_ comes last so that
    // it is destroyed before everything its hooks refer to.
    test::TempDir dir_;
    test::MemoryBridgeHost host_;
    std::atomic<int> audio_starts_{0};
    std::mutex mu_;
    std::vector<std::string> lines_;
    std::vector<std::string> handled_;
    std::unique_ptr<extension_ws::Server> server_;
};

TEST_F(ExtensionWsServerTest, ShortMessagesAndUnrecognisedTexts) {
    start();
    auto c = client();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->send(R"({"type":"PING"})").ok());
    auto pong = c->receive(5s);
    ASSERT_TRUE(pong.ok()) << pong.error();
    EXPECT_EQ(*pong, R"({"type":"PONG"})");

    ASSERT_TRUE(c->send("hello").ok());
    EXPECT_TRUE(has_line("WS unrecognized message: hello"));
    // 498 ASCII bytes, then "é" over bytes 498..499 and "€" over 500..502: the excerpt keeps
    // the whole "é" and leaves the "€" out.
    std::string text = std::string(498, 'a') + "\xC3\xA9" + "\xE2\x82\xAC" + std::string(497, 'b');
    // 498 + 2 + 3 + 497 bytes. The debug.log check further down names this size.
    ASSERT_EQ(text.size(), 1000u);
    ASSERT_TRUE(c->send(text).ok());
    EXPECT_TRUE(has_line("WS unrecognized message: " + text.substr(0, 500)));

    // A bare CHUNK_READY raises the event only; START_AUTO_RECORD starts capture.
    ASSERT_TRUE(
        c->send(R"({"payload":{"mimeType":"video/webm","blobBase64":"QQ==","chunkIndex":3,"sessionId":"s"},"type":"CHUNK_READY"})")
            .ok());
    ASSERT_TRUE(c->send(R"({"type":"START_AUTO_RECORD"})").ok());
    ASSERT_TRUE(c->send(R"({"type":"PING"})").ok());  // the connection is still open, frames in order
    // This PONG also works as a barrier. Frames are handled in order, so once it arrives the two
    // messages before it have been dealt with, and the counter and events can be read without
    // polling.
    pong = c->receive(5s);
    ASSERT_TRUE(pong.ok()) << pong.error();
    EXPECT_EQ(*pong, R"({"type":"PONG"})");
    EXPECT_EQ(audio_starts_.load(), 1);
    // The event lists its keys in an order of its own, sessionId first, although the client sent
    // mimeType first. The comparison is on the whole text, so a changed key order fails.
    const auto events = host_.events_seen();
    EXPECT_NE(std::find(events.begin(), events.end(),
                        R"(live_chunk_received {"sessionId":"s","chunkIndex":3,"blobBase64":"QQ==","mimeType":"video/webm"})"),
              events.end());
    EXPECT_FALSE(fs::exists(dir_.path() / "Data" / "temp" / "s.webm"));

    // debug.log holds sizes, never content.
    const std::string log = test::read_file(dir_.path() / "Data" / "debug.log");
    // The 5 bytes are "hello". The log hook did receive that text in its excerpt, while the file
    // must not contain it.
    EXPECT_NE(log.find("WS RECEIVED RAW: 5 bytes\n"), std::string::npos);
    EXPECT_NE(log.find("WS unrecognized message (1000 bytes)\n"), std::string::npos);
    EXPECT_EQ(log.find("hello"), std::string::npos);
}

TEST_F(ExtensionWsServerTest, EnvelopesGoToTheRouterAndRepliesComeBackOnTheSameSocket) {
    start();
    auto c = client();
    ASSERT_TRUE(c);
    // GET_HISTORY's answer comes later than HEARTBEAT's; both arrive on this socket.
    ASSERT_TRUE(c->send(server_envelope("GET_HISTORY", "null", R"("s1")")).ok());
    ASSERT_TRUE(c->send(server_envelope("HEARTBEAT", R"({"n":1})")).ok());
    auto first = c->receive(5s);
    ASSERT_TRUE(first.ok()) << first.error();
    // Start and end are compared separately because the reply's timestamp lies between them and is
    // not fixed.
    EXPECT_TRUE(first->starts_with(R"({"version":"1.0","type":"ACK","payload":{"status":"ok"},"timestamp":)")) << *first;
    EXPECT_TRUE(first->ends_with(R"(,"sessionId":null})")) << *first;
    auto second = c->receive(5s);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_TRUE(second->starts_with(R"({"version":"1.0","type":"HISTORY_DATA","payload":{"status":"later"})"))
        << *second;
    EXPECT_TRUE(second->ends_with(R"(,"sessionId":"s1"})")) << *second;
    // handled_ follows the order of sending, although the replies came back the other way round.
    // The lock ends with the test body, before the fixture's destructor stops the server.
    std::lock_guard lock(mu_);
    EXPECT_EQ(handled_, (std::vector<std::string>{
                            R"({"version":"1.0","type":"GET_HISTORY","payload":null,"timestamp":1,"sessionId":"s1"})",
                            R"({"version":"1.0","type":"HEARTBEAT","payload":{"n":1},"timestamp":1,"sessionId":null})"}));
}

TEST_F(ExtensionWsServerTest, WebPagesAndForeignHostsAreRefused) {
    extension_ws::Options options;
    options.extension_ids = {"abcdefghijklmnopabcdefghijklmnop"};
    start(options);
    const std::string port = std::to_string(server_->port());
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        bool accepted;
    };
    // A missing Origin is accepted but the literal "null" is not, and neither is a page from the
    // server's own address. The two Host rows send no Origin, so Host alone causes the refusal;
    // the last one has the right address with the wrong port.
    const Case cases[] = {
        {{}, true},  // a local client without Origin
        {{{"Origin", "chrome-extension://abcdefghijklmnopabcdefghijklmnop"}}, true},
        {{{"Origin", "chrome-extension://ponmlkjihgfedcbaponmlkjihgfedcba"}}, false},  // not on the list
        {{{"Origin", "https://evil.example"}}, false},
        {{{"Origin", "http://127.0.0.1:" + port}}, false},
        {{{"Origin", "null"}}, false},
        {{{"Host", "evil.example:" + port}}, false},
        {{{"Host", "127.0.0.1:1"}}, false},
    };
    int accepted = 0;
    for (const auto& c : cases) {
        auto r = connect(c.headers);
        if (c.accepted) {
            EXPECT_TRUE(r.ok()) << (c.headers.empty() ? "" : c.headers[0].second) << ": " << r.error();
            ++accepted;
        } else {
            // Rows that expect a refusal have at least one header, so headers[0] exists. The
            // accepted branch has to test for an empty list because its first row sends none.
            ASSERT_FALSE(r.ok()) << c.headers[0].second;
            EXPECT_EQ(r.error(), "refused with HTTP 403");
        }
    }
    // Only the accepted connections registered (and have ended since).
    EXPECT_TRUE(eventually([&] { return status_events().size() == 2u * accepted; }));
    EXPECT_EQ(status_events().back(), "false");
    const auto l = lines();
    EXPECT_EQ(std::count(l.begin(), l.end(), "WS error during handshake: refused (Host or Origin not allowed)"), 6);
}

TEST_F(ExtensionWsServerTest, EndingsStatusEventsAndBroadcasts) {
    start();
    // Without a client a broadcast returns false. These are free functions, yet they reach the
    // clients of the running server.
    EXPECT_FALSE(extension::broadcast_to_extensions("x"));
    EXPECT_FALSE(extension::extension_clients_connected());

    auto a = client();
    auto b = client();
    ASSERT_TRUE(a && b);
    // A client can finish its handshake before the server has registered it, so a broadcast sent
    // without this wait could miss one.
    ASSERT_TRUE(eventually([&] { return status_events().size() == 2; }));
    EXPECT_TRUE(extension::extension_clients_connected());
    EXPECT_TRUE(extension::broadcast_to_extensions(R"({"type":"OPEN_RECORD_POPUP"})"));
    for (auto* c : {a.get(), b.get()}) {
        auto m = c->receive(5s);
        ASSERT_TRUE(m.ok()) << m.error();
        EXPECT_EQ(*m, R"({"type":"OPEN_RECORD_POPUP"})");
    }

    a.reset();  // dropped without a close frame: no line, but removed
    ASSERT_TRUE(eventually([&] { return status_events().size() == 3; }));
    EXPECT_EQ(status_events().back(), "true");
    EXPECT_TRUE(extension::broadcast_to_extensions(R"({"type":"STOP_RECORDING"})"));
    auto m = b->receive(5s);
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(*m, R"({"type":"STOP_RECORDING"})");

    // A close frame.
    RawClient raw(server_->port());
    ASSERT_TRUE(eventually([&] { return status_events().size() == 4; }));
    raw.ws.close(websocket::close_code::normal);
    EXPECT_TRUE(has_line("Extension WebSocket closed"));
    ASSERT_TRUE(eventually([&] { return status_events().size() == 5; }));

    b.reset();
    ASSERT_TRUE(eventually([&] { return status_events().size() == 6; }));
    // Traced: a and b connect (true, true), a drops while b stays (true), raw connects (true), raw
    // closes while b stays (true), b drops (false).
    EXPECT_EQ(status_events(), (std::vector<std::string>{"true", "true", "true", "true", "true", "false"}));
    EXPECT_FALSE(extension::broadcast_to_extensions("x"));
    EXPECT_FALSE(extension::extension_clients_connected());
    const auto l = lines();
    EXPECT_EQ(std::count(l.begin(), l.end(), "Extension connected via WebSocket"), 3);
    // Neither a dropped socket nor a close frame counts as an error, unlike a message over the
    // limit.
    for (const auto& line : l) EXPECT_FALSE(line.starts_with("WebSocket error")) << line;
}

TEST_F(ExtensionWsServerTest, AMessageOverTheLimitEndsTheConnection) {
    start();
    RawClient raw(server_->port());
    beast::error_code ec;
    // One byte more than allowed. The overload with an error code is used because the server may
    // close while the client is still writing, and that must not throw; the outcome is judged from
    // the server's side.
    raw.ws.write(net::buffer(std::string(extension_ws::kMaxMessage + 1, 'x')), ec);
    EXPECT_TRUE(eventually([&] {
        for (const auto& line : lines())
            if (line.starts_with("WebSocket error: ")) return true;
        return false;
    }));
    EXPECT_TRUE(eventually([&] { return status_events() == std::vector<std::string>{"true", "false"}; }));
}

TEST_F(ExtensionWsServerTest, AClientThatStopsReadingHoldsUpNobody) {
    start();
    constexpr int kReaders = 19;
    constexpr int kMessages = 300;  // 4.8 MB: more than any socket buffers hold
    constexpr std::size_t kSize = 16 * 1024;
    std::vector<std::unique_ptr<bridge::WsClient>> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(client());
        ASSERT_TRUE(readers.back());
    }
    RawClient stuck(server_->port(), 4096);  // connected, never reads
    // Counts the 19 readers and the stuck client, 20 in all, so that the first broadcast reaches
    // everyone.
    ASSERT_TRUE(eventually([&] { return status_events().size() == kReaders + 1; }));

    std::atomic<int> complete{0};
    std::vector<std::thread> threads;
    for (auto& r : readers) {
        // c is copied into each thread, since r is a loop variable. The pointers stay valid
        // because readers is not changed until the threads are joined.
        threads.emplace_back([&, c = r.get()] {
            for (int i = 0; i < kMessages; ++i) {
                auto m = c->receive(30s);
                // The first byte runs through A to Z and starts again, so i = 27 expects 'B'. A
                // lost, repeated or swapped message breaks the sequence; the thread then returns
                // early and complete falls short.
                if (!m.ok() || m->size() != kSize || m->front() != static_cast<char>('A' + i % 26)) return;
            }
            ++complete;
        });
    }
    int taken = 0;
    for (int i = 0; i < kMessages; ++i) {
        // Adds up the true results. All 300 have to be accepted, also after the stuck client's
        // queue has filled.
        taken += extension::broadcast_to_extensions(std::string(kSize, static_cast<char>('A' + i % 26)));
        std::this_thread::sleep_for(3ms);  // readers keep up even on a loaded machine
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(taken, kMessages);
    EXPECT_EQ(complete.load(), kReaders);
    // The stuck client was dropped once its queue was full; the others are still connected.
    EXPECT_TRUE(eventually([&] { return status_events().size() == kReaders + 2; }));
    EXPECT_EQ(status_events().back(), "true");
}

TEST_F(ExtensionWsServerTest, AWriteThatTakesTooLongClosesTheClient) {
    extension_ws::Options options;
    options.send_timeout = 300ms;
    start(options);
    RawClient stuck(server_->port(), 4096);
    ASSERT_TRUE(eventually([&] { return status_events().size() == 1; }));
    // A single message far larger than the 4096-byte receive buffer, so one write stalls and the
    // 300 ms timeout, not a long queue, ends the client. True means the message was queued, not
    // that it was delivered.
    EXPECT_TRUE(extension::broadcast_to_extensions(std::string(16 * 1024 * 1024, 'x')));  // queued at once
    EXPECT_TRUE(eventually([&] { return status_events() == std::vector<std::string>{"true", "false"}; }));
    EXPECT_FALSE(extension::extension_clients_connected());
}

}  // namespace
}  // namespace lumora
