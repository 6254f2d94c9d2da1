// The bridge's request checks, free of any HTTP library so that tests can table them:
// the per-launch token, the Host and Origin rules, the cookie, and the fixed order in which
// a request is judged (so a request with several faults always gets the same answer).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/protocol.hpp"

namespace lumora::bridge {

// 32 random bytes (RAND_bytes), base64url without padding (43 characters).
std::string make_token();

// Equal length, then a constant-time comparison.
bool token_equals(std::string_view given, std::string_view token);

// Host must be 127.0.0.1:PORT, localhost:PORT or [::1]:PORT (host part in any letter case).
bool host_allowed(std::string_view host, std::uint16_t port);
// Origin must be "http://" and one of the hosts above with this port.
bool origin_allowed(std::string_view origin, std::uint16_t port);
// The browser extension's servers (127.0.0.1:1421 and :1422): an Origin must be an extension's,
// "chrome-extension://ID" or "moz-extension://ID" (scheme in any letter case, an optional
// trailing "/"), with a non-empty ID of letters, digits, "-" and "_"; when `allowed_ids` is
// not empty the ID must also be one of them (exact match). "null" and every web origin fail.
bool extension_origin_allowed(std::string_view origin, const std::vector<std::string>& allowed_ids);
// The allow-list from a comma-separated text (LUMORA_EXTENSION_IDS): blanks trimmed, empty
// entries dropped.
std::vector<std::string> parse_extension_ids(std::string_view text);

// Whether the Cookie header (a list of name=value pairs) holds lumora_session=<token>.
bool cookie_holds_token(std::string_view cookie_header, std::string_view token);
// "lumora_session=<token>; HttpOnly; SameSite=Strict; Path=/"
std::string session_cookie(std::string_view token);

// The value of one query parameter of a request target (not decoded), or nothing.
std::optional<std::string_view> query_param(std::string_view target, std::string_view name);
// The path part of a request target.
std::string_view target_path(std::string_view target);

enum class Verdict { Allow, Forbidden /*403*/, Unauthorized /*401*/ };

// What a request carries that the checks look at. A header that appears more than once
// counts as a fault of its kind.
struct RequestFacts {
    int host_count = 0;
    std::string_view host;
    int origin_count = 0;
    std::string_view origin;
    std::string_view cookie;  // all Cookie headers joined with "; "
    std::optional<std::string_view> token_header;
    bool websocket = false;                    // an upgrade request
    bool session_post = false;                 // POST /bridge/session
    std::optional<std::string_view> file_key;  // the file route's "key" query parameter
};

// Host, then Origin, then the credential (the cookie for the WebSocket, the token header
// for the session exchange); plain page requests need no credential.
Verdict judge(const RequestFacts& r, std::uint16_t port, std::string_view token);

// The file route (file_route.hpp): Host, then Origin (absent, the bridge's own, or
// `page_origin`, the desktop windows' origin, when not empty), then the credential: the
// query's key equal to `file_key`, or the session cookie.
Verdict judge_file(const RequestFacts& r, std::uint16_t port, std::string_view token, std::string_view file_key,
                   std::string_view page_origin);

}  // namespace lumora::bridge
