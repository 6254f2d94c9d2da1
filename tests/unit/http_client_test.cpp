// The HTTP client against the fake services over real loopback HTTP: what goes on the wire,
// streaming and its line splitting, the time-out, the size cap, redirects and where credentials
// may follow them, bodies from files and multipart forms, connection reuse; and the reason
// phrases and credential redaction that error texts are built with.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/http/client.hpp"
#include "platform/http/lines.hpp"
#include "platform/http/redact.hpp"
#include "platform/http/status.hpp"
#include "support/fake_services/fake_services.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using fake::Route;
using fake::Service;

// Joins the fake server's base URL and a path. The base ends without a slash, so each path passed
// in brings its own leading one.
std::string web(const fake::FakeServices& f, std::string_view path) { return f.url(Service::Web) + std::string(path); }

TEST(HttpClientTest, SendsMethodHeadersAndBodyAsGiven) {
    fake::FakeServices f;
    http::Client client;
    http::Request req;
    req.method = "PATCH";
    req.url = web(f, "/items/7?x=1");
    req.headers = {{"Content-Type", "application/json"}, {"X-Empty", ""}, {"X-Second", "two"}};
    // The explicit length of 7 keeps the NUL byte in the body. Built from the bare literal, the
    // string would end after the colon, at 5 bytes.
    req.body = std::string("{\"a\":\0}", 7);
    auto res = client.perform(req);
    ASSERT_TRUE(res.ok()) << res.error().text;
    EXPECT_EQ(res->status, 200);
    auto sent = f.requests(Route::Web);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "PATCH");
    EXPECT_EQ(sent[0].path, "/items/7");
    EXPECT_EQ(sent[0].query, "x=1");
    EXPECT_EQ(sent[0].body, std::string("{\"a\":\0}", 7));
    // The lookup ignores case, and a header that was sent empty differs from one that was not
    // sent. libcurl drops a custom header with nothing after its colon unless it is written in a
    // special form, so this checks that the empty one really goes out.
    EXPECT_EQ(sent[0].header("x-empty"), "");
    EXPECT_FALSE(sent[0].header("expect"));  // no 100-continue round trip
    // Our headers keep their relative order (libcurl puts its own first).
    std::vector<std::string> ours;
    for (const auto& [name, value] : sent[0].headers)
        if (name == "Content-Type" || name == "X-Empty" || name == "X-Second") ours.push_back(name);
    EXPECT_EQ(ours, (std::vector<std::string>{"Content-Type", "X-Empty", "X-Second"}));

    // A GET may carry a body and stays a GET.
    f.clear_requests();
    auto get = client.perform({.method = "GET", .url = web(f, "/q"), .body = std::string("{}")});
    ASSERT_TRUE(get.ok()) << get.error().text;
    // The record was cleared before the GET, so the count below is 1 and not 2.
    sent = f.requests(Route::Web);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].body, "{}");
}

TEST(HttpClientTest, RefusesHeadersThatWouldSplitTheRequestWithoutEchoingThem) {
    fake::FakeServices f;
    http::Client client;
    // The three values cover CR LF, a NUL in the middle and a bare LF. The NUL case needs its
    // length of 8, or the string would be just "key".
    for (const std::string& value :
         {std::string("key\r\nX-Injected: 1"), std::string("key\0tail", 8), std::string("key\nmore")}) {
        http::Request req{.url = web(f, "/")};
        // The third member marks the header as a credential. The error may name such a header but
        // must not repeat its value.
        req.headers = {{"x-goog-api-key", value, true}};
        auto res = client.perform(req);
        ASSERT_FALSE(res.ok());
        EXPECT_EQ(res.error().kind, http::Error::Kind::InvalidRequest);
        EXPECT_EQ(res.error().text, "invalid value in header x-goog-api-key");
    }
    http::Request bad_name{.url = web(f, "/")};
    bad_name.headers = {{"Bad Name", "v"}};
    EXPECT_FALSE(client.perform(bad_name).ok());
    // The refusal comes before anything is sent: across all routes the server has recorded no
    // request.
    EXPECT_TRUE(f.requests().empty());
}

