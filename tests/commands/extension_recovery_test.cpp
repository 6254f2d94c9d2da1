// What a recording becomes when its stop is late, missing, repeated or cut short by a crash or
// a busy database: the recovery of abandoned runs and silent recordings, late stops, the
// lecture made for a stop without one, and the extension's writes waiting out another
// process's write lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "core/base64.hpp"
#include "database/busy_retry.hpp"
#include "database/connection.hpp"
#include "database/init.hpp"
#include "database/pool.hpp"
#include "platform/process.hpp"
#include "services/extension/router.hpp"
#include "services/extension/session_end.hpp"
#include "services/extension/session_files.hpp"
#include "support/bridge_host.hpp"
#include "support/database.hpp"
#include "support/fake_services/fake_ai.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr extension::PipelineTiming kRecoveryQuick{1ms, 5};

class RecoveryTest : public ::testing::Test {
protected:
    explicit RecoveryTest(db::InitOptions options = {})
        : pool_(test::migrated_pool(dir_.path(), options)), host_(dir_.path(), pool_) {
        fs::create_directories(temp());
    }
    ~RecoveryTest() override { host_.wait_idle(); }

    fs::path temp() const { return dir_.path() / "Data" / "temp"; }
    fs::path videos() const { return dir_.path() / "Data" / "videos"; }
    std::string debug_log() const { return test::read_file(dir_.path() / "Data" / "debug.log"); }
    std::vector<std::string> rows(std::string_view sql) {
        auto conn = pool_->acquire();
        return test::query_rows(**conn, sql);
    }
    void sql(std::string_view batch) {
        auto conn = pool_->acquire();
        test::exec(**conn, batch);
    }
    void lecture(const std::string& id, const std::string& video_path = "") {
        sql("INSERT INTO lectures (id, title, duration_ms, video_path, created_at, updated_at) VALUES ('" + id +
            "', 'T', 0, " + (video_path.empty() ? "NULL" : "'" + video_path + "'") +
            ", '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
    }
    void write(const fs::path& p, std::string_view bytes) {
        fs::create_directories(p.parent_path());
        ASSERT_TRUE(extension::write_private_file(p, bytes));
    }
    void stop(const std::string& sid, std::uint32_t duration_ms) {
        extension::run_session_end_pipeline(host_, *pool_, sid, temp(), duration_ms, kRecoveryQuick);
    }
    std::vector<std::string> files_in(const fs::path& dir) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (!e.is_directory()) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> recover() {
        extension::RecoveryOptions o;
        o.timing = kRecoveryQuick;
        auto got = extension::recover_interrupted_recordings(host_, *pool_, dir_.path(), o);
        std::sort(got.begin(), got.end());
        return got;
    }

    fake::FakeAi ai_;  // no key: the transcription of these recordings fails at once, offline
    test::TempDir dir_;
    std::shared_ptr<db::Pool> pool_;
    test::BridgeTestHost host_;
};

// A killed run at each stage (before the move, after the move, after the lecture update), a
// run whose lecture was never stored, and a recording that no stop ever came for: each ends as
// a lecture with its video and duration. A live run, a recent recording and a recording whose
// lecture already has its video are left alone.
TEST_F(RecoveryTest, AbandonedRunsAndSilentRecordingsBecomeLectures) {
    const auto saved = [&](const std::string& id) { return (videos() / (id + ".webm")).string(); };
    lecture("before_move");
    write(temp() / "before_move.webm", "B");
    write(temp() / "before_move.pipeline", "7000");
    lecture("after_move");
    write(videos() / "after_move.webm", "M");
    write(temp() / "after_move.pipeline", "8000");
    lecture("after_update", saved("after_update"));
    sql("UPDATE lectures SET duration_ms = 6000 WHERE id = 'after_update'");
    write(videos() / "after_update.webm", "U");
    write(temp() / "after_update.pipeline", "6000");
    write(temp() / "no_lecture.webm", "N");  // its SESSION_START was lost
    write(temp() / "no_lecture.pipeline", "9000");
    lecture("alive");
    write(temp() / "alive.webm", "A");
    write(temp() / "alive.pipeline", "5000");
    write(temp() / "fresh.webm", "F");  // still recording
    write(temp() / "..pipeline", "1");
    // Never stopped, silent for 20 minutes: a real recording, streamed (no duration in its header).
    ASSERT_EQ(platform::spawn_and_wait({"sh", "-c",
                                        "ffmpeg -v error -nostdin -f lavfi -i sine=duration=2.5 -c:a libopus -f webm "
                                        "pipe:1 > \"$0\"",
                                        (temp() / "crashed.webm").string()}),
              0);
    lecture("done", "/elsewhere/done.webm");
    write(temp() / "done.webm", "stray");
    const auto old = fs::file_time_type::clock::now() - 20min;
    for (const char* id : {"crashed", "done"}) fs::last_write_time(temp() / (std::string(id) + ".webm"), old);
    const int held = ::open((temp() / "alive.pipeline").c_str(), O_RDONLY);  // a run that still lives
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    EXPECT_EQ(recover(),
              (std::vector<std::string>{"after_move", "after_update", "before_move", "crashed", "no_lecture"}));

    EXPECT_EQ(rows("SELECT id, video_path, duration_ms FROM lectures WHERE id NOT IN ('crashed', 'no_lecture') "
                   "ORDER BY id"),
              (std::vector<std::string>{"after_move|" + saved("after_move") + "|8000",
                                        "after_update|" + saved("after_update") + "|6000", "alive|NULL|0",
                                        "before_move|" + saved("before_move") + "|7000", "done|/elsewhere/done.webm|0"}));
    EXPECT_EQ(rows("SELECT video_path, duration_ms, source FROM lectures WHERE id = 'no_lecture'"),
              std::vector<std::string>{saved("no_lecture") + "|9000|extension"});
    const auto crashed = rows("SELECT video_path, duration_ms FROM lectures WHERE id = 'crashed'");
    ASSERT_EQ(crashed.size(), 1u);
    EXPECT_EQ(crashed[0].substr(0, crashed[0].find('|')), saved("crashed"));
    const int ms = std::stoi(crashed[0].substr(crashed[0].find('|') + 1));
    EXPECT_GT(ms, 2400);
    EXPECT_LT(ms, 2700);
    EXPECT_EQ(test::read_file(videos() / "before_move.webm"), "B");
    EXPECT_EQ(test::read_file(videos() / "after_move.webm"), "M");
    EXPECT_EQ(files_in(temp()), (std::vector<std::string>{"..pipeline", "alive.pipeline", "alive.webm", "done.webm",
                                                          "fresh.webm"}));
    EXPECT_TRUE(host_.routes().empty());  // nobody asked: no window is brought forward
    EXPECT_EQ(host_.presents(), 0);
    // A recovered session takes chunks again (a new recording may reuse the id).
    EXPECT_EQ(extension::append_recording_chunk(temp(), "before_move", extension::RecordingFile::Video, "x").outcome,
              extension::AppendOutcome::Written);
    // Nothing left to do while the live run still holds its marker: a second pass finds nothing.
    EXPECT_EQ(recover(), std::vector<std::string>{});
    ::close(held);
}

// A run that cannot record the video in its lecture keeps its marker, and the next pass of the
// recovery finishes it.
TEST_F(RecoveryTest, ARunThatCannotLinkItsVideoIsFinishedLater) {
    lecture("s1");
    write(temp() / "s1.webm", "V");
    sql("CREATE TRIGGER refuse BEFORE UPDATE ON lectures BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    stop("s1", 4000);
    EXPECT_EQ(rows("SELECT video_path IS NULL, duration_ms FROM lectures"), std::vector<std::string>{"1|0"});
    EXPECT_EQ(test::read_file(temp() / "s1.pipeline"), "4000");
    EXPECT_NE(debug_log().find("Failed to record the video of session s1 in its lecture: "), std::string::npos);
    const auto names = host_.event_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "pipeline_progress"), 0);

