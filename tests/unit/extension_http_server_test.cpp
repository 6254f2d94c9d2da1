// The upload and sign-in HTTP server over real sockets: routes, CORS, the Host/Origin checks,
// uploads and the body limit, the bridge token with its pending state, and the Google callback
// against the fake sign-in service.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "json/writer.hpp"
#include "platform/http/client.hpp"
#include "platform/keyring/credential_store.hpp"
#include "services/signin/google.hpp"
#include "shell/bridge/client.hpp"
#include "shell/extension/http_server.hpp"
#include "support/fake_services/fake_services.hpp"
#include "support/files.hpp"
#include "support/memory_bridge_host.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace net = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";

class ExtensionHttpServerTest : public ::testing::Test {
protected:
    ExtensionHttpServerTest() : host_(dir_.path()) {
        keyring::set_store(std::make_shared<keyring::MemoryStore>());
        for (const auto& [k, v] : fake_.env()) ::setenv(k.c_str(), v.c_str(), 1);
        extension_http::Options options;
        options.port = 0;
        extension_http::Hooks hooks;
        hooks.host = &host_;
        hooks.client = &client_;
        hooks.credentials = [this] {
            std::lock_guard lock(mu_);
            return creds_;
        };
        hooks.log = [this](std::string_view line) {
            std::lock_guard lock(mu_);
            lines_.emplace_back(line);
        };
        auto s = extension_http::Server::start(std::move(hooks), options);
        EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error());
        if (s.ok()) server_ = std::move(*s);
    }
    ~ExtensionHttpServerTest() override {
        if (server_) server_->stop();
        host_.wait_idle();
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(server_->port()); }
    bridge::HttpAnswer send(std::string_view method, std::string_view target, Headers headers = {},
                            std::string body = {}, bool with_host = true) {
        if (with_host) headers.insert(headers.begin(), {"Host", host()});
        auto r = bridge::http_request(server_->port(), method, target, headers, std::move(body), 30s);
        EXPECT_TRUE(r.ok()) << r.error();
        return r.ok() ? *r : bridge::HttpAnswer{};
    }
    // Writes `raw` as it stands and reads one answer.
    bridge::HttpAnswer raw_exchange(const std::string& raw) {
        net::io_context ioc;
        tcp::socket socket(ioc);
        socket.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), server_->port()));
        net::write(socket, net::buffer(raw));
        boost::beast::flat_buffer buffer;
        bhttp::response<bhttp::string_body> res;
        boost::beast::error_code ec;
        bhttp::read(socket, buffer, res, ec);
        EXPECT_FALSE(ec) << ec.message();
        return bridge::HttpAnswer{res.result_int(), {}, res.body()};
    }

    std::vector<std::string> lines() {
        std::lock_guard lock(mu_);
        return lines_;
    }
    fs::path temp() const { return dir_.path() / "Data" / "temp"; }
    std::vector<std::string> events() {
        host_.wait_idle();
        return host_.events_seen();
    }

    test::TempDir dir_;
    test::MemoryBridgeHost host_;
    fake::FakeServices fake_;
    http::Client client_;
    std::mutex mu_;
    signin::ClientCredentials creds_{"client-1", "secret-1"};
    std::vector<std::string> lines_;
    std::unique_ptr<extension_http::Server> server_;
};

