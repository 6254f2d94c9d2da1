// fetch_url_with_auth, fetch_ical_feed and fetch_custom through the dispatcher against the fake
// services over loopback: what goes on the wire, redirects and where the token may follow them,
// the size cap, addresses that are not http or https, header injection, and error texts that
// never name the address.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "services/fetch/fetch.hpp"
#include "support/command_harness.hpp"
#include "support/fake_services/fake_services.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using fake::Route;
using fake::Service;

std::string web(const fake::FakeServices& f, std::string_view path) { return f.url(Service::Web) + std::string(path); }

// The same server under another host name: another origin.
std::string other_origin(std::string url) {
    url.replace(url.find("127.0.0.1"), 9, "localhost");
    return url;
}

// The options are inserted as raw JSON, which lets a test leave out required fields. The address
// is quoted but not escaped, so it must not contain quotes or backslashes.
std::string custom_args(const std::string& url, std::string_view options) {
    return R"({"url":")" + url + R"(","options":)" + std::string(options) + "}";
}

TEST(FetchCommandsTest, SimpleFetchesSendAGetWithTheUserAgentAndTheTokenWhenGiven) {
    fake::FakeServices f;
    test::CommandHarness h;
    f.always(Route::Web, fake::reply::text("missing", 404));
    const std::string url = web(f, "/feed.ics");

    struct Case {
        std::string command;
        std::string args;
        std::optional<std::string> authorization;
    };
    // Only a token with content produces an Authorization header; an empty, a null and an absent
    // token all mean the same.
    const Case cases[] = {
        {"fetch_url_with_auth", R"({"url":")" + url + R"(","token":"tok-123"})", "Bearer tok-123"},
        {"fetch_url_with_auth", R"({"url":")" + url + R"(","token":""})", std::nullopt},
        {"fetch_url_with_auth", R"({"url":")" + url + R"(","token":null})", std::nullopt},
        {"fetch_url_with_auth", R"({"url":")" + url + R"("})", std::nullopt},
        {"fetch_ical_feed", R"({"url":")" + url + R"("})", std::nullopt},
    };
    for (const auto& c : cases) {
        // Clearing the record per case lets the check for exactly one request apply to this case
        // alone.
        f.clear_requests();
        auto a = h.invoke(c.command, c.args);
        ASSERT_TRUE(a.ok) << c.args << " " << a.json;
        EXPECT_EQ(a.json, R"("missing")") << c.args;  // the status is not examined
        auto sent = f.requests(Route::Web);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, "GET");
        EXPECT_EQ(sent[0].path, "/feed.ics");
        EXPECT_EQ(sent[0].header("user-agent"), "LUMORA-Desktop/1.0");
        // An empty optional means that the header was not sent at all, which is different from a
        // header with an empty value.
        EXPECT_EQ(sent[0].header("authorization"), c.authorization) << c.args;
    }
}

TEST(FetchCommandsTest, BodiesAreTextWithInvalidUtf8Replaced) {
    fake::FakeServices f;
    test::CommandHarness h;
    // The byte 0xff cannot occur in UTF-8 and becomes U+FFFD, the bytes EF BF BD, while the valid
    // two-byte "é" before it passes unchanged. Both kinds of fetch must do this, as their answers
    // are JSON text.
    f.always(Route::Web, fake::reply::text("caf\xc3\xa9 \xff!"));
    auto simple = h.invoke("fetch_ical_feed", R"({"url":")" + web(f, "/") + R"("})");
    ASSERT_TRUE(simple.ok) << simple.json;
    EXPECT_EQ(simple.json, "\"caf\xc3\xa9 \xef\xbf\xbd!\"");
    auto custom = h.invoke("fetch_custom", custom_args(web(f, "/"), R"({"method":"GET","headers":{}})"));
    ASSERT_TRUE(custom.ok) << custom.json;
    EXPECT_EQ(custom.json, "{\"status\":200,\"text\":\"caf\xc3\xa9 \xef\xbf\xbd!\"}");
}

