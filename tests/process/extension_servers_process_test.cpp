// The extension's two servers in the real program: started after the database opened on the
// ports of LUMORA_WS_PORT and LUMORA_HTTP_PORT (0 here: free ports), reached as the extension
// reaches them, and the commands that use them answered through lumora-invoke.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "core/base64.hpp"
#include "shell/bridge/client.hpp"
#include "support/fake_services/remote.hpp"
#include "support/headless.hpp"
#include "support/images.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

// Takes the first capture group of the first match. 0 stands for "no match", so callers can use it
// as "not printed yet".
int port_in(const std::string& text, const std::string& pattern) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? std::stoi(m[1]) : 0;
}

struct Ports {
    int ws = 0;
    int http = 0;
};

// Polls for up to 300 rounds of 100 ms, about 30 s. A port whose line never came stays 0 and no
// failure is raised here, so each caller has to assert on the ports it uses.
Ports server_ports(test::HeadlessProgram& p) {
    Ports ports;
    for (int i = 0; i < 300 && (!ports.ws || !ports.http); ++i) {
        // Reads what arrived within 100 ms (the text asked for never comes).
        const std::string err = p.child().read_err_until("\x01", 100ms);
        // Both fields are overwritten on each pass, so the loop ends early only once a single
        // returned text holds both lines. The closing \n in the patterns keeps a half-arrived
        // number out: "…:451" of a port 45123 does not match until its line is complete.
        ports.ws = port_in(err, R"(WebSocket Server listening on ws://127\.0\.0\.1:(\d+)\n)");
        ports.http = port_in(err, R"(Upload server listening on 127\.0\.0\.1:(\d+)\n)");
    }
    return ports;
}

TEST(ExtensionServersProcessTest, BothServersServeTheExtensionAndRefuseWebPages) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    test::HeadlessProgram p(home);
    p.wait_started();
    const auto [ws_port, http_port] = server_ports(p);
    ASSERT_NE(ws_port, 0) << p.child().err();
    ASSERT_NE(http_port, 0) << p.child().err();
    EXPECT_NE(ws_port, 1421);
    EXPECT_NE(http_port, 1422);

    const std::string http_host = "127.0.0.1:" + std::to_string(http_port);
    auto health = bridge::http_request(static_cast<std::uint16_t>(http_port), "GET", "/health", {{"Host", http_host}});
    ASSERT_TRUE(health.ok()) << health.error();
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(health->body, "OK");
    // The exchange itself succeeds; the refusal shows in the status. The Host is the same as in
    // the health request, and a web page's Origin is added.
    auto page = bridge::http_request(static_cast<std::uint16_t>(http_port), "POST", "/upload?sessionId=s&type=x",
                                     {{"Host", http_host}, {"Origin", "https://evil.example"}}, "x");
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(page->status, 403);

    // These two calls must run before any WebSocket client is accepted, since they pin the answers
    // given without an extension.
    EXPECT_EQ(p.invoke("is_extension_connected").out, "false\n");
    auto none = p.invoke("trigger_extension_recording");
    EXPECT_EQ(none.out, "Internal error: Extension not connected\n");
    EXPECT_EQ(none.code, 1);

    // The same options serve both connects below and only the Origin changes, so the Origin alone
    // accounts for the 403 and for the later success.
    bridge::WsClient::Options o;
    o.port = static_cast<std::uint16_t>(ws_port);
    o.headers = {{"Origin", "https://evil.example"}};
    auto refused = bridge::WsClient::connect(o);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "refused with HTTP 403");

    o.headers = {{"Origin", "chrome-extension://abcdefghijklmnopabcdefghijklmnop"}};
    auto ext = bridge::WsClient::connect(o);
    ASSERT_TRUE(ext.ok()) << ext.error();
    // The PONG proves the server is already handling this connection, so the query that follows
    // does not race with the handshake.
    ASSERT_TRUE((*ext)->send(R"({"type":"PING"})").ok());
    auto pong = (*ext)->receive(10s);
    ASSERT_TRUE(pong.ok()) << pong.error();
    EXPECT_EQ(*pong, R"({"type":"PONG"})");
    EXPECT_EQ(p.invoke("is_extension_connected").out, "true\n");
    auto trig = p.invoke("trigger_extension_recording");
    EXPECT_EQ(trig.out, "null\n");
    // The command's own answer is just null; its effect is this message, pushed over the
    // extension's open socket.
    auto popup = (*ext)->receive(10s);
    ASSERT_TRUE(popup.ok()) << popup.error();
    EXPECT_EQ(*popup, R"({"type":"OPEN_RECORD_POPUP"})");

    // No Google client configured in this home: the address cannot be made.
    auto url = p.invoke("google_auth_url", R"({"purpose":"signin"})");
    EXPECT_EQ(url.out, "Internal error: Google sign-in is not configured: no client id\n");
    EXPECT_EQ(p.invoke("google_auth_url", R"({"purpose":"mail"})").out,
              "Internal error: Unknown sign-in purpose: mail\n");
    EXPECT_NE(p.child().read_err_until("Extension connected via WebSocket\n", 10s).find("Extension connected"),
              std::string::npos);
}

