// The capture path of `lumora --headless` when things go wrong around it: chunk writes that
// fail (a file-size limit, no descriptors left), a process killed at each stage of the
// end-of-recording pipeline or in the middle of a recording, and another process holding the
// database's write lock. Nothing the extension was told is stored may be missing, and every
// recording ends as a lecture with its video.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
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

constexpr std::size_t kFaultsChunkBytes = 256 * 1024;

// Chunk i: its number, then filler, so a missing, repeated or torn chunk shows.
std::string faults_chunk_bytes(int i) {
    std::string c = "<" + std::to_string(i) + ">";
    c.resize(kFaultsChunkBytes, static_cast<char>('a' + i % 26));
    return c;
}

std::string faults_envelope(std::string_view type, std::string_view payload, std::string_view session) {
    return R"({"version":"1.0","type":")" + std::string(type) + R"(","payload":)" + std::string(payload) +
           R"(,"timestamp":1,"sessionId":")" + std::string(session) + "\"}";
}

std::string chunk_message(int i, std::string_view session) {
    return faults_envelope("CHUNK_READY",
                    R"({"chunkIndex":)" + std::to_string(i) + R"(,"mimeType":"video/webm","dataBase64":")" +
                        base64::encode(faults_chunk_bytes(i)) + R"(","byteLength":1})",
                    session);
}

constexpr std::string_view kStart =
    R"({"tabTitle":"Tab","tabUrl":"https://x.example","captureAudio":true,"captureVideo":true})";

std::vector<std::string> faults_query(const fs::path& db, const std::string& sql) {
    auto conn = db::Connection::open(db);
    if (!conn.ok()) return {};
    return test::query_rows(**conn, sql);
}

std::vector<std::string> faults_wait_for(const fs::path& db, const std::string& sql, const std::vector<std::string>& want,
                                  std::chrono::seconds limit = 20s) {
    std::vector<std::string> got;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        got = faults_query(db, sql);
        if (got == want) break;
        std::this_thread::sleep_for(50ms);
    }
    return got;
}

// The answer to a HEARTBEAT of `session`: its "type" and the payload's "message", if any.
std::string heartbeat(bridge::WsClient& ws, std::string_view session) {
    if (!ws.send(faults_envelope("HEARTBEAT", "null", session)).ok()) return "send failed";
    auto reply = ws.receive(10s);
    return reply.ok() ? *reply : "no reply";
}

bool set_limit(pid_t pid, const std::string& limit) {
    auto r = test::run_program({"/usr/bin/prlimit", "--pid", std::to_string(pid), limit}, {});
    return r.code == 0;
}

struct FaultsProgram {
    explicit FaultsProgram(const test::PrivateHome& home) : p(home) {
        p.wait_started();
        if (!::testing::Test::HasFatalFailure()) ws = test::connect_extension(p);
    }
    test::HeadlessProgram p;
    std::unique_ptr<bridge::WsClient> ws;
};

class CaptureFaultsTest : public ::testing::Test {
protected:
    CaptureFaultsTest() : home_(dir_.path()) {}
    fs::path data() const { return home_.documents() / "LUMORA" / "Data"; }
    fs::path db() const { return data() / "lumora.sqlite"; }

    test::TempDir dir_;
    test::PrivateHome home_;
};

