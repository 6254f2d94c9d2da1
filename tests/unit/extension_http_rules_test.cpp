// The extension servers' request rules (Host/Origin, routes, query decoding, content type) and
// the sign-in pieces that need no network: PKCE, pending states, the authorization address and
// the token form.
#include <gtest/gtest.h>

#include <chrono>

#include "services/signin/google.hpp"
#include "services/signin/pending.hpp"
#include "shell/bridge/access.hpp"
#include "shell/extension/http_rules.hpp"

namespace lumora {
namespace {

using namespace extension_http;

TEST(ExtensionHttpRulesTest, HostAndOriginDecideBeforeAnythingElse) {
    const std::vector<std::string> any;
    const std::vector<std::string> listed = {"abcdefghijklmnop"};
    struct Case {
        int hosts;
        const char* host;
        int origins;
        const char* origin;
        const std::vector<std::string>* ids;
        bool allowed;
    };
    const Case cases[] = {
        {1, "127.0.0.1:1422", 0, "", &any, true},
        {1, "localhost:1422", 0, "", &any, true},
        {1, "LOCALHOST:1422", 0, "", &any, true},
        {1, "[::1]:1422", 0, "", &any, true},
        {1, "127.0.0.1:1421", 0, "", &any, false},  // another port
        {1, "evil.example:1422", 0, "", &any, false},
        {1, "127.0.0.1", 0, "", &any, false},
        {0, "", 0, "", &any, false},
        {2, "127.0.0.1:1422", 0, "", &any, false},
        {1, "127.0.0.1:1422", 1, "chrome-extension://abcdefghijklmnop", &any, true},
        {1, "127.0.0.1:1422", 1, "moz-extension://1b2c3d4e-aaaa-bbbb-cccc-0123456789ab/", &any, true},
        {1, "127.0.0.1:1422", 1, "Chrome-Extension://abcdefghijklmnop", &any, true},
        {1, "127.0.0.1:1422", 1, "https://example.com", &any, false},
        {1, "127.0.0.1:1422", 1, "http://127.0.0.1:1422", &any, false},  // a page served on the port
        {1, "127.0.0.1:1422", 1, "null", &any, false},
        {1, "127.0.0.1:1422", 1, "chrome-extension://", &any, false},
        {1, "127.0.0.1:1422", 1, "chrome-extension://abc.evil.com", &any, false},
        {1, "127.0.0.1:1422", 2, "chrome-extension://abcdefghijklmnop", &any, false},
        {1, "127.0.0.1:1422", 1, "chrome-extension://abcdefghijklmnop", &listed, true},
        {1, "127.0.0.1:1422", 1, "chrome-extension://ponmlkjihgfedcba", &listed, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(request_allowed(c.hosts, c.host, c.origins, c.origin, 1422, *c.ids), c.allowed)
            << c.host << " / " << c.origin;
    EXPECT_EQ(bridge::parse_extension_ids(" a, ,b ,"), (std::vector<std::string>{"a", "b"}));
}

TEST(ExtensionHttpRulesTest, RoutesAndMethods) {
    EXPECT_EQ(route_of("/health"), Route::Health);
    EXPECT_EQ(route_of("/upload"), Route::Upload);
    EXPECT_EQ(route_of("/auth/callback"), Route::AuthCallback);
    EXPECT_EQ(route_of("/auth/token"), Route::AuthToken);
    EXPECT_EQ(route_of("/health/"), Route::Unknown);
    EXPECT_EQ(route_of("/"), Route::Unknown);
    EXPECT_TRUE(method_allowed(Route::Health, "HEAD"));
    EXPECT_FALSE(method_allowed(Route::Upload, "GET"));
    EXPECT_FALSE(method_allowed(Route::AuthToken, "PUT"));
    EXPECT_EQ(allowed_methods(Route::AuthCallback), "GET,HEAD");
    EXPECT_EQ(allowed_methods(Route::Upload), "POST");
}

TEST(ExtensionHttpRulesTest, UploadQueryDecodesLikeAFormWithExactErrors) {
    const std::string prefix = "Failed to deserialize query string: ";
    struct Case {
        const char* query;
        const char* session;  // nullptr: an error
        const char* type;
        std::string error;
    };
    const Case cases[] = {
        {"sessionId=abc&type=transcript", "abc", "transcript", ""},
        {"type=audio&sessionId=abc&extra=1", "abc", "audio", ""},
        {"sessionId=a+b&type=x", "a b", "x", ""},
        {"sessionId=a%2Fb&type=x", "a/b", "x", ""},  // decoded; the upload then refuses it
        {"sessionId=a%zz%4&type=x", "a%zz%4", "x", ""},
        {"sessionId=%FF&type=x", "\xEF\xBF\xBD", "x", ""},
        {"sessionId&type=", "", "", ""},
        {"", nullptr, nullptr, prefix + "missing field `sessionId`"},
        {"type=x", nullptr, nullptr, prefix + "missing field `sessionId`"},
        {"sessionId=a", nullptr, nullptr, prefix + "missing field `type`"},
        {"sessionId=a&sessionId=b&type=x", nullptr, nullptr, prefix + "duplicate field `sessionId`"},
        {"type=x&sessionId=a&type=y&sessionId=b", nullptr, nullptr, prefix + "duplicate field `type`"},
        // The duplicate is found during the scan, before the missing key.
        {"type=x&type=y", nullptr, nullptr, prefix + "duplicate field `type`"},
    };
    for (const auto& c : cases) {
        auto q = decode_upload_query(c.query);
        if (c.session) {
            ASSERT_TRUE(q.ok()) << c.query << ": " << q.error();
            EXPECT_EQ(q->sessionId, c.session) << c.query;
            EXPECT_EQ(q->type, c.type) << c.query;
        } else {
            ASSERT_FALSE(q.ok()) << c.query;
            EXPECT_EQ(q.error(), c.error) << c.query;
        }
    }
    auto cb = decode_callback_query("code=4%2F0Ab&scope=email+openid&state=s");
    ASSERT_TRUE(cb.ok());
    EXPECT_EQ(cb->code, "4/0Ab");
    EXPECT_EQ(cb->state, "s");
    EXPECT_FALSE(cb->error);
    EXPECT_EQ(decode_callback_query("error=a&error=b").error(), prefix + "duplicate field `error`");
    EXPECT_EQ(decode_callback_query("code=a&code=b").error(), prefix + "duplicate field `code`");
}

TEST(ExtensionHttpRulesTest, JsonContentTypes) {
    for (const char* yes : {"application/json", "Application/JSON", "application/json; charset=utf-8",
                            "application/ld+json", " application/vnd.api+json ;x=y"})
        EXPECT_TRUE(is_json_content_type(yes)) << yes;
    for (const char* no : {"", "text/plain", "text/json", "application/jsonx", "application/+json",
                           "application/x/y+json", "application/json-patch"})
        EXPECT_FALSE(is_json_content_type(no)) << no;
}

TEST(SignInTest, PkceChallengeIsTheRfcExample) {
    // RFC 7636, appendix B.
    EXPECT_EQ(signin::s256_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

std::chrono::steady_clock::time_point g_now = std::chrono::steady_clock::now();
std::chrono::steady_clock::time_point test_clock() { return g_now; }

TEST(SignInTest, StatesAreSingleUseAndExpire) {
    signin::PendingSignIns pending;
    pending.set_clock_for_tests(&test_clock);
    const auto a = pending.start(signin::Purpose::SignIn);
    const auto b = pending.start(signin::Purpose::Calendar);
    EXPECT_EQ(a.state.size(), 43u);
    EXPECT_EQ(a.verifier.size(), 43u);
    EXPECT_NE(a.state, b.state);
    EXPECT_EQ(a.challenge, signin::s256_challenge(a.verifier));

    EXPECT_FALSE(pending.take(""));
    EXPECT_FALSE(pending.take(a.state.substr(1)));
    auto got = pending.take(b.state);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->purpose, signin::Purpose::Calendar);
    EXPECT_EQ(got->verifier, b.verifier);
    EXPECT_FALSE(pending.take(b.state));  // once only

    g_now += signin::kStateLifetime;
    EXPECT_FALSE(pending.take(a.state));  // expired
    EXPECT_EQ(pending.size(), 0u);

    for (std::size_t i = 0; i < signin::kMaxPending + 3; ++i) pending.start(signin::Purpose::SignIn);
    EXPECT_EQ(pending.size(), signin::kMaxPending);
}

TEST(SignInTest, AuthorizationAddressCarriesStateAndChallenge) {
    signin::PendingSignIn r;
    r.purpose = signin::Purpose::SignIn;
    r.state = "st-1";
    r.challenge = "ch_2";
    const std::string base = "https://accounts.google.com/o/oauth2/v2/auth?";
    EXPECT_EQ(signin::authorization_url(r, "id 1.apps", signin::loopback_redirect_uri(1422)),
              base +
                  "client_id=id%201.apps&redirect_uri=http%3A%2F%2Flocalhost%3A1422%2Fauth%2Fcallback"
                  "&response_type=code&scope=openid%20email%20profile&prompt=select_account&state=st-1"
                  "&code_challenge=ch_2&code_challenge_method=S256");
    r.purpose = signin::Purpose::Calendar;
    const std::string calendar = signin::authorization_url(r, "id", "http://localhost:9/auth/callback");
    EXPECT_NE(calendar.find("scope=openid%20email%20profile%20https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar."
                            "events&prompt=select_account&access_type=offline&state=st-1"),
              std::string::npos)
        << calendar;
}

TEST(SignInTest, TokenFormIsEncodedAsBrowsersDo) {
    EXPECT_EQ(signin::form_encode({{"a b", "x~y*z-._"}, {"redirect_uri", "http://127.0.0.1:1422/auth/callback"},
                                   {"u", "\xC3\xA9&="}}),
              "a+b=x%7Ey*z-._&redirect_uri=http%3A%2F%2F127.0.0.1%3A1422%2Fauth%2Fcallback&u=%C3%A9%26%3D");
}

TEST(SignInTest, PagesEscapeInsertedText) {
    const std::string page = signin::cancelled_page("<b>\"x\" & 'y'</b>");
    EXPECT_NE(page.find("Error: &lt;b&gt;&quot;x&quot; &amp; &#39;y&#39;&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(page.find("2500"), std::string::npos);
    EXPECT_NE(signin::incomplete_page("<i>").find("&lt;i&gt;"), std::string::npos);
    EXPECT_EQ(signin::invalid_request_page(),
              "<html><body><h1>Invalid Request</h1><p>No authorization code received. You can close this "
              "tab.</p></body></html>");
    EXPECT_NE(signin::successful_page().find("<title>LUMORA - Authenticated</title>"), std::string::npos);
}

}  // namespace
}  // namespace lumora