    sql("DROP TRIGGER refuse");
    EXPECT_EQ(recover(), std::vector<std::string>{"s1"});
    EXPECT_EQ(rows("SELECT video_path, duration_ms FROM lectures"),
              std::vector<std::string>{(videos() / "s1.webm").string() + "|4000"});
    EXPECT_EQ(test::read_file(videos() / "s1.webm"), "V");
    EXPECT_FALSE(fs::exists(temp() / "s1.pipeline"));
}

// Once a lecture holds its video, a later stop (short or long) changes nothing; a short stop
// never deletes a lecture that holds content of its own.
TEST_F(RecoveryTest, LateStopsLeaveAFinishedLectureAsItWas) {
    lecture("s1");
    write(temp() / "s1.webm", "VIDEO");
    stop("s1", 5000);
    sql("INSERT INTO notes (id, lecture_id, content) VALUES ('n1', 's1', '<p>mine</p>')");
    const auto before = rows("SELECT video_path, duration_ms, updated_at FROM lectures");
    ASSERT_EQ(before.size(), 1u);
    for (std::uint32_t late : {999u, 0u, 9000u}) {
        SCOPED_TRACE(late);
        stop("s1", late);
        EXPECT_EQ(rows("SELECT video_path, duration_ms, updated_at FROM lectures"), before);
        EXPECT_EQ(rows("SELECT content FROM notes"), std::vector<std::string>{"<p>mine</p>"});
        EXPECT_EQ(test::read_file(videos() / "s1.webm"), "VIDEO");
    }
    const std::string log = debug_log();
    std::size_t ignored = 0;
    for (auto at = log.find("Ignoring SESSION_STOP for session s1: its recording was already saved\n");
         at != std::string::npos; at = log.find("Ignoring SESSION_STOP for session s1", at + 1))
        ++ignored;
    EXPECT_EQ(ignored, 3u);

    // No video yet, but notes: kept. Nothing at all: deleted as before.
    lecture("notes_only");
    sql("INSERT INTO notes (id, lecture_id, content) VALUES ('n2', 'notes_only', 'x')");
    lecture("empty");
    stop("notes_only", 500);
    stop("empty", 500);
    EXPECT_EQ(rows("SELECT id FROM lectures ORDER BY id"), (std::vector<std::string>{"notes_only", "s1"}));
    EXPECT_NE(debug_log().find("Keeping session notes_only: the stop said under 1s but the lecture has content\n"),
              std::string::npos);
}