TEST(FetchCommandsTest, CustomFetchUpperCasesTheMethodAndSendsHeadersAndBody) {
    fake::FakeServices f;
    test::CommandHarness h;
    f.always(Route::Web, fake::reply::text("missing", 404));
    // POST, PUT, DELETE and PATCH are recognised in any letter case. Whatever else is given here
    // goes out as GET, including "head", "OPTIONS" and an empty method.
    const std::pair<std::string, std::string> methods[] = {
        {"post", "POST"}, {"Put", "PUT"},    {"delete", "DELETE"}, {"patch", "PATCH"},
        {"GET", "GET"},   {"head", "GET"},   {"OPTIONS", "GET"},   {"", "GET"},
    };
    for (const auto& [given, sent_as] : methods) {
        f.clear_requests();
        auto a = h.invoke("fetch_custom",
                          custom_args(web(f, "/api/items?x=1"),
                                      R"({"method":")" + given +
                                          R"(","headers":{"Content-Type":"application/json","X-Empty":""},"body":"{\"a\":1}"})"));
        ASSERT_TRUE(a.ok) << given << " " << a.json;
        // Unlike the simple fetches, this command hands the status to the caller, so a 404 is a
        // successful call with the number in its result.
        EXPECT_EQ(a.json, R"({"status":404,"text":"missing"})");
        auto sent = f.requests(Route::Web);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, sent_as) << given;
        EXPECT_EQ(sent[0].path, "/api/items");
        EXPECT_EQ(sent[0].query, "x=1");
        EXPECT_EQ(sent[0].header("content-type"), "application/json");
        // A header with an empty value must arrive as such; libraries such as libcurl drop it
        // unless it is written in a special form.
        EXPECT_EQ(sent[0].header("x-empty"), "");
        EXPECT_EQ(sent[0].body, R"({"a":1})") << given;  // a GET carries the body too
        // The custom fetch adds no User-Agent of its own, so the server sees none unless the
        // caller supplies it.
        EXPECT_FALSE(sent[0].header("user-agent"));
    }

    // Without a body nothing is sent after the headers.
    f.clear_requests();
    auto bare = h.invoke("fetch_custom", custom_args(web(f, "/"), R"({"method":"post","headers":{}})"));
    ASSERT_TRUE(bare.ok) << bare.json;
    ASSERT_EQ(f.requests(Route::Web).size(), 1u);
    EXPECT_EQ(f.requests(Route::Web)[0].body, "");

    // Options without a method or headers do not decode.
    EXPECT_FALSE(h.invoke("fetch_custom", custom_args(web(f, "/"), R"({"headers":{}})")).ok);
    EXPECT_FALSE(h.invoke("fetch_custom", custom_args(web(f, "/"), R"({"method":"GET"})")).ok);
}

TEST(FetchCommandsTest, RedirectsAreFollowedUpToTenAndOnlyOverHttp) {
    fake::FakeServices f;
    test::CommandHarness h;
    const std::string ical = R"({"url":")" + web(f, "/start") + R"("})";

    // Scripted replies are served in order: the redirect answers /start and the text answers
    // /moved.
    f.script(Route::Web, fake::reply::redirect(302, web(f, "/moved")));
    f.script(Route::Web, fake::reply::text("BEGIN:VCALENDAR"));
    auto moved = h.invoke("fetch_ical_feed", ical);
    ASSERT_TRUE(moved.ok) << moved.json;
    EXPECT_EQ(moved.json, R"("BEGIN:VCALENDAR")");
    ASSERT_EQ(f.requests(Route::Web).size(), 2u);
    EXPECT_EQ(f.requests(Route::Web)[1].path, "/moved");

    // Ten redirects are followed, the eleventh is not.
    for (int hops : {10, 11}) {
        // The reset also discards replies left unused. With 10 hops the client makes 11 requests
        // and the last one gets "end"; with 11 hops the eleventh request is answered by one more
        // redirect, the fetch stops there, and "end" is never served.
        f.reset();
        for (int i = 0; i < hops; ++i)
            f.script(Route::Web, fake::reply::redirect(307, web(f, "/hop" + std::to_string(i))));
        f.script(Route::Web, fake::reply::text("end"));
        auto a = h.invoke("fetch_custom", custom_args(web(f, "/start"), R"({"method":"GET","headers":{}})"));
        if (hops == 10) {
            ASSERT_TRUE(a.ok) << a.json;
            EXPECT_EQ(a.json, R"({"status":200,"text":"end"})");
        } else {
            EXPECT_FALSE(a.ok);
            EXPECT_EQ(a.error_text(), "Internal error: Maximum (10) redirects followed");
        }
    }

    // Neither the address nor a redirect may leave http and https.
    f.reset();
    // The first request is plain HTTP and succeeds, so the error can only come from the scheme of
    // the redirect's target.
    for (const std::string location : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
        f.script(Route::Web, fake::reply::redirect(302, location));
        auto a = h.invoke("fetch_url_with_auth", ical);
        EXPECT_FALSE(a.ok) << location;
        EXPECT_EQ(a.error_text(), "Internal error: Unsupported protocol") << location;
    }
    // Here the address itself has the wrong scheme. The upper-case "FILE" shows that the check
    // does not depend on letter case.
    for (const std::string url : {"file:///etc/passwd", "FILE:///etc/hostname", "dict://127.0.0.1:1/x"}) {
        auto simple = h.invoke("fetch_url_with_auth", R"({"url":")" + url + R"("})");
        EXPECT_EQ(simple.error_text(), "Internal error: Unsupported protocol") << url;
        auto custom = h.invoke("fetch_custom", custom_args(url, R"({"method":"GET","headers":{}})"));
        EXPECT_EQ(custom.error_text(), "Internal error: Unsupported protocol") << url;
    }
}