TEST_F(ExtensionHttpServerTest, RoutesCorsAndRequestChecks) {
    auto health = send("GET", "/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "OK");
    EXPECT_EQ(health.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(health.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(health.header("Vary"), kVary);
    auto head = send("HEAD", "/health");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(head.header("Content-Length"), "2");

    auto preflight = send("OPTIONS", "/upload",
                          {{"Origin", "chrome-extension://abcdefghijklmnop"},
                           {"Access-Control-Request-Method", "POST"}});
    EXPECT_EQ(preflight.status, 200);
    EXPECT_EQ(preflight.body, "");
    EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(preflight.header("Access-Control-Allow-Methods"), "POST,GET,OPTIONS");
    EXPECT_EQ(preflight.header("Access-Control-Allow-Headers"), "*");
    EXPECT_EQ(preflight.header("Vary"), kVary);
    EXPECT_EQ(preflight.header("Access-Control-Allow-Credentials"), "");

    struct Case {
        const char* method;
        const char* target;
        int status;
        const char* allow;
    };
    for (const auto& c : {Case{"GET", "/upload", 405, "POST"}, Case{"POST", "/health", 405, "GET,HEAD"},
                          Case{"PUT", "/auth/token", 405, "POST"}, Case{"POST", "/auth/callback", 405, "GET,HEAD"},
                          Case{"GET", "/nope", 404, ""}, Case{"GET", "/health/", 404, ""}}) {
        auto a = send(c.method, c.target);
        EXPECT_EQ(a.status, c.status) << c.method << " " << c.target;
        EXPECT_EQ(a.header("Allow"), c.allow) << c.method << " " << c.target;
        EXPECT_EQ(a.header("Access-Control-Allow-Origin"), "*");
        if (c.status == 404) EXPECT_EQ(a.body, "");
    }

    // A web page, a foreign Host or none: 403 before anything else, preflights included.
    const std::string port = std::to_string(server_->port());
    for (const auto& h : std::vector<Headers>{{{"Host", host()}, {"Origin", "https://evil.example"}},
                                              {{"Host", host()}, {"Origin", "http://localhost:" + port}},
                                              {{"Host", "evil.example:" + port}},
                                              {{"Host", "127.0.0.1:1"}},
                                              {}}) {
        for (const char* method : {"GET", "OPTIONS"}) {
            auto a = send(method, "/health", h, {}, false);
            EXPECT_EQ(a.status, 403) << method << " " << (h.empty() ? "no Host" : h.back().second);
            EXPECT_EQ(a.header("Access-Control-Allow-Methods"), "");
        }
    }
    EXPECT_EQ(send("GET", "/health", {{"Origin", "moz-extension://1b2c3d4e-aaaa"}}).status, 200);
    EXPECT_TRUE(lines().empty());
}

TEST_F(ExtensionHttpServerTest, UploadsReplaceTheSessionsFile) {
    auto a = send("POST", "/upload?sessionId=abc&type=transcript", {}, "first body");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "");
    EXPECT_EQ(test::read_file(temp() / "transcript" / "abc.webm"), "first body");
    EXPECT_EQ(test::mode_of(temp() / "transcript" / "abc.webm"), 0600u);
    EXPECT_EQ(send("POST", "/upload?sessionId=abc&type=transcript", {}, "2nd").status, 200);
    EXPECT_EQ(test::read_file(temp() / "transcript" / "abc.webm"), "2nd");
    EXPECT_EQ(send("POST", "/upload?type=Transcript&sessionId=abc&extra=1", {}, "video").status, 200);
    EXPECT_EQ(test::read_file(temp() / "abc.webm"), "video");
    EXPECT_EQ(send("POST", "/upload?sessionId=empty&type=audio").status, 200);
    EXPECT_TRUE(fs::exists(temp() / "empty.webm"));
    EXPECT_EQ(fs::file_size(temp() / "empty.webm"), 0u);
    EXPECT_EQ(send("POST", "/upload?sessionId=a+b&type=x", {}, "s").status, 200);
    EXPECT_EQ(test::read_file(temp() / "a b.webm"), "s");
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "Received upload for session: abc, type: transcript, bytes: 10",
                           "Successfully saved upload to " + (temp() / "transcript" / "abc.webm").string(),
                           "Received upload for session: abc, type: transcript, bytes: 3",
                           "Successfully saved upload to " + (temp() / "transcript" / "abc.webm").string(),
                           "Received upload for session: abc, type: Transcript, bytes: 5",
                           "Successfully saved upload to " + (temp() / "abc.webm").string(),
                           "Received upload for session: empty, type: audio, bytes: 0",
                           "Successfully saved upload to " + (temp() / "empty.webm").string(),
                           "Received upload for session: a b, type: x, bytes: 1",
                           "Successfully saved upload to " + (temp() / "a b.webm").string(),
                       }));

    const std::string q = "Failed to deserialize query string: ";
    struct Refusal {
        const char* target;
        std::string body;
    };
    for (const auto& r : {Refusal{"/upload", q + "missing field `sessionId`"},
                          Refusal{"/upload?type=x", q + "missing field `sessionId`"},
                          Refusal{"/upload?sessionId=x", q + "missing field `type`"},
                          Refusal{"/upload?sessionId=x&sessionId=y&type=t", q + "duplicate field `sessionId`"},
                          Refusal{"/upload?sessionId=&type=x", "Invalid sessionId: it must be a single file name"},
                          Refusal{"/upload?sessionId=..&type=x", "Invalid sessionId: it must be a single file name"},
                          Refusal{"/upload?sessionId=a%2Fb&type=x", "Invalid sessionId: it must be a single file name"},
                          Refusal{"/upload?sessionId=%2E%2E%2Fescape&type=x",
                                  "Invalid sessionId: it must be a single file name"}}) {
        auto answer = send("POST", r.target, {}, "data");
        EXPECT_EQ(answer.status, 400) << r.target;
        EXPECT_EQ(answer.body, r.body) << r.target;
        EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8");
    }
    EXPECT_EQ(lines().size(), 10u);  // the refusals printed nothing
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(temp()))
        if (e.is_regular_file()) names.push_back(e.path().lexically_relative(temp()).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a b.webm", "abc.webm", "empty.webm", "transcript/abc.webm"}));
    EXPECT_FALSE(fs::exists(dir_.path() / "Data" / "escape.webm"));
}

