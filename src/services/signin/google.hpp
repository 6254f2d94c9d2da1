// Google sign-in through the system browser (OAuth 2.0 for native apps, RFC 8252, with PKCE,
// RFC 7636): the authorization address the pages open, and the end of the flow on the HTTP
// server's GET /auth/callback (shell/extension/http_server.hpp), which exchanges the code for
// tokens, reads the user's profile and tells the pages through `oauth_id_token` or
// `oauth_error`.
//
// The client id and secret are read at run time: VITE_GOOGLE_CLIENT_ID / VITE_GOOGLE_CLIENT_SECRET
// when set (empty counts as set), otherwise the credential store (accounts "google_client_id",
// "google_client_secret"); no value is built in. The token and userinfo addresses are the
// GoogleToken and GoogleUserinfo endpoints (core/endpoints.hpp); the authorization address is
// LUMORA_GOOGLE_AUTH_BASE_URL or https://accounts.google.com, plus /o/oauth2/v2/auth.
//
// Diagnostics never carry the code, the verifier, a token or a response but the error
// response of a failed exchange ("Google token error response: {compact}"), which holds none.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "json/value.hpp"
#include "services/signin/pending.hpp"

namespace lumora::http {
class Client;
}

namespace lumora::signin {

struct ClientCredentials {
    std::string id;
    std::string secret;  // may be empty: the token form then has no client_secret
};
// Blocks on the credential store: call from the blocking pool. Read through the source in
// force (set_credential_source).
ClientCredentials client_credentials();

// Where client_credentials() reads: by default the environment, then the credential store (see
// above). Tests give theirs and never change the process's environment; null: the default.
using CredentialSource = std::function<ClientCredentials()>;
void set_credential_source(CredentialSource source);

// "signin" or "calendar".
std::optional<Purpose> purpose_from_name(std::string_view name);

// The port the HTTP server listens on (set once it bound; 1422 before that).
void set_loopback_port(std::uint16_t port);
std::uint16_t loopback_port();

// "http://localhost:{port}/auth/callback"
std::string loopback_redirect_uri(std::uint16_t port);

// The authorization address: client_id, redirect_uri, response_type "code", scope ("openid
// email profile", plus the calendar-events scope and access_type "offline" for Calendar),
// prompt "select_account", state, code_challenge, code_challenge_method "S256".
std::string authorization_url(const PendingSignIn& request, std::string_view client_id,
                              std::string_view redirect_uri);

// google_auth_url: starts a pending request and answers its address. Internal
// "Unknown sign-in purpose: {name}" for another purpose; Internal "Google sign-in is not
// configured: no client id" when neither the environment nor the credential store has one.
AppResult<std::string> start_authorization(std::string_view purpose, std::uint16_t http_port = loopback_port());

// application/x-www-form-urlencoded as browsers write it: A-Z a-z 0-9 * - . _ kept, space as
// "+", every other byte %XX (upper case).
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

// What the callback's query carried (decoded).
struct CallbackQuery {
    std::optional<std::string> code;
    std::optional<std::string> error;
    std::optional<std::string> state;
};

struct CallbackAnswer {
    int status = 200;
    std::string page;  // text/html; charset=utf-8
};

struct CallbackDeps {
    EventSink& events;
    http::Client& client;
    std::function<ClientCredentials()> credentials;
    std::function<void(std::string_view)> log;  // one line to standard error
};

// GET /auth/callback. A missing, unknown, used or expired `state` is refused with 403 and a
// plain page, and no event (so a page elsewhere cannot end or disturb a sign-in). Otherwise:
// `error` → `oauth_error` and the Cancelled page; no `code` → `oauth_error` "No authorization
// code received" and the Invalid Request page; else the token request (with the request's
// code_verifier; the redirect URI built from `host`, which the server has already checked)
// and the userinfo request, each with a 30 s limit, and one event and page as the exchange
// went. Blocks on the network: call from the blocking pool.
CallbackAnswer handle_callback(const CallbackQuery& query, std::string_view host, const CallbackDeps& deps);

// POST /auth/token with a pending `state` (taken here, so once): emits `oauth_id_token` with the
// compact JSON text of `body` (keys in byte order) as a JSON string. False, and nothing emitted, when
// the state is not pending.
bool accept_bridge_token(std::string_view state, const json::Value& body, EventSink& events,
                         const std::function<void(std::string_view)>& log);

// The pages.
std::string cancelled_page(std::string_view error);
std::string invalid_request_page();
std::string failed_page();
std::string incomplete_page(std::string_view failure);
std::string successful_page();
std::string refused_page();

}  // namespace lumora::signin