TEST(HttpClientTest, StreamsTwoHundredBodiesAndKeepsOtherBodies) {
    fake::FakeServices f;
    // Scripted replies are used up in order, one per request, so the first call gets this stream
    // and the second the 503. The pause of 20 ms keeps the pieces apart on the wire; sent back to
    // back, they could arrive merged and the exact comparison below would fail.
    f.script(Route::Web, fake::reply::stream({"one\n", "two\n", "three"}).paced(20ms));
    f.script(Route::Web, fake::reply::status(503, "busy"));
    http::Client client;
    std::vector<std::string> pieces;
    auto on_data = [&](std::string_view p) {
        pieces.emplace_back(p);
        return true;
    };
    auto ok = client.stream({.url = web(f, "/a")}, {}, on_data);
    ASSERT_TRUE(ok.ok()) << ok.error().text;
    EXPECT_EQ(pieces, (std::vector<std::string>{"one\n", "two\n", "three"}));
    // What went to the callback is not also collected in the result.
    EXPECT_EQ(ok->body, "");

    pieces.clear();
    auto failed = client.stream({.url = web(f, "/b")}, {}, on_data);
    // An HTTP error status is still a successful call. Its body goes to the result and not to the
    // callback, so a reader of the stream never takes an error text for data.
    ASSERT_TRUE(failed.ok());
    EXPECT_EQ(failed->status, 503);
    EXPECT_EQ(failed->body, "busy");
    EXPECT_TRUE(pieces.empty());
}

TEST(HttpClientTest, StopsAStreamWhenTheReaderSaysSo) {
    fake::FakeServices f;
    f.script(Route::Web, fake::reply::stream({"a", "b", "c"}).paced(30ms));
    http::Client client;
    int calls = 0;
    // The first call returns true (1 < 2) and the second false (2 < 2), which ends the transfer as
    // Cancelled, before "c" is handed over.
    auto res = client.stream({.url = web(f, "/")}, {}, [&](std::string_view) { return ++calls < 2; });
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().kind, http::Error::Kind::Cancelled);
    EXPECT_EQ(calls, 2);
}

TEST(HttpClientTest, AHungServerEndsAtTheTotalTimeOut) {
    fake::FakeServices f;
    f.script(Route::Web, fake::reply::hang());
    // The gate holds back the second piece and is never opened here, so the body stalls after
    // "first ".
    f.script(Route::Web, fake::reply::stream({"first ", "never"}).gate_piece(1, "never"));
    http::Client client;
    const auto start = std::chrono::steady_clock::now();
    auto res = client.perform({.url = web(f, "/")}, {.timeout = 300ms});
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().kind, http::Error::Kind::TimedOut);
    // Only the start of libcurl's message is compared, because the measured milliseconds that
    // follow differ from run to run.
    EXPECT_TRUE(res.error().text.starts_with("Operation timed out after")) << res.error().text;
    // The bound is far above the 300 ms limit, to leave room for a slow machine while still
    // catching a call that ignores its time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    // The time-out also covers a body that stops arriving.
    std::string got;
    auto streamed = client.stream({.url = web(f, "/")}, {.timeout = 300ms}, [&](std::string_view p) {
        got.append(p);
        return true;
    });
    ASSERT_FALSE(streamed.ok());
    EXPECT_EQ(streamed.error().kind, http::Error::Kind::TimedOut);
    // Data that came before the deadline has already reached the callback, so a caller can hold a
    // partial body when the call fails.
    EXPECT_EQ(got, "first ");
}