TEST(FetchCommandsTest, CredentialsFollowRedirectsOnlyWithinTheirOrigin) {
    fake::FakeServices f;
    test::CommandHarness h;
    // The first target stays on the same host and port; the second differs only in its host name,
    // which is enough to make it a foreign origin.
    for (const auto& [target, keeps] :
         {std::pair{web(f, "/same"), true}, std::pair{other_origin(web(f, "/other")), false}}) {
        f.reset();
        f.script(Route::Web, fake::reply::redirect(302, target));
        auto a = h.invoke("fetch_url_with_auth", R"({"url":")" + web(f, "/start") + R"(","token":"tok-secret"})");
        ASSERT_TRUE(a.ok) << a.json;
        // This redirect is queued only after the first fetch has ended. Queued earlier, it would
        // have answered that fetch's second request.
        f.script(Route::Web, fake::reply::redirect(302, target));
        auto c = h.invoke("fetch_custom",
                          custom_args(web(f, "/start"), R"({"method":"GET","headers":{"authorization":"Basic aGk6dGhlcmU=",)"
                                                        R"("Cookie":"sid=cookie-secret","X-Api-Key":"api-secret","X-Plain":"plain"}})"));
        ASSERT_TRUE(c.ok) << c.json;
        auto sent = f.requests(Route::Web);
        // Two fetches with one redirect each give four requests: 0 and 1 belong to the simple
        // fetch, 2 and 3 to the custom one, the odd ones being those after the redirect.
        ASSERT_EQ(sent.size(), 4u) << target;
        EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-secret");
        EXPECT_EQ(sent[1].carries("tok-secret"), keeps) << target;
        EXPECT_EQ(sent[2].header("cookie"), "sid=cookie-secret");
        EXPECT_EQ(sent[3].carries("aGk6dGhlcmU="), keeps) << target;
        EXPECT_EQ(sent[3].carries("cookie-secret"), keeps) << target;
        EXPECT_EQ(sent[2].header("x-api-key"), "api-secret");
        EXPECT_EQ(sent[3].carries("api-secret"), keeps) << target;
        // An ordinary header goes along to either target; only Authorization, Cookie and X-Api-Key
        // are held back from a foreign origin.
        EXPECT_EQ(sent[3].header("x-plain"), "plain");
    }
}

TEST(FetchCommandsTest, BodiesAboveTheCapFail) {
    fake::FakeServices f;
    test::CommandHarness h;
    // The first body is exactly as large as allowed and the second one byte larger, so the pair
    // pins down the limit itself.
    f.script(Route::Web, fake::reply::text(std::string(fetch::kMaxBodyBytes, 'x')));
    f.script(Route::Web, fake::reply::text(std::string(fetch::kMaxBodyBytes + 1, 'x')));
    auto fits = h.invoke("fetch_ical_feed", R"({"url":")" + web(f, "/") + R"("})");
    ASSERT_TRUE(fits.ok);
    // The two extra characters are the quotes of the JSON string; an "x" needs no escaping, so
    // nothing else is added.
    EXPECT_EQ(fits.json.size(), fetch::kMaxBodyBytes + 2);
    auto over = h.invoke("fetch_custom", custom_args(web(f, "/"), R"({"method":"GET","headers":{}})"));
    EXPECT_FALSE(over.ok);
    // The limit in the message is 32 times 1024 times 1024 bytes.
    EXPECT_EQ(over.error_text(), "Internal error: the response body is larger than 33554432 bytes");
}