TEST_F(ExtensionHttpServerTest, BodiesAreLimitedToTwoMebibytes) {
    const std::size_t limit = 2 * 1024 * 1024;
    EXPECT_EQ(send("POST", "/upload?sessionId=big&type=x", {}, std::string(limit, 'a')).status, 200);
    EXPECT_EQ(fs::file_size(temp() / "big.webm"), limit);

    // Announced one byte over: answered before any byte of the body was read; the file is untouched.
    auto over = raw_exchange("POST /upload?sessionId=big&type=x HTTP/1.1\r\nHost: " + host() +
                             "\r\nContent-Length: " + std::to_string(limit + 1) + "\r\n\r\n");
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.body, "Failed to buffer the request body: length limit exceeded");
    EXPECT_EQ(fs::file_size(temp() / "big.webm"), limit);

    // A chunked body is cut off as soon as it passes the limit.
    const std::string mib(1024 * 1024, 'c');
    std::string chunked = "POST /upload?sessionId=big&type=x HTTP/1.1\r\nHost: " + host() +
                          "\r\nTransfer-Encoding: chunked\r\n\r\n";
    chunked += "100000\r\n" + mib + "\r\n100000\r\n" + mib + "\r\n1\r\nc\r\n0\r\n\r\n";
    over = raw_exchange(chunked);
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.body, "Failed to buffer the request body: length limit exceeded");
    EXPECT_EQ(test::read_file(temp() / "big.webm"), std::string(limit, 'a'));

    // The query is judged before the body's length; for /auth/token the type before both.
    auto bad_query = raw_exchange("POST /upload HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: " +
                                  std::to_string(limit + 1) + "\r\n\r\n");
    EXPECT_EQ(bad_query.status, 400);
    auto bad_type = raw_exchange("POST /auth/token HTTP/1.1\r\nHost: " + host() + "\r\nContent-Type: text/plain\r\n" +
                                 "Content-Length: " + std::to_string(limit + 1) + "\r\n\r\n");
    EXPECT_EQ(bad_type.status, 415);
    auto too_long = raw_exchange("POST /auth/token HTTP/1.1\r\nHost: " + host() +
                                 "\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(limit + 1) + "\r\n\r\n");
    EXPECT_EQ(too_long.status, 413);
}

TEST_F(ExtensionHttpServerTest, BridgeTokenNeedsAPendingState) {
    const Headers json_type = {{"Content-Type", "application/json; charset=utf-8"}};
    const std::string body = "{\n  \"b\": [true],\n  \"a\": \"secret-token\"\n}";
    auto plain = send("POST", "/auth/token", {{"Content-Type", "text/plain"}}, body);
    EXPECT_EQ(plain.status, 415);
    EXPECT_EQ(plain.body, "Expected request with `Content-Type: application/json`");
    EXPECT_EQ(send("POST", "/auth/token", {}, body).status, 415);

    auto broken = send("POST", "/auth/token", json_type, "{\"a\":");
    EXPECT_EQ(broken.status, 400);
    EXPECT_TRUE(broken.body.starts_with("Failed to parse the request body as JSON: ")) << broken.body;

    // No state, or one the program never started: refused, nothing emitted.
    EXPECT_EQ(send("POST", "/auth/token", json_type, body).status, 403);
    EXPECT_EQ(send("POST", "/auth/token", {json_type[0], {"X-Lumora-State", "guess"}}, body).status, 403);
    EXPECT_TRUE(events().empty());

    const auto pending = signin::pending_sign_ins().start(signin::Purpose::SignIn);
    auto ok = send("POST", "/auth/token", {{"Content-Type", "application/vnd.token+json"}, {"X-Lumora-State", pending.state}},
                   body);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "");
    EXPECT_EQ(events(), std::vector<std::string>{"oauth_id_token " +
                                                 json::quote(R"({"a":"secret-token","b":[true]})")});
    // Single use.
    EXPECT_EQ(send("POST", "/auth/token", {json_type[0], {"X-Lumora-State", pending.state}}, body).status, 403);
    EXPECT_EQ(lines(), std::vector<std::string>{"Received auth token from external bridge/source"});
}

