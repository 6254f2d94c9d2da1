// The program as the browser starts it for its extension: `lumora chrome-extension://…/`, framed
// messages on standard input, framed replies on standard output, diagnostics on standard error.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "core/base64.hpp"
#include "json/codec.hpp"
#include "support/headless.hpp"
#include "support/process.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t kLimit = 52'428'800;

std::string frame(std::string_view json) {
    const auto n = static_cast<std::uint32_t>(json.size());
    std::string out(4, '\0');
    std::memcpy(out.data(), &n, 4);
    return out.append(json);
}

std::string host_envelope(std::string_view type, std::string_view payload, std::string_view session = "null") {
    return R"({"version":"1.0","type":")" + std::string(type) + R"(","payload":)" + std::string(payload) +
           R"(,"timestamp":1,"sessionId":)" + std::string(session) + "}";
}

test::RunResult sqlite(const fs::path& db, const std::string& sql) {
    return test::run_program({"/usr/bin/sqlite3", "-batch", "-cmd", ".timeout 5000", db.string(), sql}, {});
}

// Polls a query until it prints `want` (at most `limit`).
std::string wait_for_query(const fs::path& db, const std::string& sql, const std::string& want,
                           std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string got;
    while (std::chrono::steady_clock::now() < deadline) {
        got = sqlite(db, sql).out;
        if (got == want) break;
        std::this_thread::sleep_for(50ms);
    }
    return got;
}

