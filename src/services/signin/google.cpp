/*
 * Runs both ends of a browser sign-in with Google. Starting registers a pending request and
 * returns an address that carries its state and challenge; the callback takes that request back by
 * its state, trades the code and the kept verifier for tokens, adds profile fields, and emits one
 * event beside the page it returns. The bridge path ends a request the same way, with tokens
 * obtained elsewhere. The state is spent before anything else is examined, so a request ends at
 * most once, even when the exchange then fails. The credential source and the loopback port are
 * shared by the whole process.
 */
#include "services/signin/google.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "core/endpoints.hpp"
#include "core/utf8.hpp"
#include "json/codec.hpp"
#include "json/writer.hpp"
#include "platform/http/client.hpp"
#include "platform/keyring/credential_store.hpp"

namespace lumora::signin {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
    "Safari/537.36";
constexpr auto kRequestTimeout = 30s;
constexpr std::size_t kMaxAnswerBytes = 1024 * 1024;
constexpr std::string_view kCalendarScope = "https://www.googleapis.com/auth/calendar.events";

// Text that is not valid UTF-8 is treated as unset, so credential() goes on to the store; an empty
// value is returned as it is and ends the lookup there.
std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !utf8::is_valid(v)) return std::nullopt;
    return std::string(v);
}

std::string credential(const char* variable, std::string_view account) {
    if (auto v = env_text(variable)) return *v;
    auto stored = keyring::store()->get(account);
    // A failed store read becomes an empty string, so callers can't tell it from a value that was
    // never configured; for the client id, start_authorization then reports that none exists.
    return stored.ok() ? *stored : std::string();
}