TEST_F(RecoveryTest, AStopWhoseLectureIsMissingCreatesIt) {
    write(temp() / "lost.webm", "V");
    stop("lost", 3000);
    const auto row = rows("SELECT video_path, duration_ms, source, title LIKE 'Recording %' FROM lectures");
    EXPECT_EQ(row, std::vector<std::string>{(videos() / "lost.webm").string() + "|3000|extension|1"});
    // A SESSION_START that arrives after all renames nothing and loses nothing.
    extension::Router router(host_);
    auto m = records::deserialize_native_message(
        R"({"version":"1.0","type":"SESSION_START","payload":{"tabTitle":"Tab","tabUrl":"https://x.example",)"
        R"("captureAudio":true,"captureVideo":true},"timestamp":1,"sessionId":"lost"})");
    ASSERT_TRUE(m.ok());
    router.handle_native_message(std::move(*m), {});
    host_.wait_idle();
    EXPECT_EQ(rows("SELECT video_path, duration_ms FROM lectures"),
              std::vector<std::string>{(videos() / "lost.webm").string() + "|3000"});
}

TEST(BusyRetryTest, OnlyBusyAndLockedAreWaitedOut) {
    struct Case {
        AppError error;
        bool busy;
    };
    const Case cases[] = {
        {AppError::db_engine("(code: 5) database is locked"), true},
        {AppError::db_engine("(code: 517) database is locked"), true},  // SQLITE_BUSY_SNAPSHOT
        {AppError::db_engine("(code: 6) database table is locked"), true},
        {AppError::db_engine("(code: 262) database table is locked"), true},
        {AppError::db_pool_timeout(), true},
        {AppError::db_engine("(code: 13) database or disk is full"), false},
        {AppError::db_engine("(code: 2067) UNIQUE constraint failed"), false},
        {AppError::db_engine("(code: 1) no such table"), false},
        {AppError::db_no_rows(), false},
        {AppError::io("(code: 5) database is locked"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(db::is_busy(c.error), c.busy) << c.error.display();

    int calls = 0;
    const db::BusyPatience quick{200ms, 1ms, 4ms};
    auto r = db::retry_while_busy(
        [&]() -> AppResult<int> {
            if (++calls < 4) return Err{AppError::db_engine("(code: 5) database is locked")};
            return 7;
        },
        quick);
    EXPECT_EQ(r.value_or(0), 7);
    EXPECT_EQ(calls, 4);
    calls = 0;
    r = db::retry_while_busy([&]() -> AppResult<int> { return ++calls, Err{AppError::db_no_rows()}; }, quick);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(calls, 1);  // any other failure at once
    const auto start = std::chrono::steady_clock::now();
    r = db::retry_while_busy([&]() -> AppResult<int> { return Err{AppError::db_pool_timeout()}; }, quick);
    EXPECT_FALSE(r.ok());  // patience spent
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// Connections that give up after 100 ms, so the retries do the waiting.
db::InitOptions impatient() {
    db::InitOptions o;
    o.pool.connection.busy_timeout = 100ms;
    return o;
}

class BusyExtensionTest : public RecoveryTest {
protected:
    BusyExtensionTest() : RecoveryTest(impatient()), router_(host_) { router_.set_pipeline_timing(kRecoveryQuick); }
    ~BusyExtensionTest() override { host_.wait_idle(); }
    void send(const std::string& type, const std::string& payload, const std::string& session) {
        auto m = records::deserialize_native_message(R"({"version":"1.0","type":")" + type + R"(","payload":)" +
                                                     payload + R"(,"timestamp":1,"sessionId":")" + session + "\"}");
        ASSERT_TRUE(m.ok());
        router_.handle_native_message(std::move(*m), {});
    }
    extension::Router router_;
};

// Another process holds a write transaction for far longer than a connection waits: the
// sessions, notes, decisions and stops that arrive meanwhile all land once it lets go.
TEST_F(BusyExtensionTest, AWriteLockDelaysTheExtensionsWritesButLosesNone) {
    auto other = db::Connection::open(pool_->path());
    ASSERT_TRUE(other.ok());
    test::exec(**other, "BEGIN IMMEDIATE");
    const std::string start =
        R"({"tabTitle":"Tab","tabUrl":"https://x.example","captureAudio":true,"captureVideo":true})";
    for (int i = 0; i < 5; ++i) {
        const std::string sid = "s" + std::to_string(i);
        send("SESSION_START", start, sid);
        send("LIVE_NOTE", R"({"text":"note )" + sid + R"("})", sid);
        send("CONFIRM_DECISION", R"({"decisionText":"ship )" + sid + R"("})", sid);
        send("CHUNK_READY",
             R"({"chunkIndex":0,"mimeType":"video/webm","dataBase64":")" + base64::encode("V" + sid) +
                 R"(","byteLength":2})",
             sid);
    }
    send("SESSION_STOP", R"({"durationMs":4000,"endedAt":"now"})", "s0");
    std::this_thread::sleep_for(1500ms);  // the lock is held for 15 connection time-outs
    test::exec(**other, "COMMIT");
    host_.wait_idle();

    EXPECT_EQ(rows("SELECT count(*) FROM lectures"), std::vector<std::string>{"5"});
    EXPECT_EQ(rows("SELECT count(*) FROM notes"), std::vector<std::string>{"5"});
    EXPECT_EQ(rows("SELECT count(*) FROM lecture_artifacts WHERE artifact_type = 'action_items'"),
              std::vector<std::string>{"5"});
    EXPECT_EQ(rows("SELECT video_path, duration_ms FROM lectures WHERE id = 's0'"),
              std::vector<std::string>{(videos() / "s0.webm").string() + "|4000"});
    EXPECT_EQ(test::read_file(videos() / "s0.webm"), "Vs0");
}

}  // namespace
}  // namespace lumora