TEST(HttpClientTest, CapsTheBodySize) {
    fake::FakeServices f;
    // Both calls below need the same reply, so it is set for every request and not scripted once.
    f.always(Route::Web, fake::reply::text(std::string(5000, 'x')));
    http::Client client;
    auto capped = client.perform({.url = web(f, "/")}, {.max_body_bytes = 4096});
    ASSERT_FALSE(capped.ok());
    EXPECT_EQ(capped.error().kind, http::Error::Kind::TooLarge);
    EXPECT_EQ(capped.error().text, "the response body is larger than 4096 bytes");
    // The cap is inclusive: a body of exactly 5000 bytes passes a limit of 5000.
    auto fits = client.perform({.url = web(f, "/")}, {.max_body_bytes = 5000});
    ASSERT_TRUE(fits.ok());
    EXPECT_EQ(fits->body.size(), 5000u);
}

TEST(HttpClientTest, RedirectsAreOffUnlessAskedAndCapped) {
    fake::FakeServices f;
    const std::string target = web(f, "/target");
    http::Client client;

    f.script(Route::Web, fake::reply::redirect(302, target));
    // With default options the 302 itself is the result, and the one recorded request shows that
    // its target was not fetched.
    auto off = client.perform({.url = web(f, "/start")});
    ASSERT_TRUE(off.ok());
    EXPECT_EQ(off->status, 302);
    EXPECT_EQ(f.requests(Route::Web).size(), 1u);

    f.clear_requests();
    f.script(Route::Web, fake::reply::redirect(302, target));
    auto on = client.perform({.url = web(f, "/start")}, {.max_redirects = 3});
    ASSERT_TRUE(on.ok());
    EXPECT_EQ(on->status, 200);
    // The result carries the address that finally answered, not the one asked for.
    EXPECT_EQ(on->url, target);
    ASSERT_EQ(f.requests(Route::Web).size(), 2u);
    EXPECT_EQ(f.requests(Route::Web)[1].path, "/target");

    f.script(Route::Web, {fake::reply::redirect(307, web(f, "/1")), fake::reply::redirect(307, web(f, "/2"))});
    // The hop from /start to /1 uses up the single redirect allowed, so the one to /2 fails the
    // call instead of returning the last 307. Both scripted replies are consumed, which leaves the
    // next one for the file case.
    auto capped = client.perform({.url = web(f, "/start")}, {.max_redirects = 1});
    ASSERT_FALSE(capped.ok());
    EXPECT_EQ(capped.error().text, "Maximum (1) redirects followed");

    // Only http and https, also after a redirect.
    f.script(Route::Web, fake::reply::redirect(302, "file:///etc/passwd"));
    auto file = client.perform({.url = web(f, "/start")}, {.max_redirects = 3});
    EXPECT_FALSE(file.ok());
    // The limit on schemes holds for the first URL as well as for a redirect target.
    EXPECT_FALSE(client.perform({.url = "file:///etc/passwd"}).ok());
}

TEST(HttpClientTest, CredentialsFollowARedirectOnlyToTheirOwnOrigin) {
    fake::FakeServices f;
    // 127.0.0.1 and localhost are different origins on the same server.
    const std::string same = web(f, "/same");
    std::string other = same;
    other.replace(other.find("127.0.0.1"), 9, "localhost");

    http::Client client;
    for (const auto& [location, keeps] : {std::pair{same, true}, std::pair{other, false}}) {
        // Each pass starts from a fresh server, so the count of two requests below covers this
        // pass alone.
        f.reset();
        f.script(Route::Web, fake::reply::redirect(307, location));
        http::Request req{.method = "POST", .url = web(f, "/start")};
        // Only the header marked true is tied to its origin; X-Plain is expected at both targets.
        // The bearer token set below needs no mark to be held back.
        req.headers = {{"x-api-key", "secret-header-value", true}, {"X-Plain", "plain"}};
        req.body = "{}";
        req.bearer = "bearer-token-value";
        auto res = client.perform(req, {.max_redirects = 2});
        ASSERT_TRUE(res.ok()) << res.error().text;
        auto sent = f.requests(Route::Web);
        ASSERT_EQ(sent.size(), 2u) << location;
        EXPECT_EQ(sent[0].header("authorization"), "Bearer bearer-token-value");
        EXPECT_EQ(sent[1].method, "POST");  // 307 keeps the method and body
        EXPECT_EQ(sent[1].body, "{}");
        EXPECT_EQ(sent[1].header("X-Plain"), "plain");
        // The search is by value, so the secret would also be found under another header name.
        EXPECT_EQ(sent[1].carries("secret-header-value"), keeps) << location;
        EXPECT_EQ(sent[1].carries("bearer-token-value"), keeps) << location;
    }
}