// RFC 3986 unreserved characters kept, everything else %XX.
std::string uri_encode(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Reading bytes as unsigned keeps those above 0x7F positive, so `c >> 4` stays inside the
    // 16-digit table: "é" (C3 A9) becomes %C3%A9. A space becomes %20 here, not the "+" of
    // form_encode.
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Both kinds of quote are escaped, so the result fits inside an attribute as well as between tags.
// Each input character is handled once, so the "&" of an inserted entity is not escaped again:
// "a<b" gives "a&lt;b".
std::string html_escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// A non-object answer, a missing key and a value of another type all give an empty string, which
// lets handle_callback test for a token with empty() alone.
std::string string_or_empty(const json::Value& v, std::string_view key) {
    if (!v.is_object()) return {};
    auto it = v.find(std::string(key));
    return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

constexpr std::string_view kCardHead = R"(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>{title}</title>
<style>
body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center; background: #0A0A0A; color: #fff; font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif; }
.card { background: #141414; border: 1px solid rgba(255,255,255,0.1); border-radius: 20px; padding: 40px; max-width: 420px; text-align: center; }
.card.ok { border-radius: 24px; box-shadow: 0 20px 60px rgba(0,0,0,0.5); }
h1.fail { color: #FF5E5E; font-size: 22px; }
p.fail { color: #888; }
.badge { width: 56px; height: 56px; border-radius: 50%; background: rgba(186,255,41,0.12); display: flex; align-items: center; justify-content: center; margin: 0 auto 16px; }
.pill { display: inline-block; margin-top: 16px; padding: 6px 14px; border-radius: 999px; background: rgba(255,255,255,0.06); font-size: 12px; color: #aaa; }
</style>
</head>
<body>
)";

std::string card_page(std::string_view title, std::string_view body) {
    std::string head(kCardHead);
    // 7 is the length of "{title}". The placeholder has to stay in kCardHead: without it find()
    // gives npos and replace() throws. Title and body go in unescaped, so text from outside must
    // pass through html_escape first, as in incomplete_page.
    head.replace(head.find("{title}"), 7, title);
    return head + std::string(body) + "</body>\n</html>\n";
}

}  // namespace

namespace {

std::mutex g_source_mu;
CredentialSource g_source;

}  // namespace

void set_credential_source(CredentialSource source) {
    std::lock_guard lock(g_source_mu);
    g_source = std::move(source);
}

ClientCredentials client_credentials() {
    // The source is copied under the lock and called after its release, so a slow lookup doesn't
    // hold up other threads, and a source that itself calls set_credential_source doesn't
    // deadlock.
    CredentialSource source;
    {
        std::lock_guard lock(g_source_mu);
        source = g_source;
    }
    if (source) return source();
    return {credential("VITE_GOOGLE_CLIENT_ID", "google_client_id"),
            credential("VITE_GOOGLE_CLIENT_SECRET", "google_client_secret")};
}

std::optional<Purpose> purpose_from_name(std::string_view name) {
    if (name == "signin") return Purpose::SignIn;
    if (name == "calendar") return Purpose::Calendar;
    return std::nullopt;
}

namespace {
std::atomic<std::uint16_t> g_loopback_port{1422};
}

void set_loopback_port(std::uint16_t port) { g_loopback_port.store(port); }
std::uint16_t loopback_port() { return g_loopback_port.load(); }

std::string loopback_redirect_uri(std::uint16_t port) {
    return "http://localhost:" + std::to_string(port) + "/auth/callback";
}

std::string authorization_url(const PendingSignIn& request, std::string_view client_id,
                              std::string_view redirect_uri) {
    const char* base_env = std::getenv("LUMORA_GOOGLE_AUTH_BASE_URL");
    // An empty variable counts as unset here, unlike those of the client id and secret. The loop
    // below drops trailing slashes so that the path, which begins with one, is joined by a single
    // slash.
    std::string base = base_env && *base_env ? base_env : "https://accounts.google.com";
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string scope = "openid email profile";
    if (request.purpose == Purpose::Calendar) scope += " " + std::string(kCalendarScope);
    // The scopes form one space-separated value and are encoded together: "openid email profile"
    // goes out as openid%20email%20profile.
    std::string url = base + "/o/oauth2/v2/auth?client_id=" + uri_encode(client_id) +
                      "&redirect_uri=" + uri_encode(redirect_uri) + "&response_type=code&scope=" + uri_encode(scope) +
                      "&prompt=select_account";
    if (request.purpose == Purpose::Calendar) url += "&access_type=offline";
    // Just the challenge leaves the program at this stage; the verifier stays in the pending
    // request until the token exchange, where it proves that both steps come from the same client.
    url += "&state=" + uri_encode(request.state) + "&code_challenge=" + uri_encode(request.challenge) +
           "&code_challenge_method=S256";
    return url;
}

AppResult<std::string> start_authorization(std::string_view purpose, std::uint16_t http_port) {
    const auto which = purpose_from_name(purpose);
    if (!which) return Err{AppError::internal("Unknown sign-in purpose: " + std::string(purpose))};
    const ClientCredentials creds = client_credentials();
    if (creds.id.empty()) return Err{AppError::internal("Google sign-in is not configured: no client id")};
    // Registered only once the purpose and the client id have passed, because each start() takes a
    // slot and can push out the oldest request still waiting.
    const PendingSignIn request = pending_sign_ins().start(*which);
    return authorization_url(request, creds.id, loopback_redirect_uri(http_port));
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    auto encode = [](std::string& out, std::string_view s) {
        for (unsigned char c : s) {
            // The kept set differs from uri_encode: "*" stays and "~" is escaped, so "a b~"
            // becomes "a+b%7E".
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
                c == '.' || c == '_') {
                out += static_cast<char>(c);
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
        }
    };
    std::string out;
    for (const auto& [k, v] : pairs) {
        // Each finished pair leaves at least "=" in `out`, so the separator is skipped for the
        // first pair alone: {a, 1} and {b, empty} give "a=1&b=".
        if (!out.empty()) out += '&';
        encode(out, k);
        out += '=';
        encode(out, v);
    }
    return out;
}

CallbackAnswer handle_callback(const CallbackQuery& query, std::string_view host, const CallbackDeps& deps) {
    // take() removes the request whatever happens later, so reloading the callback address gets
    // 403 and a failed exchange means starting over from the program.
    const auto pending = query.state ? pending_sign_ins().take(*query.state) : std::nullopt;
    if (!pending) return {403, refused_page()};

    // An error wins over a code when the query has both. The event carries the text as a JSON
    // string, while the page escapes it for HTML.
    if (query.error) {
        deps.events.emit("oauth_error", json::quote(*query.error));
        return {200, cancelled_page(*query.error)};
    }
    if (!query.code) {
        deps.events.emit("oauth_error", json::quote("No authorization code received"));
        return {200, invalid_request_page()};
    }
    // Failures of the exchange still answer 200, since the page is meant for a person to read; the
    // program learns the outcome from the event.
    auto fail = [&](std::string_view text, std::string page) {
        deps.events.emit("oauth_error", json::quote(text));
        return CallbackAnswer{200, std::move(page)};
    };

    // Read after the state, error and code checks, so a refused or cancelled callback costs no
    // credential lookup, which may block.
    const ClientCredentials creds = deps.credentials();
    // OAuth requires this to equal the redirect URI of the authorization request exactly.
    // start_authorization built that one from "localhost" and the port, so `host` has to read like
    // "localhost:1422" for the exchange to succeed.
    const std::string redirect_uri = "http://" + std::string(host) + "/auth/callback";
    std::vector<std::pair<std::string, std::string>> form = {
        {"client_id", creds.id},
        {"code", *query.code},
        {"grant_type", "authorization_code"},
        {"redirect_uri", redirect_uri},
    };
    if (!creds.secret.empty()) form.emplace_back("client_secret", creds.secret);
    // Google hashes this and compares it with the challenge sent earlier; a verifier from another
    // request would make the exchange fail.
    form.emplace_back("code_verifier", pending->verifier);

    // The same limits serve the token and the userinfo request, which run one after the other, so
    // a callback can wait on the network for about a minute.
    http::Options options;
    options.timeout = kRequestTimeout;
    options.max_body_bytes = kMaxAnswerBytes;
    options.user_agent = std::string(kUserAgent);

    http::Request token_request;
    token_request.method = "POST";
    token_request.url = endpoints::base_url(endpoints::Service::GoogleToken) + "/token";
    token_request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    token_request.body = form_encode(form);
    auto token_response = deps.client.perform(token_request, options);
    // The response's HTTP status is not looked at; what decides success is whether the parsed body
    // holds a token.
    if (!token_response) return fail("Failed to contact Google token endpoint", failed_page());

    auto parsed = json::parse(token_response->body);
    if (!parsed.ok()) return fail("Failed to parse Google token response", failed_page());
    const json::Value& tokens = *parsed;
    const std::string id_token = string_or_empty(tokens, "id_token");
    const std::string access_token = string_or_empty(tokens, "access_token");

    // Either token alone is enough to go on.
    if (id_token.empty() && access_token.empty()) {
        std::string failure = "Unknown OAuth error";
        if (tokens.is_object()) {
            auto it = tokens.find("error_description");
            // The description is preferred as the more readable text, so {"error":
            // "invalid_grant"} by itself shows "invalid_grant". "error" is consulted only when the
            // description is absent, not when it is present with another type; the default text
            // then stays.
            if (it == tokens.end()) it = tokens.find("error");
            if (it != tokens.end() && it->is_string()) failure = it->get<std::string>();
        }
        deps.log("Google token error response: " + json::to_compact(tokens));
        return fail(failure, incomplete_page(failure));
    }

    json::Value result = json::Value::object();
    // Both token keys are written even if one is empty, so listeners find the same two keys after
    // each successful exchange.
    result["access_token"] = access_token;
    result["id_token"] = id_token;
    if (!access_token.empty()) {
        http::Request userinfo;
        userinfo.url = endpoints::base_url(endpoints::Service::GoogleUserinfo) + "/oauth2/v3/userinfo";
        userinfo.bearer = access_token;
        // The profile is optional: a failed request, an unreadable answer or a missing field
        // leaves keys out of `result`, and the sign-in still succeeds.
        if (auto answer = deps.client.perform(userinfo, options)) {
            if (auto profile = json::parse(answer->body); profile.ok() && profile->is_object()) {
                for (const char* key : {"email", "name", "picture", "sub"}) {
                    auto it = profile->find(key);
                    if (it != profile->end() && it->is_string()) result[key] = *it;
                }
            }
        }
    }
    // Encoded twice on purpose: the object becomes JSON text, then that text becomes a JSON
    // string. A listener therefore receives a string and has to parse it to reach the fields.
    deps.events.emit("oauth_id_token", json::quote(json::to_compact(result)));
    return {200, successful_page()};
}

bool accept_bridge_token(std::string_view state, const json::Value& body, EventSink& events,
                         const std::function<void(std::string_view)>& log) {
    // This spends the state, so posting it again returns false, as does posting one that
    // handle_callback has already taken.
    if (!pending_sign_ins().take(state)) return false;
    log("Received auth token from external bridge/source");
    events.emit("oauth_id_token", json::quote(json::to_compact(body)));
    return true;
}

std::string cancelled_page(std::string_view error) {
    return R"(<!DOCTYPE html>
<html>
<head><meta charset="utf-8"></head>
<body style="margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;background:#0d0d0d;color:#fff;font-family:-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif;">
<div style="background:rgba(255, 255, 255, 0.05);border:1px solid rgba(255,255,255,0.1);border-radius:12px;padding:32px;text-align:center;max-width:420px;">
<h1 style="color:#FF5E5E;font-size:22px;">Authentication Cancelled</h1>
<p style="color:#888;">Error: )" +
           html_escape(error) + R"(</p>
<p style="color:#888;">You can close this tab and return to the application.</p>
</div>
<script>setTimeout(function () { window.close(); }, 2500);</script>
</body>
</html>
)";
}

std::string invalid_request_page() {
    return "<html><body><h1>Invalid Request</h1><p>No authorization code received. You can close this "
           "tab.</p></body></html>";
}

std::string failed_page() {
    return card_page("LUMORA - Error", R"(<div class="card">
<h1 class="fail">Authentication Failed</h1>
<p class="fail">Could not verify tokens with Google. Please check your connection and try again.</p>
</div>
)");
}

// `failure` can be text from Google's answer, so it is escaped before it joins the markup.
std::string incomplete_page(std::string_view failure) {
    return card_page("LUMORA - Sign In Error", R"(<div class="card">
<h1 class="fail">Sign-in Incomplete</h1>
<p class="fail">)" + html_escape(failure) + R"(</p>
<p class="fail">You can close this tab and try again in LUMORA.</p>
</div>
)");
}

// Browsers may ignore window.close() in a tab that no script opened, so the text also tells the
// user that the window can be closed by hand.
std::string successful_page() {
    return card_page("LUMORA - Authenticated", R"(<div class="card ok">
<div class="badge"><svg width="28" height="28" viewBox="0 0 24 24" fill="none" stroke="#BAFF29" stroke-width="3" stroke-linecap="round" stroke-linejoin="round"><polyline points="20 6 9 17 4 12"></polyline></svg></div>
<h1>Authentication Successful</h1>
<p>You're signed in! You can safely close this browser window and return to <strong>LUMORA</strong>.</p>
<span class="pill">Closing automatically...</span>
</div>
<script>setTimeout(function () { window.close(); }, 2000);</script>
)");
}

// One text covers the missing, unknown, used and expired cases, because handle_callback sees the
// same empty optional for each.
std::string refused_page() {
    return "<html><body><h1>Invalid Request</h1><p>This sign-in was not started by LUMORA, was already used or "
           "has expired. Start it again from LUMORA.</p></body></html>";
}

}  // namespace lumora::signin