TEST(FetchCommandsTest, RefusesHeaderInjectionBeforeSendingAnything) {
    fake::FakeServices f;
    test::CommandHarness h;
    const std::string url = web(f, "/");
    const std::pair<std::string, std::string> cases[] = {
        {"fetch_custom", custom_args(url, R"({"method":"GET","headers":{"X-A":"v\r\nX-Injected: 1"}})")},
        {"fetch_custom", custom_args(url, R"({"method":"GET","headers":{"X-A":"v\nmore"}})")},
        {"fetch_custom", custom_args(url, R"({"method":"GET","headers":{"X-A":"v\u0000tail"}})")},
        {"fetch_custom", custom_args(url, R"({"method":"GET","headers":{"X-A\r\nX-Injected":"v"}})")},
        {"fetch_custom", custom_args(url, R"({"method":"GET","headers":{"Bad Name":"v"}})")},
        {"fetch_custom", custom_args(url, R"({"method":"GET","headers":{"":"v"}})")},
        {"fetch_url_with_auth", R"({"url":")" + url + R"(","token":"tok\r\nX-Injected: 1"})"},
        {"fetch_url_with_auth", R"({"url":")" + url + R"(","token":"tok\u0000"})"},
    };
    for (const auto& [command, args] : cases) {
        auto a = h.invoke(command, args);
        EXPECT_FALSE(a.ok) << args;
        EXPECT_TRUE(a.error_text().starts_with("Internal error: invalid value in header ")) << a.error_text();
        EXPECT_EQ(a.error_text().find("tok"), std::string::npos);  // the token is never echoed
    }
    // Counts requests on all routes, so it shows that each refusal came before anything was sent.
    EXPECT_TRUE(f.requests().empty());
}

TEST(FetchCommandsTest, FailuresNeverNameTheAddress) {
    test::CommandHarness h;
    // Nobody listens on port 1: the connection is refused.
    const std::string url = "http://127.0.0.1:1/calendar/private-feed-key/basic.ics";
    for (const std::string command : {"fetch_ical_feed", "fetch_url_with_auth"}) {
        auto a = h.invoke(command, R"({"url":")" + url + R"("})");
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.error_text(), "Internal error: Couldn't connect to server") << command;
    }
    auto custom = h.invoke("fetch_custom", custom_args(url, R"({"method":"GET","headers":{}})"));
    EXPECT_EQ(custom.error_text(), "Internal error: Couldn't connect to server");
    // The bracket is never closed, so the address cannot be parsed. The wording of the error is
    // left open here; what matters is that no part of the address appears in it.
    auto bad = h.invoke("fetch_ical_feed", R"({"url":"http://[private-feed-key/"})");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.error_text().find("private-feed-key"), std::string::npos) << bad.error_text();
}

TEST(FetchCommandsTest, SimpleFetchesTimeOutAfterTenSecondsWhileCustomOnesWait) {
    fake::FakeServices f;
    test::CommandHarness h;
    f.always(Route::Web, fake::reply::hang());
    // The custom fetch needs its own thread because it blocks for as long as the server stays
    // silent. It uses f and h by reference, so it has to end before they do.
    auto custom = std::async(std::launch::async, [&] {
        return h.invoke("fetch_custom", custom_args(web(f, "/custom"), R"({"method":"GET","headers":{}})"));
    });
    // Going on only after the server has seen the custom request guarantees that it has been
    // waiting longer than the simple fetch started next.
    ASSERT_TRUE(f.wait_for(Route::Web, 1, 5s));
    const auto started = std::chrono::steady_clock::now();
    auto ical = h.invoke("fetch_ical_feed", R"({"url":")" + web(f, "/feed") + R"("})");
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(ical.ok);
    EXPECT_EQ(ical.error_text(), "Internal error: Timeout was reached");
    // The limit is ten seconds. The lower bound leaves half a second for timer differences, and
    // the upper one allows for a slow machine while staying well under the custom limit.
    EXPECT_GE(waited, 9500ms);
    EXPECT_LT(waited, 30s);
    // The custom fetch, started earlier, still waits (its limit is 120 s, fetch::kCustomTimeout).
    EXPECT_EQ(custom.wait_for(0s), std::future_status::timeout);
    // Stopping the server breaks the hanging connection, so get() returns soon instead of sitting
    // out the rest of the 120 seconds.
    f.stop();
    auto ended = custom.get();
    EXPECT_FALSE(ended.ok);
}

}  // namespace
}  // namespace lumora
