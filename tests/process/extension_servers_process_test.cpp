// The extension's two servers in the real program: started after the database opened on the
// ports of LUMORA_WS_PORT and LUMORA_HTTP_PORT (0 here: free ports), reached as the extension
// reaches them, and the commands that use them answered through lumora-invoke.
#include <gtest/gtest.h>

#include <regex>

#include "shell/bridge/client.hpp"
#include "support/headless.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

int port_in(const std::string& text, const std::string& pattern) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? std::stoi(m[1]) : 0;
}

TEST(ExtensionServersProcessTest, BothServersServeTheExtensionAndRefuseWebPages) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    test::HeadlessProgram p(home);
    p.wait_started();
    int ws_port = 0, http_port = 0;
    for (int i = 0; i < 300 && (!ws_port || !http_port); ++i) {
        // Reads what arrived within 100 ms (the text asked for never comes).
        const std::string err = p.child().read_err_until("\x01", 100ms);
        ws_port = port_in(err, R"(WebSocket Server listening on ws://127\.0\.0\.1:(\d+)\n)");
        http_port = port_in(err, R"(Upload server listening on 127\.0\.0\.1:(\d+)\n)");
    }
    ASSERT_NE(ws_port, 0) << p.child().err();
    ASSERT_NE(http_port, 0) << p.child().err();
    EXPECT_NE(ws_port, 1421);
    EXPECT_NE(http_port, 1422);

    const std::string http_host = "127.0.0.1:" + std::to_string(http_port);
    auto health = bridge::http_request(static_cast<std::uint16_t>(http_port), "GET", "/health", {{"Host", http_host}});
    ASSERT_TRUE(health.ok()) << health.error();
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(health->body, "OK");
    auto page = bridge::http_request(static_cast<std::uint16_t>(http_port), "POST", "/upload?sessionId=s&type=x",
                                     {{"Host", http_host}, {"Origin", "https://evil.example"}}, "x");
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(page->status, 403);

    EXPECT_EQ(p.invoke("is_extension_connected").out, "false\n");
    auto none = p.invoke("trigger_extension_recording");
    EXPECT_EQ(none.out, "Internal error: Extension not connected\n");
    EXPECT_EQ(none.code, 1);

    bridge::WsClient::Options o;
    o.port = static_cast<std::uint16_t>(ws_port);
    o.headers = {{"Origin", "https://evil.example"}};
    auto refused = bridge::WsClient::connect(o);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "refused with HTTP 403");

    o.headers = {{"Origin", "chrome-extension://abcdefghijklmnopabcdefghijklmnop"}};
    auto ext = bridge::WsClient::connect(o);
    ASSERT_TRUE(ext.ok()) << ext.error();
    ASSERT_TRUE((*ext)->send(R"({"type":"PING"})").ok());
    auto pong = (*ext)->receive(10s);
    ASSERT_TRUE(pong.ok()) << pong.error();
    EXPECT_EQ(*pong, R"({"type":"PONG"})");
    EXPECT_EQ(p.invoke("is_extension_connected").out, "true\n");
    auto trig = p.invoke("trigger_extension_recording");
    EXPECT_EQ(trig.out, "null\n");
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

}  // namespace
}  // namespace lumora