// Snapshots sent over the WebSocket become hashed key frames whose text the vision model reads.
TEST(ExtensionServersProcessTest, SnapshotsBecomeKeyFramesWithHashesAndText) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    // The fake services run as a separate process, and their port is known only from the file,
    // which is awaited for up to 10 s.
    test::Child server({test::build_binary("fake-services"), "--port-file", (dir.path() / "port").string()}, {});
    auto fake = fake::RemoteFakeServices::from_port_file(dir.path() / "port", 10s);
    ASSERT_TRUE(fake);
    fake->always(fake::Route::OllamaGenerate, fake::reply::ollama_generate("[Extracted Text]\nTheorem 1"));
    test::HeadlessProgram p(home);
    p.wait_started();
    const auto database = (home.documents() / "LUMORA" / "Data" / "lumora.sqlite").string();
    // Runs the sqlite3 tool on the database the program has open. The 5000 ms timeout makes a
    // statement wait for the program's write lock instead of failing as busy.
    const auto sql = [&](const std::string& statement) {
        return test::run_program({"/usr/bin/sqlite3", "-batch", "-cmd", ".timeout 5000", database, statement}, {});
    };
    // Points the provider at the fake server before any snapshot is sent. The statement needs the
    // settings table, so it comes after the program's start.
    ASSERT_EQ(sql("INSERT OR REPLACE INTO settings (key, value) VALUES ('aiProvider', 'lumora.ollama'), "
                  "('lumora.ollama', '" + fake->url(fake::Service::Ollama) + "')")
                  .code,
              0);
    const auto ports = server_ports(p);
    ASSERT_NE(ports.ws, 0) << p.child().err();
    bridge::WsClient::Options o;
    o.port = static_cast<std::uint16_t>(ports.ws);
    o.headers = {{"Origin", "chrome-extension://abcdefghijklmnopabcdefghijklmnop"}};
    auto ext = bridge::WsClient::connect(o);
    ASSERT_TRUE(ext.ok()) << ext.error();
    // The payload is pasted in as raw JSON without escaping, so it must be valid already; base64
    // text is. The fixed session id is the lecture id that the queries look for.
    const auto message = [](std::string_view type, const std::string& payload) {
        return R"({"version":"1.0","type":")" + std::string(type) + R"(","payload":)" + payload +
               R"(,"timestamp":1,"sessionId":"snap-1"})";
    };
    ASSERT_TRUE((*ext)->send(message("SESSION_START", R"({"tabTitle":"Slides","tabUrl":"https://x.example",)"
                                                      R"("captureAudio":true,"captureVideo":true})"))
                    .ok());
    // Left half dark, right half light; the second one with a pixel changed; then top and bottom.
    const auto image = [](bool across, std::uint8_t dot) {
        test::Pixels px(32, 32, 3, 230);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (across ? x < 16 : y < 16) std::fill_n(px.at(x, y), 3, 20);
        std::fill_n(px.at(3, 3), 3, dot);
        return test::png_bytes(px);
    };
    // Columns are key frame, hash present, reason and text status. The near copy in row two still
    // gets a hash, but has no reason (NULL prints as nothing) and stays pending; the turned layout
    // in row three is a key frame again.
    const std::string wanted = "1|1|formula_appeared|done\n0|1||pending\n1|1|formula_appeared|done\n";
    // rowid settles the order of rows with an equal captured_at.
    const std::string query =
        "SELECT is_key_frame, phash != '0x0000000000000000', change_reason, ocr_status FROM screenshots "
        "WHERE lecture_id = 'snap-1' ORDER BY captured_at, rowid";
    // The lecture exists before the first snapshot; each snapshot is decided before the next.
    for (int i = 0; i < 100 && sql("SELECT count(*) FROM lectures WHERE id = 'snap-1'").out != "1\n"; ++i)
        std::this_thread::sleep_for(50ms);
    int sent = 0;
    for (const auto& png : {image(true, 20), image(true, 40), image(false, 20)}) {
        ASSERT_TRUE((*ext)->send(message("METADATA_READY", R"({"imageBase64":")" + base64::encode(png) + R"("})")).ok());
        // After the first image this is "1\n", the exact output of the count once one row has its
        // hash. Running out of rounds is not reported here; the comparison of rows below would
        // show it.
        const std::string decided = std::to_string(++sent) + "\n";
        for (int i = 0; i < 200 && sql("SELECT count(*) FROM screenshots WHERE phash IS NOT NULL").out != decided; ++i)
            std::this_thread::sleep_for(50ms);
    }
    std::string rows;
    // Text reading can finish after the hash is stored, so the whole result is polled again. The
    // last output stays in rows for the failure message.
    for (int i = 0; i < 200 && (rows = sql(query).out) != wanted; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(rows, wanted) << p.child().err();
    // Both key frames got the same reply, so DISTINCT leaves one value, which itself spans two
    // lines.
    EXPECT_EQ(sql("SELECT DISTINCT ocr_text FROM screenshots WHERE is_key_frame = 1").out,
              "[Extracted Text]\nTheorem 1\n");
    // One request for each key frame; the near copy never reached the model.
    EXPECT_EQ(fake->requests(fake::Route::OllamaGenerate).size(), 2u);
}

}  // namespace
}  // namespace lumora
