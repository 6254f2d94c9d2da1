// The loopback bridge: who gets in (Host, Origin, cookie, token), what the page receives
// (assets with their types, replies, events), and the held start.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <thread>

#include "app/assets.hpp"
#include "json/writer.hpp"
#include "platform/known_folders.hpp"
#include "shell/bridge/access.hpp"
#include "shell/bridge/client.hpp"
#include "shell/bridge/protocol.hpp"
#include "shell/bridge/server.hpp"
#include "shell/bridge/token_file.hpp"
#include "support/command_harness.hpp"
#include "support/database.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Tests the bridge in layers: the access rules as plain functions, the message envelopes, a
// running bridge over real loopback sockets, and the token file. Running starts a bridge on a
// harness context, and tests reach it by single HTTP requests, a page-like WebSocket, BridgeClient
// or a raw socket. Bridge and test share that context, so a test can emit an event or read a
// window's state in process and compare it with what came over the wire. A page first exchanges
// the token for the cookie and only then opens its socket; with held invocations, answers also
// wait for the gate to open.
TEST(BridgeAccessTest, HostOriginAndCookieRules) {
    const std::uint16_t port = 40123;
    for (const char* ok : {"127.0.0.1:40123", "localhost:40123", "LocalHost:40123", "[::1]:40123"})
        EXPECT_TRUE(bridge::host_allowed(ok, port)) << ok;
    // The port is compared as text and must be present: "040123" is refused although it is the
    // same number, and so is a trailing space. A name that merely begins with "localhost" does not
    // count either.
    for (const char* bad : {"127.0.0.1", "127.0.0.1:40124", "127.0.0.1:040123", "evil.com:40123", "127.0.0.2:40123",
                            "localhost.evil.com:40123", "", ":40123", "127.0.0.1:40123 "})
        EXPECT_FALSE(bridge::host_allowed(bad, port)) << bad;
    EXPECT_TRUE(bridge::origin_allowed("http://127.0.0.1:40123", port));
    EXPECT_TRUE(bridge::origin_allowed("http://localhost:40123", port));
    // An Origin is a scheme, host and port with no path, so even a trailing slash is refused. An
    // empty value is refused here as well; whether a request may come without the header is
    // decided in judge(), by origin_count.
    for (const char* bad : {"null", "https://127.0.0.1:40123", "http://127.0.0.1:40124", "http://evil.com",
                            "http://127.0.0.1:40123/", "chrome-extension://abc", ""})
        EXPECT_FALSE(bridge::origin_allowed(bad, port)) << bad;

    const std::string token = bridge::make_token();
    EXPECT_TRUE(bridge::cookie_holds_token("lumora_session=" + token, token));
    // One Cookie header may hold several cookies of the same name. A match at any position is
    // enough, so an old value ahead of the current one does not lock the page out.
    EXPECT_TRUE(bridge::cookie_holds_token("a=b; lumora_session=old; lumora_session=" + token + "; c", token));
    EXPECT_TRUE(bridge::cookie_holds_token("lumora_session=\"" + token + "\"", token));
    EXPECT_FALSE(bridge::cookie_holds_token("lumora_session=" + token.substr(1), token));
    // The name must match as a whole; a plain search for "lumora_session=" in the header would
    // find it inside this longer name.
    EXPECT_FALSE(bridge::cookie_holds_token("xlumora_session=" + token, token));
    EXPECT_FALSE(bridge::cookie_holds_token("", token));
    // An empty expected token is not matched by an empty cookie value, although comparing the two
    // strings would call them equal.
    EXPECT_FALSE(bridge::cookie_holds_token("lumora_session=", ""));
    // HttpOnly hides the cookie from page scripts, and SameSite=Strict keeps the browser from
    // sending it with requests that other sites start. With no expiry given, it ends with the
    // browser session.
    EXPECT_EQ(bridge::session_cookie("T"), "lumora_session=T; HttpOnly; SameSite=Strict; Path=/");
}

TEST(BridgeAccessTest, TokensAreLongRandomAndUrlSafe) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const auto t = bridge::make_token();
        // The token is put as it stands into a URL, a cookie and a header, so it may hold only
        // characters that need no escaping in any of them. At 6 bits each, 43 characters have room
        // for 258 bits.
        EXPECT_TRUE(std::regex_match(t, std::regex("[A-Za-z0-9_-]{43}"))) << t;
        seen.insert(t);
    }
    // A set drops duplicates, so a size of 50 means that no two tokens were equal.
    EXPECT_EQ(seen.size(), 50u);
}