TEST_F(ExtensionHttpServerTest, CallbackWithoutTheRightStateIsRefused) {
    for (const std::string target : {"/auth/callback", "/auth/callback?code=abc", "/auth/callback?code=abc&state=guess",
                                     "/auth/callback?error=access_denied&state="}) {
        auto a = send("GET", target);
        EXPECT_EQ(a.status, 403) << target;
        EXPECT_EQ(a.body, signin::refused_page());
    }
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(fake_.requests().empty());

    const auto p = signin::pending_sign_ins().start(signin::Purpose::SignIn);
    auto cancelled = send("GET", "/auth/callback?error=%3Cscript%3Ex%3C%2Fscript%3E&code=abc&state=" + p.state);
    EXPECT_EQ(cancelled.status, 200);
    EXPECT_EQ(cancelled.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(cancelled.body.find("Error: &lt;script&gt;x&lt;/script&gt;"), std::string::npos);
    EXPECT_EQ(cancelled.body.find("<script>x"), std::string::npos);
    EXPECT_EQ(events(), std::vector<std::string>{"oauth_error " + json::quote("<script>x</script>")});
    EXPECT_TRUE(fake_.requests().empty());
    EXPECT_EQ(send("GET", "/auth/callback?error=x&state=" + p.state).status, 403);  // used up

    const auto q = signin::pending_sign_ins().start(signin::Purpose::SignIn);
    auto no_code = send("GET", "/auth/callback?scope=email&state=" + q.state);
    EXPECT_EQ(no_code.status, 200);
    EXPECT_EQ(no_code.body, signin::invalid_request_page());
    EXPECT_EQ(events().back(), "oauth_error " + json::quote("No authorization code received"));
    EXPECT_EQ(send("GET", "/auth/callback?code=a&code=b&state=x").body,
              "Failed to deserialize query string: duplicate field `code`");
}

TEST_F(ExtensionHttpServerTest, CallbackExchangesTheCodeWithPkce) {
    const auto p = signin::pending_sign_ins().start(signin::Purpose::Calendar);
    fake_.require_pkce(p.challenge);
    const std::string local = "localhost:" + std::to_string(server_->port());
    auto a = send("GET", "/auth/callback?code=4%2F0Ab+c&scope=openid&state=" + p.state, {{"Host", local}}, {}, false);
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.body.find("Authentication Successful"), std::string::npos);

    const auto token = fake_.requests(fake::Route::GoogleToken);
    ASSERT_EQ(token.size(), 1u);
    EXPECT_EQ(token[0].body, "client_id=client-1&code=4%2F0Ab+c&grant_type=authorization_code&redirect_uri=http%3A%2F%2F" +
                                 signin::form_encode({{"h", local}}).substr(2) +
                                 "%2Fauth%2Fcallback&client_secret=secret-1&code_verifier=" + p.verifier);
    EXPECT_EQ(token[0].header("content-type"), "application/x-www-form-urlencoded");
    const auto userinfo = fake_.requests(fake::Route::GoogleUserinfo);
    ASSERT_EQ(userinfo.size(), 1u);
    EXPECT_EQ(userinfo[0].header("authorization"), "Bearer ya29.fake-access-token");
    EXPECT_EQ(events(),
              std::vector<std::string>{
                  "oauth_id_token " +
                  json::quote(R"({"access_token":"ya29.fake-access-token","email":"student@example.com",)"
                              R"("id_token":"fake.id.token","name":"Fake Student",)"
                              R"("picture":"https://example.com/picture.png","sub":"1234567890"})")});
    for (const auto& line : lines()) {
        EXPECT_EQ(line.find("ya29"), std::string::npos) << line;
        EXPECT_EQ(line.find(p.verifier), std::string::npos) << line;
    }
    EXPECT_EQ(send("GET", "/auth/callback?code=again&state=" + p.state).status, 403);

    // A verifier that does not match is what the fake refuses (invalid_grant): the pending
    // request's own verifier is the one sent.
    const auto other = signin::pending_sign_ins().start(signin::Purpose::SignIn);
    fake_.require_pkce(p.challenge);
    auto refused = send("GET", "/auth/callback?code=x&state=" + other.state);
    EXPECT_NE(refused.body.find("Sign-in Incomplete"), std::string::npos);
}

TEST_F(ExtensionHttpServerTest, TokenAnswersDecideTheEventAndPage) {
    struct Case {
        const char* name;
        fake::Reply token;
        std::string event;  // the payload text
        const char* page_has;
        bool userinfo;
    };
    const std::vector<Case> cases = {
        {"error with description", fake::reply::google_token_error("invalid_grant", "Bad Request"),
         "oauth_error Bad Request", "Sign-in Incomplete", false},
        {"error only", fake::reply::json(R"({"error":"invalid_client"})", 401), "oauth_error invalid_client",
         "invalid_client", false},
        {"description not a string", fake::reply::json(R"({"error":"e","error_description":5})", 400),
         "oauth_error Unknown OAuth error", "Unknown OAuth error", false},
        {"an HTML page", fake::reply::text("<html>busy</html>", 502),
         "oauth_error Failed to parse Google token response", "Authentication Failed", false},
        {"id token only", fake::reply::json(R"({"id_token":"only.id","access_token":7})"),
         R"(oauth_id_token {"access_token":"","id_token":"only.id"})", "Authentication Successful", false},
        {"userinfo fails", fake::reply::google_token("acc", "idt"),
         R"(oauth_id_token {"access_token":"acc","id_token":"idt"})", "Authentication Successful", true},
    };
    for (const auto& c : cases) {
        fake_.reset();
        fake_.script(fake::Route::GoogleToken, c.token);
        fake_.script(fake::Route::GoogleUserinfo, fake::reply::text("down", 500));
        host_.wait_idle();
        const std::size_t before = host_.events_seen().size();
        const auto p = signin::pending_sign_ins().start(signin::Purpose::SignIn);
        auto a = send("GET", "/auth/callback?code=c&state=" + p.state);
        EXPECT_EQ(a.status, 200) << c.name;
        EXPECT_NE(a.body.find(c.page_has), std::string::npos) << c.name << ": " << a.body;
        auto seen = events();
        ASSERT_EQ(seen.size(), before + 1) << c.name;
        const std::string& e = seen.back();
        const auto space = e.find(' ');
        auto payload = json::parse(e.substr(space + 1));
        ASSERT_TRUE(payload.ok() && payload->is_string()) << e;
        EXPECT_EQ(e.substr(0, space) + " " + payload->get<std::string>(), c.event) << c.name;
        EXPECT_EQ(fake_.requests(fake::Route::GoogleUserinfo).size(), c.userinfo ? 1u : 0u) << c.name;
    }
    auto l = lines();
    EXPECT_NE(std::find(l.begin(), l.end(),
                        R"(Google token error response: {"error":"invalid_grant","error_description":"Bad Request"})"),
              l.end());

    // No client secret: the form has no client_secret pair.
    fake_.reset();
    {
        std::lock_guard lock(mu_);
        creds_.secret.clear();
    }
    const auto p = signin::pending_sign_ins().start(signin::Purpose::SignIn);
    send("GET", "/auth/callback?code=c&state=" + p.state);
    const auto token = fake_.requests(fake::Route::GoogleToken);
    ASSERT_EQ(token.size(), 1u);
    EXPECT_FALSE(token[0].form_value("client_secret"));
    EXPECT_EQ(token[0].form_value("code_verifier"), p.verifier);

    // The token endpoint cannot be reached.
    fake_.reset();
    fake_.always(fake::Route::GoogleToken, fake::reply::reset());  // libcurl retries once on a reused connection
    const auto r = signin::pending_sign_ins().start(signin::Purpose::SignIn);
    auto failed = send("GET", "/auth/callback?code=c&state=" + r.state);
    EXPECT_NE(failed.body.find("Could not verify tokens with Google."), std::string::npos);
    EXPECT_EQ(events().back(), "oauth_error " + json::quote("Failed to contact Google token endpoint"));
}

}  // namespace
}  // namespace lumora