// The browser's side of the channel.
class BrowserHost {
public:
    explicit BrowserHost(const std::map<std::string, std::string>& env)
        : child_({test::build_binary("lumora"), "chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}, env, true) {}

    bool send(std::string_view json) { return child_.write_in(frame(json)); }
    bool send_raw(std::string_view bytes) { return child_.write_in(bytes); }
    // The next reply frame's JSON (empty when none came in time).
    std::string reply(std::chrono::milliseconds limit = 20s) {
        const std::string& out = child_.read_out_bytes(used_ + 4, limit);
        if (out.size() < used_ + 4) return {};
        std::uint32_t n = 0;
        std::memcpy(&n, out.data() + used_, 4);
        const std::string& full = child_.read_out_bytes(used_ + 4 + n, limit);
        if (full.size() < used_ + 4 + n) return {};
        std::string body = full.substr(used_ + 4, n);
        used_ += 4 + n;
        return body;
    }
    test::Child& child() { return child_; }

private:
    test::Child child_;
    std::size_t used_ = 0;
};

json::Value parsed(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? *v : json::Value();
}

TEST(NativeHostProcessTest, MessagesInRepliesRowsAndFilesOut) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    BrowserHost host(home.env());
    host.child().read_err_until("Database initialized successfully.", 30s);
    const fs::path data = home.documents() / "LUMORA" / "Data";
    const fs::path db = data / "lumora.sqlite";

    // HEARTBEAT: the ACK copies version and session id; nothing else is on standard output.
    ASSERT_TRUE(host.send(R"({"version":"7","type":"HEARTBEAT","payload":null,"timestamp":1,"sessionId":"s0"})"));
    auto ack = parsed(host.reply());
    EXPECT_EQ(ack["type"], "ACK");
    EXPECT_EQ(ack["version"], "7");
    EXPECT_EQ(ack["sessionId"], "s0");
    EXPECT_EQ(json::to_compact(ack["payload"]), R"({"status":"ok"})");
    EXPECT_TRUE(fs::exists(data / "temp" / "extension_heartbeat.txt"));

    // A start, chunks and a stop back to back: the lecture and every chunk are kept, in order.
    const std::string chunk_a = base64::encode("first-");
    const std::string chunk_b = base64::encode("second");
    std::string burst =
        frame(host_envelope("SESSION_START",
                       R"({"tabTitle":"Lecture 1","tabUrl":"https://x/","captureAudio":true,"captureVideo":true})",
                       R"("s1")"));
    for (const auto& c : {chunk_a, chunk_b})
        burst += frame(host_envelope("CHUNK_READY",
                                R"({"chunkIndex":0,"mimeType":"video/webm","dataBase64":")" + c + R"(","byteLength":6})",
                                R"("s1")"));
    burst += frame(host_envelope("SESSION_STOP", R"({"durationMs":5000,"endedAt":"now"})", R"("s1")"));
    // Broken frames in between: zero length, bad JSON, an unknown type; the host reads on.
    burst += frame("");
    burst += frame("{nope");
    burst += frame(host_envelope("NOT_A_TYPE", "null"));
    burst += frame(host_envelope("HEARTBEAT", "null"));
    ASSERT_TRUE(host.send_raw(burst));
    EXPECT_EQ(parsed(host.reply())["type"], "ACK");  // every frame before it was read
    EXPECT_EQ(wait_for_query(db, "SELECT title, source FROM lectures WHERE id = 's1';", "Lecture 1|extension\n"),
              "Lecture 1|extension\n");
    // The stop's pipeline moves the recording into the videos folder.
    const std::string saved = (data / "videos" / "s1.webm").string();
    EXPECT_EQ(wait_for_query(db, "SELECT video_path, duration_ms FROM lectures WHERE id = 's1';", saved + "|5000\n"),
              saved + "|5000\n");
    EXPECT_EQ(test::read_file(saved), "first-second");
    EXPECT_FALSE(fs::exists(data / "temp" / "s1.webm"));
    host.child().read_err_until("never printed", 300ms);
    std::size_t failures = 0;
    for (std::size_t at = 0; (at = host.child().err().find("Failed to parse native message: ", at)) != std::string::npos;
         ++at)
        ++failures;
    EXPECT_EQ(failures, 3u) << host.child().err();

    // Invalid UTF-8 inside a string becomes U+FFFD.
    ASSERT_TRUE(host.send(host_envelope("RENAME_LECTURE", "{\"lectureId\":\"s1\",\"newTitle\":\"bad \xff byte\"}")));
    EXPECT_EQ(wait_for_query(db, "SELECT title FROM lectures WHERE id = 's1';", "bad \xEF\xBF\xBD byte\n"),
              "bad \xEF\xBF\xBD byte\n");

    // GET_HISTORY is answered on standard output.
    ASSERT_TRUE(host.send(host_envelope("GET_HISTORY", "null")));
    auto history = parsed(host.reply());
    EXPECT_EQ(history["type"], "HISTORY_DATA");
    EXPECT_TRUE(history["sessionId"].is_null());
    ASSERT_EQ(history["payload"]["lectures"].size(), 1u);
    EXPECT_EQ(history["payload"]["lectures"][0]["id"], "s1");

    // Exactly the limit is read and answered; one byte more ends the listener.
    std::string big = R"({"version":"1.0","type":"HEARTBEAT","payload":{"pad":")";
    const std::string tail = R"("},"timestamp":1,"sessionId":null})";
    big += std::string(kLimit - big.size() - tail.size(), 'x');
    big += tail;
    ASSERT_EQ(big.size(), kLimit);
    ASSERT_TRUE(host.send(big));
    EXPECT_EQ(parsed(host.reply(60s))["type"], "ACK");
    std::string over(4, '\0');
    const std::uint32_t too_big = kLimit + 1;
    std::memcpy(over.data(), &too_big, 4);
    ASSERT_TRUE(host.send_raw(over));
    const std::string end = host.child().read_err_until("[NativeHost] Listener thread ended.", 20s);
    EXPECT_NE(end.find("Message too large, exiting.\n[NativeHost] Listener thread ended.\n"), std::string::npos) << end;
    // Nothing follows: the next heartbeat goes unanswered, and the program keeps running.
    (void)host.send(host_envelope("HEARTBEAT", "null"));
    EXPECT_EQ(host.reply(500ms), "");
    EXPECT_FALSE(host.child().wait(200ms).has_value());

    // The debug log names no URL and no content.
    const std::string log = test::read_file(data / "debug.log");
    EXPECT_EQ(log.find("https://"), std::string::npos) << log;
    EXPECT_NE(log.find("Received ChunkReady: is_transcript=false, bytes=6\n"), std::string::npos) << log;
}