TEST(HttpClientTest, SendsBodiesFromFilesAndMultipartForms) {
    fake::FakeServices f;
    test::TempDir dir;
    const auto file = dir / "audio.webm";
    std::string bytes(300'000, '\0');
    // As 7 and 256 share no factor, the bytes run through all 256 values before repeating, for
    // example i = 37 gives 259, stored as 3. NUL, CR and LF are therefore among them, and any text
    // handling of the body would show.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the upload reads it.
    std::ofstream(file, std::ios::binary) << bytes;

    http::Client client;
    http::Request upload{.method = "POST", .url = web(f, "/upload")};
    upload.headers = {{"Content-Type", "audio/webm"}};
    upload.body_file = file;
    auto up = client.perform(upload);
    ASSERT_TRUE(up.ok()) << up.error().text;

    http::Request form{.method = "POST", .url = web(f, "/form")};
    // One part takes its content from memory, the other from disk. The file name sent is the one
    // given here, not audio.webm as on disk.
    form.form = {{.name = "model", .data = "whisper-large-v3"},
                 {.name = "file", .file = file, .filename = "chunk.webm", .content_type = "audio/webm"}};
    auto posted = client.perform(form);
    ASSERT_TRUE(posted.ok()) << posted.error().text;

    auto sent = f.requests(Route::Web);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].body, bytes);
    // The length is announced up front from the file's size, here 300000.
    EXPECT_EQ(sent[0].header("content-length"), std::to_string(bytes.size()));
    ASSERT_EQ(sent[1].parts.size(), 2u);
    EXPECT_EQ(sent[1].parts[0].name, "model");
    EXPECT_EQ(sent[1].parts[0].body, "whisper-large-v3");
    EXPECT_EQ(sent[1].parts[1].filename, "chunk.webm");
    EXPECT_EQ(sent[1].parts[1].content_type, "audio/webm");
    EXPECT_EQ(sent[1].parts[1].body, bytes);

    http::Request missing{.method = "POST", .url = web(f, "/upload")};
    // An unreadable body file is reported as an error with the system's reason, not sent as an
    // empty body.
    missing.body_file = dir / "absent.webm";
    auto gone = client.perform(missing);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().text, "cannot read the request body: No such file or directory");
}

TEST(HttpClientTest, ReusesConnectionsAcrossCallsAndThreads) {
    fake::FakeServices f;
    http::Client client;
    auto first = client.perform({.url = web(f, "/1")});
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->new_connections, 1);
    for (int i = 0; i < 3; ++i) {
        // Each thread is joined before the next starts, so the calls never overlap and one
        // connection can serve them all. A new thread per call shows that reuse belongs to the
        // client and not to the calling thread.
        std::thread([&] {
            auto again = client.perform({.url = web(f, "/2")});
            ASSERT_TRUE(again.ok());
            EXPECT_EQ(again->new_connections, 0);
        }).join();
    }
    const auto sent = f.requests(Route::Web);
    ASSERT_EQ(sent.size(), 4u);
    for (const auto& r : sent) EXPECT_EQ(r.connection, sent[0].connection);
    // Four calls in a row leave one idle handle, so each call gave its handle back for the next to
    // take.
    EXPECT_EQ(client.idle_handles(), 1u);
}

