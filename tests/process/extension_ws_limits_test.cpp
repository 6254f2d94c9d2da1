// The extension's WebSocket server of `lumora --headless` under exhaustion: it accepts again
// once descriptors are back after a run of failed accepts, and clients that each hold a large
// partial message cannot make the program's memory grow past the cap on messages in flight.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/base64.hpp"
#include "shell/bridge/client.hpp"
#include "shell/bridge/token_file.hpp"
#include "support/headless.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

int tcp_connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A WebSocket client that completed the opening handshake (its answer read and dropped).
int ws_connect(int port) {
    const int fd = tcp_connect(port);
    if (fd < 0) return -1;
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                                "Origin: chrome-extension://abcdefghijklmnopabcdefghijklmnop\r\n\r\n";
    std::string answer;
    char buffer[512];
    if (!send_all(fd, request)) return ::close(fd), -1;
    while (answer.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return ::close(fd), -1;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    if (answer.rfind("HTTP/1.1 101", 0) != 0) return ::close(fd), -1;
    return fd;
}

std::uint64_t peak_rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
    return 0;
}

bool pong(int port) {
    bridge::WsClient::Options o;
    o.port = static_cast<std::uint16_t>(port);
    o.headers = {{"Origin", "chrome-extension://abcdefghijklmnopabcdefghijklmnop"}};
    auto ws = bridge::WsClient::connect(o);
    if (!ws.ok() || !(*ws)->send(R"({"type":"PING"})").ok()) return false;
    auto answer = (*ws)->receive(10s);
    return answer.ok() && *answer == R"({"type":"PONG"})";
}

// With no descriptor left, every waiting connection fails its accept; once descriptors are
// back the server serves again.
TEST(ExtensionWsLimitsTest, AcceptsAgainAfterDescriptorsRanOut) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    test::HeadlessProgram p(home);
    p.wait_started();
    const int port = test::extension_ws_port(p);
    ASSERT_NE(port, 0) << p.child().err();
    ASSERT_TRUE(pong(port));

    ASSERT_EQ(test::run_program({"/usr/bin/prlimit", "--pid", std::to_string(p.pid()), "--nofile=3:"}, {}).code, 0);
    std::vector<int> waiting;
    for (int i = 0; i < 20; ++i)
        if (const int fd = tcp_connect(port); fd >= 0) waiting.push_back(fd);  // the kernel's backlog takes them
    ASSERT_FALSE(waiting.empty());
    std::this_thread::sleep_for(300ms);  // the accepts fail meanwhile; nothing to await from outside
    for (int fd : waiting) ::close(fd);
    ASSERT_EQ(test::run_program({"/usr/bin/prlimit", "--pid", std::to_string(p.pid()), "--nofile=1024:"}, {}).code, 0);

    bool served = false;
    for (int i = 0; i < 20 && !served; ++i) served = pong(port);
    EXPECT_TRUE(served) << "the server stopped accepting";
    EXPECT_EQ(p.stop(), 0);
}

// Sixteen clients each send most of a 60 MiB message and hold it: the connections past the
// cap on messages in flight are closed, and the program's peak memory stays within 300 MiB.
TEST(ExtensionWsLimitsTest, PartialMessagesStayWithinTheMemoryCap) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    test::HeadlessProgram p(home);
    p.wait_started();
    const int port = test::extension_ws_port(p);
    ASSERT_NE(port, 0) << p.child().err();

    constexpr std::uint64_t kAnnounced = 60ull << 20;
    constexpr std::size_t kSent = 59u << 20;
    // One text frame announcing 60 MiB, masked with a zero key (the payload goes as it is).
    std::string head = {static_cast<char>(0x81), static_cast<char>(0x80 | 127)};
    for (int shift = 56; shift >= 0; shift -= 8) head.push_back(static_cast<char>((kAnnounced >> shift) & 0xff));
    head.append(4, '\0');
    const std::string piece(1 << 20, 'x');

    std::vector<int> clients;
    for (int i = 0; i < 16; ++i) {
        const int fd = ws_connect(port);
        ASSERT_GE(fd, 0) << "client " << i;
        clients.push_back(fd);
    }
    int refused = 0;
    std::vector<std::thread> senders;
    std::mutex mu;
    for (int fd : clients)
        senders.emplace_back([&, fd] {
            bool ok = send_all(fd, head);
            for (std::size_t sent = 0; ok && sent < kSent; sent += piece.size()) ok = send_all(fd, piece);
            if (!ok) {
                std::lock_guard lock(mu);
                ++refused;
            }
        });
    for (auto& t : senders) t.join();
    const std::uint64_t peak = peak_rss_kib(p.pid());
    for (int fd : clients) ::close(fd);

    EXPECT_GT(refused, 0) << "no connection was closed at the cap";
    EXPECT_GT(peak, 0u);
    EXPECT_LE(peak, 300u * 1024u) << "peak RSS " << peak / 1024 << " MiB";
    std::printf("peak RSS with 16 partial 60 MiB messages: %llu MiB (%d connections closed)\n",
                static_cast<unsigned long long>(peak / 1024), refused);
    ASSERT_TRUE(pong(port));  // the server goes on
    EXPECT_EQ(p.stop(), 0);
}

// A page that registers for the chunk events and then stops reading, while the extension
// sends 100 chunks of 4 MiB: the page is disconnected rather than fed, and the program's
// peak memory stays within 300 MiB.
TEST(ExtensionWsLimitsTest, APageThatStopsReadingIsDisconnectedNotFed) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    test::HeadlessProgram p(home);
    p.wait_started();
    const int port = test::extension_ws_port(p);
    ASSERT_NE(port, 0) << p.child().err();
    auto address = bridge::read_token_file(home.runtime / "com.lumora.assistant" / "bridge.json");
    ASSERT_TRUE(address.ok());
    auto page = bridge::BridgeClient::connect(address->port, address->token);
    ASSERT_TRUE(page.ok()) << page.error();
    auto listening = (*page)->invoke("plugin:event|listen", R"({"event":"live_chunk_received"})");
    ASSERT_TRUE(listening.ok() && listening->ok);

    bridge::WsClient::Options o;
    o.port = static_cast<std::uint16_t>(port);
    o.headers = {{"Origin", "chrome-extension://abcdefghijklmnopabcdefghijklmnop"}};
    auto extension = bridge::WsClient::connect(o);
    ASSERT_TRUE(extension.ok());
    const std::string blob = base64::encode(std::string(4u << 20, 'v'));
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE((*extension)
                        ->send(R"({"type":"CHUNK_READY","payload":{"sessionId":"s","chunkIndex":)" + std::to_string(i) +
                               R"(,"blobBase64":")" + blob + R"(","mimeType":"video/webm"}})")
                        .ok());
    // Every chunk handled: the extension's PING is answered after them.
    ASSERT_TRUE((*extension)->send(R"({"type":"PING"})").ok());
    auto answer = (*extension)->receive(60s);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, R"({"type":"PONG"})");
    const std::uint64_t peak = peak_rss_kib(p.pid());
    EXPECT_LE(peak, 300u * 1024u) << "peak RSS " << peak / 1024 << " MiB";
    std::printf("peak RSS with a page that does not read 100 chunk events of 4 MiB: %llu MiB\n",
                static_cast<unsigned long long>(peak / 1024));

    // The page's connection was closed: reading now ends in an error after at most what the
    // socket held, never 100 events.
    int events = 0;
    while (events < 100 && (*page)->next_event(5s).ok()) ++events;
    EXPECT_LT(events, 100);
    EXPECT_EQ(p.stop(), 0);
}

}  // namespace
}  // namespace lumora
