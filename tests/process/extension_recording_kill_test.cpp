// A recording streamed over the extension's WebSocket into `lumora --headless`, killed
// (SIGKILL) at a random moment while chunks arrive, restarted and stopped: every chunk that
// came before an acknowledged HEARTBEAT on the same connection is in the saved video, in
// order, the lecture names that video, and the database is intact.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "core/base64.hpp"
#include "database/connection.hpp"
#include "shell/bridge/client.hpp"
#include "support/database.hpp"
#include "support/files.hpp"
#include "support/headless.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::size_t kChunkBytes = 16 * 1024;

// Chunk i: its number, then filler, so a missing, repeated or reordered chunk shows.
std::string chunk_bytes(int i) {
    std::string c = "<" + std::to_string(i) + ">";
    c.resize(kChunkBytes, static_cast<char>('a' + i % 26));
    return c;
}

std::string envelope(std::string_view type, std::string_view payload) {
    return R"({"version":"1.0","type":")" + std::string(type) + R"(","payload":)" + std::string(payload) +
           R"(,"timestamp":1,"sessionId":"rec1"})";
}

std::vector<std::string> query(const fs::path& db, const std::string& sql) {
    auto conn = db::Connection::open(db);
    if (!conn.ok()) return {};
    return test::query_rows(**conn, sql);
}

std::vector<std::string> wait_for(const fs::path& db, const std::string& sql, const std::vector<std::string>& want) {
    std::vector<std::string> got;
    for (int i = 0; i < 400; ++i) {
        got = query(db, sql);
        if (got == want) break;
        std::this_thread::sleep_for(50ms);
    }
    return got;
}

struct Streamed {
    std::mutex mu;
    int sent = 0;   // chunks handed to the socket
    int acked = 0;  // chunks followed by an answered HEARTBEAT
};

void stream(bridge::WsClient& ws, Streamed& s) {
    for (int i = 0;; ++i) {
        const std::string payload = R"({"chunkIndex":)" + std::to_string(i) +
                                    R"(,"mimeType":"video/webm","dataBase64":")" + base64::encode(chunk_bytes(i)) +
                                    R"(","byteLength":16384})";
        if (!ws.send(envelope("CHUNK_READY", payload)).ok()) return;
        {
            std::lock_guard lock(s.mu);
            s.sent = i + 1;
        }
        if (i % 4 != 3) continue;
        if (!ws.send(envelope("HEARTBEAT", "null")).ok()) return;
        auto ack = ws.receive(10s);
        if (!ack.ok() || ack->find(R"("type":"ACK")") == std::string::npos) return;
        std::lock_guard lock(s.mu);
        s.acked = i + 1;
    }
}

TEST(ExtensionRecordingKillTest, AcknowledgedChunksSurviveAKillAndReachTheLecture) {
    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> delay_ms(0, 400);
    for (int run = 0; run < 3; ++run) {
        const auto delay = std::chrono::milliseconds(delay_ms(rng));
        SCOPED_TRACE("kill after " + std::to_string(delay.count()) + " ms");
        test::TempDir dir;
        test::PrivateHome home(dir.path());
        const fs::path data = home.documents() / "LUMORA" / "Data";
        const fs::path db = data / "lumora.sqlite";
        Streamed s;
        {
            test::HeadlessProgram p(home);
            p.wait_started();
            ASSERT_FALSE(HasFatalFailure());
            auto ws = test::connect_extension(p);
            ASSERT_TRUE(ws);
            ASSERT_TRUE(ws->send(envelope("SESSION_START", R"({"tabTitle":"Kill","tabUrl":"https://x.example",)"
                                                             R"("captureAudio":true,"captureVideo":true})"))
                            .ok());
            ASSERT_EQ(wait_for(db, "SELECT title FROM lectures WHERE id = 'rec1'", {"Kill"}),
                      std::vector<std::string>{"Kill"});
            std::thread streamer([&] { stream(*ws, s); });
            for (int i = 0; i < 2000; ++i) {
                {
                    std::lock_guard lock(s.mu);
                    if (s.acked > 0) break;
                }
                std::this_thread::sleep_for(5ms);
            }
            std::this_thread::sleep_for(delay);
            p.child().signal(SIGKILL);
            streamer.join();
            EXPECT_FALSE(p.child().wait(10s).has_value());  // ended by the signal
        }
        ASSERT_GT(s.acked, 0) << "no HEARTBEAT was answered before the kill";

        test::HeadlessProgram again(home);
        again.wait_started();
        ASSERT_FALSE(HasFatalFailure());
        auto ws = test::connect_extension(again);
        ASSERT_TRUE(ws);
        ASSERT_TRUE(ws->send(envelope("SESSION_STOP", R"({"durationMs":9000,"endedAt":"now"})")).ok());
        const std::string saved = (data / "videos" / "rec1.webm").string();
        EXPECT_EQ(wait_for(db, "SELECT video_path, duration_ms FROM lectures WHERE id = 'rec1'", {saved + "|9000"}),
                  std::vector<std::string>{saved + "|9000"});

        // Every acknowledged chunk in order; after them at most the chunks sent later, the last
        // perhaps cut short by the kill.
        const std::string video = test::read_file(saved);
        std::string expected;
        for (int i = 0; i < s.sent; ++i) expected += chunk_bytes(i);
        EXPECT_GE(video.size(), static_cast<std::size_t>(s.acked) * kChunkBytes);
        EXPECT_LE(video.size(), expected.size());
        EXPECT_TRUE(video == expected.substr(0, video.size())) << "the saved video is not the chunks in order";
        EXPECT_FALSE(fs::exists(data / "temp" / "rec1.webm"));
        EXPECT_EQ(query(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        EXPECT_EQ(again.stop(), 0);
    }
}

}  // namespace
}  // namespace lumora