TEST(HttpClientTest, TransportErrorsNeverCarryTheRequestsSecrets) {
    http::Client client;
    // A port nobody listens on: the connection is refused.
    http::Request req{.url = "http://127.0.0.1:1/v1/chat"};
    req.headers = {{"Authorization", "Bearer sk-live-1234567890", true}};
    auto res = client.perform(req, {.timeout = 2s});
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().kind, http::Error::Kind::Transport);
    EXPECT_FALSE(res.error().text.empty());
    // Searching for the start of the key also catches a text that repeats only part of it.
    EXPECT_EQ(res.error().text.find("sk-live"), std::string::npos);
    // The summary names no part of the request, not even the address.
    EXPECT_EQ(res.error().summary, "Couldn't connect to server");

    // Where the text is ours, the summary is the same text.
    http::Request bad{.url = "http://127.0.0.1:1/"};
    bad.headers = {{"X-A", "a\r\nb"}};
    // The header is refused before any connection is tried, so the closed port plays no role here.
    auto refused = client.perform(bad);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().summary, refused.error().text);
}

TEST(HttpStatusTest, ReasonPhrases) {
    EXPECT_EQ(http::status_text(404), "404 Not Found");
    EXPECT_EQ(http::status_text(429), "429 Too Many Requests");
    EXPECT_EQ(http::status_text(503), "503 Service Unavailable");
    EXPECT_EQ(http::status_text(200), "200 OK");
    // A code without a known phrase gets a placeholder in status_text, while reason_phrase gives
    // an empty string for one.
    EXPECT_EQ(http::status_text(599), "599 <unknown status code>");
    EXPECT_EQ(http::reason_phrase(299), "");
}

TEST(HttpRedactTest, RemovesSecretsAndTheirMaskedTails) {
    const std::string key = "sk-proj-ABCDEFGHwxyz";
    struct Case {
        std::string text;
        std::string expected;
    };
    // The key's last four characters, wxyz, are removed when they follow a mask of asterisks, an
    // ellipsis character or three dots, as services often quote keys that way. The same four
    // letters on their own are ordinary text and stay. The doubled key checks that the scan goes
    // on right after a match.
    const Case cases[] = {
        {"no secret here", "no secret here"},
        {"key " + key + " refused", "key [redacted] refused"},
        {"sk-***wxyz and sk-pro…wxyz and sk...wxyz", "sk-***[redacted] and sk-pro…[redacted] and sk...[redacted]"},
        {"wxyz alone stays", "wxyz alone stays"},
        {key + key, "[redacted][redacted]"},
    };
    for (const auto& c : cases) EXPECT_EQ(http::redact(c.text, {key}), c.expected) << c.text;
    // An empty secret matches at every position, so it has to be skipped and the text left as it
    // was.
    EXPECT_EQ(http::redact("abc", {""}), "abc");
    // A secret holding another is removed whole.
    EXPECT_EQ(http::redact("token Bearer abcdef123456", {"abcdef123456", "Bearer abcdef123456"}), "token [redacted]");
}

TEST(HttpLinesTest, HandsOverWholeLinesSplitOnBytes) {
    const std::string text = "na\xC3\xAFve\nsecond\r\nunterminated";
    // Every split point, including inside the two bytes of "ï".
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        // A new splitter for each cut keeps the pending rest of one round out of the next.
        http::LineSplitter splitter;
        std::vector<std::string> lines;
        // Each line is copied into a string, so the comparison does not depend on how long the
        // view stays valid.
        auto take = [&](std::string_view l) { lines.emplace_back(l); };
        // The text has 27 bytes, which gives 28 cuts. Cut 3 falls between the two bytes of the
        // accented letter and cut 14 between CR and LF; at cuts 0 and 27 one feed is empty and
        // must add no line.
        splitter.feed(std::string_view(text).substr(0, cut), take);
        splitter.feed(std::string_view(text).substr(cut), take);
        // Only LF ends a line. The CR stays at the end of "second", and removing it is left to the
        // caller.
        EXPECT_EQ(lines, (std::vector<std::string>{"na\xC3\xAFve", "second\r"})) << cut;
        // Text after the last LF is not handed over as a line; it can be read through pending once
        // the input has ended.
        EXPECT_EQ(splitter.pending(), "unterminated");
    }
}

}  // namespace
}  // namespace lumora