// A chunk that cannot be written is never acknowledged as stored: the next HEARTBEAT answers
// ERROR, the file holds only whole chunks, and once writing works again the recording goes on.
TEST_F(CaptureFaultsTest, FailedChunkWritesAnswerErrorAndLeaveWholeChunks) {
    struct Case {
        const char* name;
        std::function<std::string(const fs::path& file)> limit;  // the prlimit argument
        std::string restore;
        const char* error_text;
    };
    const Case cases[] = {
        // A file-size limit in the middle of the third chunk: the disk is "full" for this file.
        {"file size", [](const fs::path&) { return "--fsize=" + std::to_string(2 * kFaultsChunkBytes + kFaultsChunkBytes / 2) + ":"; },
         "--fsize=unlimited:", "File too large"},
        // No descriptor left for the chunk's file (nor for the log).
        {"descriptors", [](const fs::path&) { return std::string("--nofile=3:"); }, "--nofile=1024:",
         "Too many open files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::PrivateHome home(dir.path());
        const fs::path temp = home.documents() / "LUMORA" / "Data" / "temp";
        FaultsProgram prog(home);
        ASSERT_TRUE(prog.ws);
        const std::string sid = "rec";
        ASSERT_TRUE(prog.ws->send(chunk_message(0, sid)).ok());
        ASSERT_TRUE(prog.ws->send(chunk_message(1, sid)).ok());
        EXPECT_NE(heartbeat(*prog.ws, sid).find(R"("status":"ok")"), std::string::npos);

        ASSERT_TRUE(set_limit(prog.p.pid(), c.limit(temp / "rec.webm")));
        ASSERT_TRUE(prog.ws->send(chunk_message(2, sid)).ok());
        ASSERT_TRUE(prog.ws->send(chunk_message(3, sid)).ok());
        const std::string told = heartbeat(*prog.ws, sid);
        ASSERT_TRUE(set_limit(prog.p.pid(), c.restore));
        EXPECT_NE(told.find(R"("type":"ERROR")"), std::string::npos) << told;
        EXPECT_NE(told.find(std::string("2 chunks of the recording could not be stored: ") + c.error_text),
                  std::string::npos)
            << told;
        EXPECT_EQ(told.find(R"("status":"ok")"), std::string::npos);

        ASSERT_TRUE(prog.ws->send(chunk_message(4, sid)).ok());
        EXPECT_NE(heartbeat(*prog.ws, sid).find(R"("status":"ok")"), std::string::npos);
        const std::string file = test::read_file(temp / "rec.webm");
        EXPECT_TRUE(file == faults_chunk_bytes(0) + faults_chunk_bytes(1) + faults_chunk_bytes(4))
            << "file of " << file.size() << " bytes is not chunks 0, 1 and 4";
        if (std::string(c.name) == "descriptors") {
            // The log could not be opened either: the failure went to standard error.
            prog.p.child().read_err_until("Failed to store a recording chunk", 5s);
            EXPECT_NE(prog.p.child().err().find("Failed to store a recording chunk: session=\"rec\""),
                      std::string::npos);
        }
        EXPECT_EQ(prog.p.stop(), 0);
    }
}

// Killed at each stage of the end-of-recording pipeline (the states a killed run leaves on
// disk), the next start finishes it: the lecture names its video and duration.
TEST_F(CaptureFaultsTest, ARestartFinishesAPipelineKilledAtAnyStage) {
    const fs::path temp = data() / "temp";
    const fs::path videos = data() / "videos";
    {
        FaultsProgram first(home_);  // makes the library
        ASSERT_TRUE(first.ws);
        for (const char* sid : {"before_move", "after_move", "after_update"})
            ASSERT_TRUE(first.ws->send(faults_envelope("SESSION_START", kStart, sid)).ok());
        ASSERT_EQ(faults_wait_for(db(), "SELECT count(*) FROM lectures", {"3"}), std::vector<std::string>{"3"});
        first.p.child().signal(SIGKILL);
        first.p.child().wait(10s);
    }
    auto write = [](const fs::path& p, const std::string& bytes) {
        fs::create_directories(p.parent_path());
        test::write_file(p, bytes);
    };
    write(temp / "before_move.webm", "B");
    write(temp / "before_move.pipeline", "7000");
    write(videos / "after_move.webm", "M");
    write(temp / "after_move.pipeline", "8000");
    write(videos / "after_update.webm", "U");
    {
        auto conn = db::Connection::open(db());
        ASSERT_TRUE(conn.ok());
        test::exec(**conn, "UPDATE lectures SET video_path = '" + (videos / "after_update.webm").string() +
                               "', duration_ms = 6000 WHERE id = 'after_update'");
    }
    write(temp / "after_update.pipeline", "6000");

    FaultsProgram again(home_);
    const std::vector<std::string> want = {
        "after_move|" + (videos / "after_move.webm").string() + "|8000",
        "after_update|" + (videos / "after_update.webm").string() + "|6000",
        "before_move|" + (videos / "before_move.webm").string() + "|7000"};
    EXPECT_EQ(faults_wait_for(db(), "SELECT id, video_path, duration_ms FROM lectures ORDER BY id", want), want);
    for (const char* sid : {"before_move", "after_move", "after_update"}) {
        for (int i = 0; i < 200 && fs::exists(temp / (std::string(sid) + ".pipeline")); ++i)
            std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(fs::exists(temp / (std::string(sid) + ".pipeline"))) << sid;
    }
    EXPECT_EQ(test::read_file(videos / "before_move.webm"), "B");
    EXPECT_EQ(again.p.stop(), 0);
}

// Killed in the middle of a recording that is never stopped: once the recording has been
// silent long enough (its file is aged here instead of waiting ten minutes), a restart turns
// it into a lecture holding every chunk that was stored.
TEST_F(CaptureFaultsTest, ARecordingKilledMidWayIsRecoveredWithoutAStop) {
    const fs::path temp = data() / "temp";
    {
        FaultsProgram first(home_);
        ASSERT_TRUE(first.ws);
        ASSERT_TRUE(first.ws->send(faults_envelope("SESSION_START", kStart, "cut")).ok());
        for (int i = 0; i < 6; ++i) ASSERT_TRUE(first.ws->send(chunk_message(i, "cut")).ok());
        EXPECT_NE(heartbeat(*first.ws, "cut").find(R"("status":"ok")"), std::string::npos);
        ASSERT_EQ(faults_wait_for(db(), "SELECT title FROM lectures", {"Tab"}), std::vector<std::string>{"Tab"});
        first.p.child().signal(SIGKILL);
        first.p.child().wait(10s);
    }
    fs::last_write_time(temp / "cut.webm", fs::file_time_type::clock::now() - std::chrono::minutes(30));

    FaultsProgram again(home_);
    const std::string saved = (data() / "videos" / "cut.webm").string();
    EXPECT_EQ(faults_wait_for(db(), "SELECT title, video_path FROM lectures", {"Tab|" + saved}),
              std::vector<std::string>{"Tab|" + saved});
    std::string expected;
    for (int i = 0; i < 6; ++i) expected += faults_chunk_bytes(i);
    EXPECT_TRUE(test::read_file(saved) == expected);
    EXPECT_FALSE(fs::exists(temp / "cut.webm"));
    EXPECT_EQ(again.p.stop(), 0);
}

// Another process holds a write transaction for 7 seconds, longer than a connection's busy
// timeout: every session, note and decision sent meanwhile is stored once it lets go, and a
// stop for a session gets its lecture.
TEST_F(CaptureFaultsTest, ASevenSecondWriteLockLosesNothing) {
    FaultsProgram prog(home_);
    ASSERT_TRUE(prog.ws);
    auto other = db::Connection::open(db());
    ASSERT_TRUE(other.ok());
    test::exec(**other, "BEGIN IMMEDIATE");
    const auto locked_at = std::chrono::steady_clock::now();
    for (int i = 0; i < 15; ++i) {
        const std::string sid = "s" + std::to_string(i);
        ASSERT_TRUE(prog.ws->send(faults_envelope("SESSION_START", kStart, sid)).ok());
        ASSERT_TRUE(prog.ws->send(faults_envelope("LIVE_NOTE", R"({"text":"note"})", sid)).ok());
        ASSERT_TRUE(prog.ws->send(faults_envelope("CONFIRM_DECISION", R"({"decisionText":"ship it"})", sid)).ok());
    }
    ASSERT_TRUE(prog.ws->send(chunk_message(0, "s0")).ok());
    ASSERT_TRUE(prog.ws->send(faults_envelope("SESSION_STOP", R"({"durationMs":4000,"endedAt":"now"})", "s0")).ok());
    std::this_thread::sleep_until(locked_at + 7s);  // the lock itself is what is being tested
    test::exec(**other, "COMMIT");

    EXPECT_EQ(faults_wait_for(db(), "SELECT count(*) FROM lectures", {"15"}, 60s), std::vector<std::string>{"15"});
    EXPECT_EQ(faults_wait_for(db(), "SELECT count(*) FROM notes", {"15"}, 60s), std::vector<std::string>{"15"});
    EXPECT_EQ(faults_wait_for(db(), "SELECT count(*) FROM lecture_artifacts WHERE artifact_type = 'action_items'", {"15"}, 60s),
              std::vector<std::string>{"15"});
    const std::string saved = (data() / "videos" / "s0.webm").string();
    EXPECT_EQ(faults_wait_for(db(), "SELECT video_path, duration_ms FROM lectures WHERE id = 's0'", {saved + "|4000"}, 60s),
              std::vector<std::string>{saved + "|4000"});
    EXPECT_EQ(prog.p.stop(), 0);
}

}  // namespace
}  // namespace lumora