TEST(BridgeAccessTest, VerdictOrderIsFixed) {
    const std::string token = "secret";
    const std::uint16_t port = 5000;
    // The header counts are given apart from the texts, because a repeated header must be told
    // from a single one: two Host headers are refused even when the value is right.
    auto facts = [](int hosts, std::string_view host, int origins, std::string_view origin, std::string_view cookie,
                    bool ws) {
        bridge::RequestFacts f;
        f.host_count = hosts;
        f.host = host;
        f.origin_count = origins;
        f.origin = origin;
        f.cookie = cookie;
        f.websocket = ws;
        return f;
    };
    using V = bridge::Verdict;
    // Plain requests and sockets differ in two ways here: a page asset may come without Origin and
    // without a cookie, while a socket without Origin is Forbidden and one without the cookie is
    // Unauthorized.
    struct Case {
        bridge::RequestFacts f;
        V want;
    } cases[] = {
        {facts(1, "127.0.0.1:5000", 1, "http://127.0.0.1:5000", "lumora_session=secret", true), V::Allow},
        {facts(1, "127.0.0.1:5000", 0, "", "", false), V::Allow},  // a page asset
        {facts(0, "", 1, "http://127.0.0.1:5000", "lumora_session=secret", true), V::Forbidden},
        {facts(2, "127.0.0.1:5000", 1, "http://127.0.0.1:5000", "lumora_session=secret", true), V::Forbidden},
        // Several faults: Host first, then Origin, then the cookie.
        {facts(1, "evil:5000", 1, "http://evil", "", true), V::Forbidden},
        {facts(1, "127.0.0.1:5000", 1, "http://evil", "", true), V::Forbidden},
        {facts(1, "127.0.0.1:5000", 0, "", "", true), V::Forbidden},
        {facts(1, "127.0.0.1:5000", 1, "null", "lumora_session=secret", true), V::Forbidden},
        {facts(1, "127.0.0.1:5000", 1, "http://127.0.0.1:5000", "", true), V::Unauthorized},
        {facts(1, "127.0.0.1:5000", 1, "http://127.0.0.1:5000", "lumora_session=wrong", true), V::Unauthorized},
        {facts(1, "127.0.0.1:5000", 1, "http://evil", "", false), V::Forbidden},
        {facts(1, "127.0.0.1:5000", 2, "http://127.0.0.1:5000", "", false), V::Forbidden},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(bridge::judge(cases[i].f, port, token), cases[i].want) << i;
    // The session POST is where a page gets its cookie, so it is judged by the token header
    // instead. It may come without Origin. "secretX" shows that a value which only begins with the
    // token is not enough.
    auto post = facts(1, "127.0.0.1:5000", 0, "", "", false);
    post.session_post = true;
    EXPECT_EQ(bridge::judge(post, port, token), V::Unauthorized);
    post.token_header = "secret";
    EXPECT_EQ(bridge::judge(post, port, token), V::Allow);
    post.token_header = "secretX";
    EXPECT_EQ(bridge::judge(post, port, token), V::Unauthorized);
}

TEST(BridgeProtocolTest, Envelopes) {
    auto r = bridge::parse_invoke(R"({"kind":"invoke","id":7,"cmd":"lectures_get","args":{"id":"x"}})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->id, 7u);
    EXPECT_EQ(r->cmd, "lectures_get");
    EXPECT_EQ(r->args["id"], "x");
    // Left-out args become an object, not null, so a command can look up its fields in the same
    // way in both cases.
    EXPECT_TRUE(bridge::parse_invoke(R"({"kind":"invoke","id":1,"cmd":"x"})")->args.is_object());
    // An id must be a whole, non-negative number below 2^53 = 9007199254740992. From there on a
    // JavaScript number cannot tell all neighbouring integers apart, so a page could not match the
    // reply to its call.
    for (const char* bad :
         {"", "nope", "[]", R"({"kind":"invoke","cmd":"x"})", R"({"kind":"invoke","id":-1,"cmd":"x"})",
          R"({"kind":"invoke","id":1.5,"cmd":"x"})", R"({"kind":"invoke","id":9007199254740992,"cmd":"x"})",
          R"({"kind":"call","id":1,"cmd":"x"})", R"({"kind":"invoke","id":1,"cmd":3})"})
        EXPECT_FALSE(bridge::parse_invoke(bad).ok()) << bad;
    // The third argument is already JSON and goes in unquoted. An error text must therefore be
    // quoted by the caller, as in the next check, or the envelope would not be valid JSON.
    EXPECT_EQ(bridge::reply_envelope(3, true, "{\"ok\":true}"),
              R"({"kind":"reply","id":3,"ok":true,"result":{"ok":true}})");
    EXPECT_EQ(bridge::reply_envelope(4, false, "\"Internal error: x\""),
              R"({"kind":"reply","id":4,"ok":false,"error":"Internal error: x"})");
    // The id of an event is the number of the listener's registration, not that of an invocation.
    EXPECT_EQ(bridge::event_envelope("search://summary-chunk", 2, "{\"chunk\":\"a\"}"),
              R"({"kind":"event","event":"search://summary-chunk","id":2,"payload":{"chunk":"a"}})");
}

// A bridge in this process over a harness context (no database unless a test adds one).
struct Running {
    // Port, host and origin can be filled in only after the start, when the port is known. A
    // failed start throws, as ASSERT cannot be used in a constructor.
    explicit Running(bridge::BridgeOptions options = {}) {
        auto b = bridge::Bridge::start(h.shared_ctx(), app::embedded_assets(), options);
        if (!b.ok()) throw std::runtime_error(b.error());
        bridge = std::move(*b);
        port = bridge->port();
        host = "127.0.0.1:" + std::to_string(port);
        origin = "http://" + host;
    }
    // Adds only what makes a request a WebSocket handshake. Host, Origin and Cookie come from the
    // caller, because those are what the cases vary.
    Headers upgrade(Headers extra) const {
        // This local `h` hides the harness member of the same name inside the function.
        Headers h = {{"Connection", "Upgrade"},
                     {"Upgrade", "websocket"},
                     {"Sec-WebSocket-Version", "13"},
                     {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
        h.insert(h.end(), extra.begin(), extra.end());
        return h;
    }
    // A page's WebSocket: the token exchanged for the cookie, then the upgrade.
    std::unique_ptr<bridge::WsClient> page_socket() const {
        // The cookie comes from a real exchange and is sent back exactly as received, so the
        // socket tests also cover that step.
        auto cookie = bridge::exchange_token(port, bridge->token());
        if (!cookie.ok()) throw std::runtime_error(cookie.error());
        bridge::WsClient::Options o;
        o.port = port;
        o.target = "/bridge";
        o.headers = {{"Origin", origin}, {"Cookie", *cookie}};
        auto ws = bridge::WsClient::connect(o);
        if (!ws.ok()) throw std::runtime_error(ws.error());
        return std::move(*ws);
    }
    // A transport failure gives -1, which equals no expected status. A dropped connection thus
    // fails its own row by name, and the rest of the table still runs.
    int status(std::string_view method, std::string_view target, const Headers& headers) const {
        auto r = bridge::http_request(port, method, target, headers, 10s);
        return r.ok() ? r->status : -1;
    }
    test::CommandHarness h;
    // Declared after the harness, so it is destroyed first, while the context it was started with
    // still exists.
    std::unique_ptr<bridge::Bridge> bridge;
    std::uint16_t port = 0;
    std::string host, origin;
};

// Rows with two faults fix the order: a foreign Host or Origin gives 403 even when the cookie is
// missing too. Only with both right does the missing cookie show as 401, and the unknown window is
// reported as 400 to a caller that has passed all three checks.
TEST(BridgeServerTest, RefusalsAndTheirOrder) {
    Running b;
    const std::string cookie = "lumora_session=" + b.bridge->token();
    // No Host is filled in by status(), so each row states its own; "page without host" relies on
    // this.
    struct Case {
        const char* what;
        std::string method, target;
        Headers headers;
        int status;
    } cases[] = {
        {"socket without cookie", "GET", "/bridge", b.upgrade({{"Host", b.host}, {"Origin", b.origin}}), 401},
        {"socket with a wrong cookie", "GET", "/bridge",
         b.upgrade({{"Host", b.host}, {"Origin", b.origin}, {"Cookie", "lumora_session=guess"}}), 401},
        {"socket from a foreign origin", "GET", "/bridge",
         b.upgrade({{"Host", b.host}, {"Origin", "http://evil.example"}, {"Cookie", cookie}}), 403},
        {"socket from another local port", "GET", "/bridge",
         b.upgrade({{"Host", b.host}, {"Origin", "http://127.0.0.1:1"}, {"Cookie", cookie}}), 403},
        {"socket from a sandboxed frame", "GET", "/bridge",
         b.upgrade({{"Host", b.host}, {"Origin", "null"}, {"Cookie", cookie}}), 403},
        {"socket without origin", "GET", "/bridge", b.upgrade({{"Host", b.host}, {"Cookie", cookie}}), 403},
        {"socket with a foreign host", "GET", "/bridge",
         b.upgrade({{"Host", "evil.example:" + std::to_string(b.port)}, {"Origin", b.origin}, {"Cookie", cookie}}),
         403},
        {"foreign host and no cookie", "GET", "/bridge", b.upgrade({{"Host", "evil.example"}}), 403},
        {"foreign origin and no cookie", "GET", "/bridge", b.upgrade({{"Host", b.host}, {"Origin", "http://evil"}}),
         403},
        {"socket with an unknown window", "GET", "/bridge?window=settings",
         b.upgrade({{"Host", b.host}, {"Origin", b.origin}, {"Cookie", cookie}}), 400},
        {"page without host", "GET", "/", {}, 403},
        {"page with a foreign host", "GET", "/", {{"Host", "attacker.example"}}, 403},
        {"page with a rebinding host", "GET", "/", {{"Host", "attacker.example:" + std::to_string(b.port)}}, 403},
        {"page loaded by a foreign origin", "GET", "/index.html", {{"Host", b.host}, {"Origin", "http://evil"}}, 403},
        {"token exchange without token", "POST", "/bridge/session", {{"Host", b.host}}, 401},
        {"token exchange with a wrong token",
         "POST",
         "/bridge/session",
         {{"Host", b.host}, {"X-Lumora-Token", b.bridge->token() + "x"}},
         401},
        {"pre-flight from a foreign origin",
         "OPTIONS",
         "/bridge/session",
         {{"Host", b.host}, {"Origin", "http://evil"}, {"Access-Control-Request-Headers", "x-lumora-token"}},
         403},
        {"page", "GET", "/", {{"Host", b.host}}, 200},
        {"page by name", "GET", "/", {{"Host", "localhost:" + std::to_string(b.port)}}, 200},
        {"other methods", "DELETE", "/", {{"Host", b.host}}, 405},
    };
    for (const auto& c : cases) EXPECT_EQ(b.status(c.method, c.target, c.headers), c.status) << c.what;
}

TEST(BridgeServerTest, TokenExchangeSetsAStrictHttpOnlyCookie) {
    Running b;
    auto r = bridge::http_request(b.port, "POST", "/bridge/session",
                                  {{"Host", b.host}, {"Origin", b.origin}, {"X-Lumora-Token", b.bridge->token()}});
    ASSERT_TRUE(r.ok());
    // The answer has no content: all the page needs is in the Set-Cookie header.
    EXPECT_EQ(r->status, 204);
    EXPECT_EQ(r->header("Set-Cookie"), "lumora_session=" + b.bridge->token() + "; HttpOnly; SameSite=Strict; Path=/");
    // No cross-origin permission is given, even to the bridge's own origin. That page needs none,
    // and a browser keeps the answer from scripts of other origins.
    EXPECT_EQ(r->header("Access-Control-Allow-Origin"), "");
    EXPECT_EQ(b.bridge->address(), "http://127.0.0.1:" + std::to_string(b.port) + "/?token=" + b.bridge->token());
    EXPECT_TRUE(b.port < 1420 || b.port > 1422);
}

TEST(BridgeServerTest, AssetsComeWithTheirContentTypes) {
    Running b;
    // The packaged front end's entry module and style sheet carry content hashes in their names.
    std::string script, style;
    // The hash part of the names follows the content, so the files are found by prefix and
    // extension instead of being written out here. If several match, the last one is taken.
    for (const auto& f : app::embedded_assets().files()) {
        if (f.path.starts_with("/assets/index-") && f.path.ends_with(".js")) script = f.path;
        if (f.path.starts_with("/assets/index-") && f.path.ends_with(".css")) style = f.path;
    }
    // Without these checks a missing asset would become a request for an empty target and fail
    // with a misleading message.
    ASSERT_FALSE(script.empty());
    ASSERT_FALSE(style.empty());
    // Hashed files may be kept by the browser; the entry page, under whatever route, may not.
    constexpr const char* kKept = "public, max-age=31536000, immutable";
    // Paths that match no asset get the entry page with status 200, which lets the front end
    // handle its own routes such as "/copilot". "/assets/missing.js" shows that the cache rule
    // follows what is sent, not the path asked for: it gets "no-cache", since keeping the page
    // under that name for 31536000 seconds, or 365 days, would hide the real file later.
    struct Case {
        std::string target;
        const char* type;
        const char* contains;
        const char* cache = "no-cache";
    } cases[] = {
        {"/", "text/html", "<title>LUMORA</title>"},
        {"/?token=abc", "text/html", "<title>LUMORA</title>"},
        {"/copilot", "text/html", "<title>LUMORA</title>"},
        {"/notes?folderId=a", "text/html", "<title>LUMORA</title>"},
        {script, "text/javascript", "import", kKept},
        {style, "text/css", "--color-lime", kKept},
        {"/logo.png", "image/png", "PNG"},
        {"/assets/missing.js", "text/html", "<title>LUMORA</title>"},
    };
    for (const auto& c : cases) {
        auto r = bridge::http_request(b.port, "GET", c.target, {{"Host", b.host}});
        ASSERT_TRUE(r.ok()) << c.target;
        EXPECT_EQ(r->status, 200) << c.target;
        EXPECT_EQ(r->header("Content-Type"), c.type) << c.target;
        EXPECT_EQ(r->header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(r->header("Cache-Control"), c.cache) << c.target;
        EXPECT_NE(r->body.find(c.contains), std::string::npos) << c.target;
    }
    // The entry page carries its own content-security policy, first in its head.
    auto page = bridge::http_request(b.port, "GET", "/", {{"Host", b.host}});
    ASSERT_TRUE(page.ok());
    const auto head = page->body.find("<head>");
    const auto policy = page->body.find(R"(<meta http-equiv="Content-Security-Policy")");
    ASSERT_NE(policy, std::string::npos);
    // `head` is the position of the "<" of the head tag, so the search from one further on finds
    // the next tag. That must be the policy, because a policy in a meta tag does not cover what
    // stands before it.
    EXPECT_EQ(page->body.find('<', head + 1), policy);
    // Inside the attribute the single quotes are written as character references; the browser
    // turns them back before it reads the policy.
    EXPECT_NE(page->body.find("script-src &#39;self&#39;;"), std::string::npos);
    EXPECT_EQ(page->body.find("<script>"), std::string::npos);  // no inline script
}

TEST(BridgeServerTest, InvokesCommandsAndShellCommands) {
    Running b;
    auto client = bridge::BridgeClient::connect(b.port, b.bridge->token());
    ASSERT_TRUE(client.ok()) << client.error();
    auto& c = **client;
    auto health = c.invoke("db_health_check");
    ASSERT_TRUE(health.ok()) << health.error();
    // There are two levels of success: health.ok() says that an answer arrived, and health->ok
    // that the command did not fail. The "ok":false in the result is a third thing, the report
    // that this harness has no database.
    EXPECT_TRUE(health->ok);
    EXPECT_EQ(health->json, R"({"ok":false,"migrationVersion":0})");

    auto unknown = c.invoke("no_such_command");
    EXPECT_FALSE(unknown->ok);
    // `json` is the raw text of the result or error, so a string is compared together with its
    // quotes.
    EXPECT_EQ(unknown->json, R"("Command no_such_command not found")");
    auto args = c.invoke("logger_write", R"({"input":{"level":"I"}})");
    EXPECT_EQ(args->json, R"("invalid args `input` for command `logger_write`: missing field `module`")");

    EXPECT_EQ(c.invoke("plugin:app|name")->json, R"("LUMORA")");
    EXPECT_EQ(c.invoke("plugin:app|version")->json, R"("0.1.0")");
    EXPECT_EQ(c.invoke("plugin:app|identifier")->json, R"("com.lumora.assistant")");
    EXPECT_EQ(c.invoke("plugin:window|hide")->json, R"("Command plugin:window|hide not allowed by ACL")");
    EXPECT_EQ(c.invoke("plugin:opener|open_url", R"({"url":"file:///etc/passwd"})")->json,
              R"("Not allowed to open url file:///etc/passwd")");
    EXPECT_EQ(c.invoke("plugin:opener|open_url", R"({"url":"https://example.org/?a=1"})")->json, "null");
    // The list holds the https address alone, so the refused file address was stopped before it
    // reached the shell.
    EXPECT_EQ(b.h.shell().opened_urls(), std::vector<std::string>{"https://example.org/?a=1"});
    EXPECT_EQ(c.invoke("plugin:fs|read_text_file", R"({"path":"/etc/passwd"})")->json,
              R"("forbidden path: /etc/passwd")");
    EXPECT_FALSE(c.invoke("plugin:shell|open", R"({"path":"https://example.org"})")->ok);
    // The expected folder is worked out from the same process environment that the bridge sees, so
    // the test does not depend on one user's folder names.
    const auto documents = platform::documents_dir(platform::XdgEnv::from_process());
    ASSERT_TRUE(documents.has_value());
    EXPECT_EQ(c.invoke("plugin:path|resolve_directory", R"({"directory":"document"})")->json,
              json::quote(documents->string()));
    const auto downloads = platform::downloads_dir(platform::XdgEnv::from_process());
    ASSERT_TRUE(downloads.has_value());
    EXPECT_EQ(c.invoke("plugin:path|resolve_directory", R"({"directory":"download"})")->json,
              json::quote(downloads->string()));
    EXPECT_EQ(c.invoke("plugin:path|resolve_directory", R"({"directory":"cache"})")->json,
              R"("unknown directory: cache")");

    // The window commands work from the co-pilot page (they address main); shell commands do not.
    auto copilot = bridge::BridgeClient::connect(b.port, b.bridge->token(), "copilot");
    ASSERT_TRUE(copilot.ok());
    EXPECT_EQ((*copilot)->invoke("window_minimize")->json, "null");
    EXPECT_TRUE(b.h.shell().window("main")->minimized);
    // The co-pilot sent the command, so its own window staying as it was shows that the target is
    // fixed and not taken from the sender.
    EXPECT_FALSE(b.h.shell().window("copilot")->minimized);
    EXPECT_EQ((*copilot)->invoke("plugin:event|listen", R"({"event":"refresh_lectures"})")->json,
              R"("Command plugin:event|listen not allowed by ACL")");
    // Both windows start a move of themselves (nothing to move without a screen); the co-pilot
    // hides itself, never another window.
    EXPECT_EQ(c.invoke("plugin:window|start_dragging")->json, "null");
    EXPECT_EQ((*copilot)->invoke("plugin:window|start_dragging")->json, "null");
    // The label makes the difference: without one the command acts on the calling window and
    // succeeds, as just above, while naming another window is refused.
    EXPECT_EQ((*copilot)->invoke("plugin:window|start_dragging", R"({"label":"main"})")->json,
              R"("Command plugin:window|start_dragging not allowed by ACL")");
    EXPECT_EQ((*copilot)->invoke("plugin:window|hide", R"({"label":"main"})")->json,
              R"("Command plugin:window|hide not allowed by ACL")");
    ASSERT_EQ((*copilot)->invoke("plugin:window|show")->json, R"("Command plugin:window|show not allowed by ACL")");
    // The page may not show itself, so the window is shown through the shell. Hiding a window that
    // was already hidden would prove nothing.
    ASSERT_TRUE(b.h.shell().window_request("copilot", platform::WindowRequest::Show).ok());
    // Remembered before the hide and compared after it, so the check holds whatever state the main
    // window started in.
    const bool main_visible = b.h.shell().window("main")->visible;
    EXPECT_EQ((*copilot)->invoke("plugin:window|hide")->json, "null");
    EXPECT_FALSE(b.h.shell().window("copilot")->visible);
    EXPECT_EQ(b.h.shell().window("main")->visible, main_visible);
}

TEST(BridgeServerTest, EventsReachOnlyPagesThatListen) {
    Running b;
    auto listener = bridge::BridgeClient::connect(b.port, b.bridge->token());
    auto other = bridge::BridgeClient::connect(b.port, b.bridge->token());
    ASSERT_TRUE(listener.ok() && other.ok());
    // The result is the registration number. Each delivered event carries it, and unlisten needs
    // it to name what to remove.
    auto id = (*listener)->invoke("plugin:event|listen", R"({"event":"refresh_lectures"})");
    ASSERT_TRUE(id.ok() && id->ok) << (id.ok() ? id->json : id.error());

    // Nobody listens for this one, and it is sent first on purpose: if it were delivered,
    // next_event() would return it ahead of refresh_lectures and the name check would fail.
    b.h.ctx().events().emit("pipeline_progress", R"({"step":1})");
    b.h.ctx().events().emit("refresh_lectures", R"({"n":1})");
    auto e = (*listener)->next_event(5s);
    ASSERT_TRUE(e.ok()) << e.error();
    EXPECT_EQ(e->event, "refresh_lectures");
    EXPECT_EQ(std::to_string(e->registration), id->json);
    EXPECT_EQ(e->payload_json, R"({"n":1})");
    // That nothing comes can be shown only by waiting. The listener has already received the event
    // by now, so 200 ms more is ample for a second delivery.
    EXPECT_FALSE((*other)->next_event(200ms).ok());

    // A page's own event, to every window or to one label.
    EXPECT_EQ((*listener)->invoke("plugin:event|emit", R"({"event":"refresh_lectures","payload":[1,"x"]})")->json,
              "null");
    // The sender is among the receivers: an event emitted to every window also comes back to the
    // page that sent it.
    e = (*listener)->next_event(5s);
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e->payload_json, R"([1,"x"])");
    // The command succeeds although this page gets nothing, because it connected without naming
    // the co-pilot window. The timeout below confirms that the label was respected.
    EXPECT_EQ((*listener)->invoke("plugin:event|emit_to", R"({"target":"copilot","event":"refresh_lectures"})")->json,
              "null");
    EXPECT_FALSE((*listener)->next_event(200ms).ok());

    // After unlisten nothing more arrives.
    EXPECT_EQ((*listener)
                  ->invoke("plugin:event|unlisten", "{\"event\":\"refresh_lectures\",\"eventId\":" + id->json + "}")
                  ->json,
              "null");
    b.h.ctx().events().emit("refresh_lectures", "null");
    EXPECT_FALSE((*listener)->next_event(200ms).ok());
}

TEST(BridgeServerTest, MalformedMessagesCloseTheConnection) {
    Running b;
    auto ws = b.page_socket();
    // A valid exchange comes first, so the later close can be put down to the broken message and
    // not to a socket that never worked.
    ASSERT_TRUE(ws->send("{\"kind\":\"invoke\",\"id\":1,\"cmd\":\"db_health_check\"}").ok());
    auto reply = ws->receive(5s);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(*reply, R"({"kind":"reply","id":1,"ok":true,"result":{"ok":false,"migrationVersion":0}})");
    ASSERT_TRUE(ws->send("{not json").ok());
    auto after = ws->receive(5s);
    ASSERT_FALSE(after.ok());
    // receive() fails both when the time runs out and when the connection ends. Ruling out the
    // first shows that the bridge closed the socket and did not just ignore the message.
    EXPECT_NE(after.error(), "timed out");
}

TEST(BridgeServerTest, MessagesOverTheLimitCloseTheConnection) {
    Running b;
    auto ws = b.page_socket();
    std::string big = R"({"kind":"invoke","id":1,"cmd":"db_health_check","args":{"pad":")";
    // Fills up to exactly one byte over the limit: the total is kMaxMessage + 1, less the text
    // already there and the three closing characters added next. The JSON stays valid, so size is
    // the only reason to refuse it.
    big.append(bridge::kMaxMessage + 1 - big.size() - 3, 'x');
    big += "\"}}";
    ASSERT_EQ(big.size(), bridge::kMaxMessage + 1);
    (void)ws->send(big);
    // The result of the send is dropped because the bridge may close while the message is still
    // being written, so both outcomes are fine. What counts is the close seen here.
    auto after = ws->receive(10s);
    ASSERT_FALSE(after.ok());
    EXPECT_NE(after.error(), "timed out");
    // Others are served as before.
    auto client = bridge::BridgeClient::connect(b.port, b.bridge->token());
    ASSERT_TRUE(client.ok());
    EXPECT_TRUE((*client)->invoke("db_health_check").ok());
}

// A raw connection to the bridge; `request` is written at once when not empty.
struct RawConnection {
    int fd = -1;
    // Uses a plain socket so that a test decides each byte sent, down to sending nothing at all,
    // which the HTTP and WebSocket helpers do not offer.
    RawConnection(std::uint16_t port, const std::string& request) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // ADD_FAILURE records the failure and goes on, as ASSERT would not compile in a
        // constructor.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "connect";
        // MSG_NOSIGNAL makes a write to a connection that is already closed return an error; the
        // default signal would end the whole test process.
        if (!request.empty()) (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    }
    ~RawConnection() { ::close(fd); }
    // Whether the bridge closed the connection within `limit` (whatever it answered first).
    bool closed_within(std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        char buf[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            // Waiting in slices of 20 ms brings the loop back to its deadline even when nothing
            // arrives. A timeout and an interrupted poll are treated alike: try again.
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // Zero means an orderly close and a negative value an error such as a reset; both
            // count as closed. Anything positive is part of an answer, which is read and dropped
            // to get to the end of the stream.
            if (n <= 0) return true;
        }
        return false;
    }
};

TEST(BridgeServerTest, IdleConnectionsWithoutACredentialAreClosedSoon) {
    bridge::BridgeOptions options;
    // A short limit keeps the test quick. The 3 s allowed below are ten times as long, which
    // leaves room for a slow machine.
    options.idle_unauthenticated = 300ms;
    Running b(options);
    const std::string host = "Host: " + b.host + "\r\n";
    // Nothing sent at all; a page asset fetched without the cookie, then silence.
    RawConnection silent(b.port, "");
    // HTTP/1.1 keeps a connection open after the answer unless told otherwise, so the close seen
    // here comes from the idle limit and not from the end of the answer.
    RawConnection asset(b.port, "GET / HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_TRUE(silent.closed_within(3s));
    EXPECT_TRUE(asset.closed_within(3s));
    // A connection that showed the cookie may stay idle longer.
    auto cookie = bridge::exchange_token(b.port, b.bridge->token());
    ASSERT_TRUE(cookie.ok());
    // The same request with only the cookie added. It must still be open after 1500 ms, five times
    // the limit that closed the other two.
    RawConnection known(b.port, "GET / HTTP/1.1\r\n" + host + "Cookie: " + *cookie + "\r\n\r\n");
    EXPECT_FALSE(known.closed_within(1500ms));
}

// A page that waits longer than the idle limit for an answer keeps its WebSocket: the server
// pings it half-way through every silence, and the page's answers count as life.
TEST(BridgeServerTest, AWaitingPageOutlivesTheIdleLimit) {
    bridge::BridgeOptions options;
    // Half of 400 ms is 200 ms, so several pings fall into the 1500 ms wait below. That wait is
    // more than three limits long, and without the answered pings the socket would be gone by its
    // end.
    options.ws_idle_timeout = 400ms;
    Running b(options);
    auto client = bridge::BridgeClient::connect(b.port, b.bridge->token());
    ASSERT_TRUE(client.ok()) << client.error();
    auto silence = (*client)->next_event(1500ms);  // reads (and answers pings), nothing else comes
    ASSERT_FALSE(silence.ok());
    EXPECT_EQ(silence.error(), "timed out");  // not "connection lost: …"
    // A full round trip shows that the socket still works in both directions, which the timeout
    // alone does not.
    auto health = (*client)->invoke("db_health_check");
    ASSERT_TRUE(health.ok()) << health.error();
    EXPECT_TRUE(health->ok);
}

TEST(BridgeServerTest, HeldInvocationsRunWhenTheGateOpens) {
    bridge::BridgeOptions options;
    options.hold_invocations = true;
    Running b(options);
    auto client = bridge::BridgeClient::connect(b.port, b.bridge->token());
    ASSERT_TRUE(client.ok());
    // The page connects and sends at once; the answer comes only after setup.
    std::thread opener([&] {
        // Gives the invocation time to reach the bridge while the gate is shut. Opened at once,
        // the gate could be open before the call arrives, and nothing would have been held.
        std::this_thread::sleep_for(300ms);
        // The database must be in place before the gate opens. The other way round, the held
        // command could run without it and report "ok":false.
        b.h.ctx().manage_db(std::make_shared<DbState>(DbState{test::migrated_pool(b.h.dir().path())}));
        b.bridge->open_gate();
    });
    const auto started = std::chrono::steady_clock::now();
    // Blocks until the other thread opens the gate, which is why the opening cannot be done from
    // this one.
    auto health = (*client)->invoke("db_health_check");
    // Joined before the next ASSERT, which returns from the test on failure: destroying a thread
    // that is still joinable ends the process.
    opener.join();
    ASSERT_TRUE(health.ok());
    EXPECT_EQ(health->json, R"({"ok":true,"migrationVersion":28})");
    // The clock starts after the other thread, whose 300 ms may already be running, so the limit
    // is set a little lower at 250 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
}

TEST(BridgeTokenFileTest, PrivateFromTheStartAndReadBack) {
    test::TempDir dir;
    const auto file = bridge::token_file_path(dir.path());
    ASSERT_TRUE(bridge::write_token_file(file, {40000, "tok"}).ok());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions. 0600 lets only the owner read
    // and write, which matters because the token inside opens the bridge.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto back = bridge::read_token_file(file);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->port, 40000);
    EXPECT_EQ(back->token, "tok");
    // Rewritten in place by the next start.
    ASSERT_TRUE(bridge::write_token_file(file, {40001, "tok2"}).ok());
    // The new port shows that the second write replaced the earlier content and that an existing
    // file is no obstacle to it.
    EXPECT_EQ(bridge::read_token_file(file)->port, 40001);
    // A missing file is reported as an error result, so a caller can tell that there is nothing to
    // connect to without catching an exception.
    EXPECT_FALSE(bridge::read_token_file(dir / "missing.json").ok());
}

}  // namespace
}  // namespace lumora