TEST(NativeHostProcessTest, EndOfInputEndsTheListenerOnly) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    BrowserHost host(home.env());
    host.child().read_err_until("Database initialized successfully.", 30s);
    ASSERT_TRUE(host.send_raw(std::string("\x10\x00\x00\x00{\"ver", 9)));  // cut inside a body
    host.child().close_in();
    const std::string err = host.child().read_err_until("[NativeHost] Listener thread ended.", 10s);
    EXPECT_NE(err.find("[NativeHost] Listener thread ended."), std::string::npos) << err;
    EXPECT_EQ(err.find("Failed to parse"), std::string::npos) << err;
    EXPECT_EQ(host.child().out(), "");
}

TEST(NativeHostProcessTest, HostAndProgramWriteTheSameDatabaseAtOnce) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    test::HeadlessProgram program(home);
    program.wait_started();
    // The browser's host: same documents, its own runtime folder (so it is not handed over).
    auto env = home.env();
    const fs::path runtime = dir.path() / "host-run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    env["XDG_RUNTIME_DIR"] = runtime.string();
    BrowserHost host(env);
    host.child().read_err_until("Database initialized successfully.", 30s);
    const fs::path db = home.documents() / "LUMORA" / "Data" / "lumora.sqlite";

    constexpr int kEach = 24;
    std::thread browser([&] {
        for (int i = 0; i < kEach; ++i)
            host.send(host_envelope("SESSION_START",
                               R"({"tabTitle":"T","tabUrl":"u","captureAudio":true,"captureVideo":true})",
                               "\"h" + std::to_string(i) + "\""));
    });
    std::vector<std::thread> page;
    std::vector<test::RunResult> results(kEach);
    for (int i = 0; i < kEach; ++i)
        page.emplace_back([&, i] {
            results[static_cast<std::size_t>(i)] = program.invoke(
                "notes_update", R"({"lectureId":"p)" + std::to_string(i) + R"(","content":"n"})");
        });
    browser.join();
    for (auto& t : page) t.join();
    for (const auto& r : results) EXPECT_EQ(r.out, "null\n") << r.err;

    EXPECT_EQ(wait_for_query(db, "SELECT count(*) FROM lectures WHERE id LIKE 'h%';", std::to_string(kEach) + "\n"),
              std::to_string(kEach) + "\n");
    EXPECT_EQ(sqlite(db, "SELECT count(*) FROM notes WHERE lecture_id LIKE 'p%';").out, std::to_string(kEach) + "\n");
    // The program sees the host's rows.
    auto got = program.invoke("lectures_get", R"({"id":"h3"})");
    EXPECT_NE(got.out.find("\"id\":\"h3\""), std::string::npos) << got.out << got.err;
    EXPECT_EQ(program.stop(), 0);
    EXPECT_EQ(sqlite(db, "PRAGMA integrity_check;").out, "ok\n");
}

// The browser's host beside the program, in either order: the host serves its channel and
// takes no part in the single instance (the program keeps its role and its token file, or
// takes them when it starts later), and the host ends when the browser closes the pipe.
TEST(NativeHostProcessTest, HostAndProgramLiveSideBySideInEitherOrder) {
    for (const bool host_first : {false, true}) {
        SCOPED_TRACE(host_first ? "host first" : "program first");
        test::TempDir dir;
        test::PrivateHome home(dir.path());
        std::unique_ptr<test::HeadlessProgram> program;
        std::unique_ptr<BrowserHost> host;
        auto start_program = [&] {
            program = std::make_unique<test::HeadlessProgram>(home);
            program->wait_started();  // its address printed: it did not hand over
        };
        auto start_host = [&] {
            host = std::make_unique<BrowserHost>(home.env());  // the same runtime folder
            host->child().read_err_until("Database initialized successfully.", 30s);
        };
        if (host_first) {
            start_host();
            start_program();
        } else {
            start_program();
            start_host();
        }
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(host->send(host_envelope("HEARTBEAT", "null")));
        EXPECT_NE(host->reply().find(R"("status":"ok")"), std::string::npos);
        EXPECT_FALSE(host->child().wait(0ms).has_value());  // still serving
        // lumora-invoke finds the program through its token file, not the host.
        const auto asked = program->invoke("is_extension_connected");
        EXPECT_EQ(asked.code, 0) << asked.err;
        host->child().close_in();
        EXPECT_EQ(host->child().wait(20s), 0);
        EXPECT_EQ(program->invoke("is_extension_connected").code, 0);
        EXPECT_EQ(program->stop(), 0);
    }
}

}  // namespace
}  // namespace lumora
