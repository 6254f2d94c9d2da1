// The upload and sign-in server's request rules, free of any HTTP library so that tests can
// table them: the routes and their methods, the query decoding of "/upload" and
// "/auth/callback" with its exact errors, the JSON content type of "/auth/token" and the
// Host/Origin check that both extension servers make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace lumora::extension_http {

inline constexpr std::size_t kMaxBody = 2 * 1024 * 1024;

// Both servers: one Host header naming 127.0.0.1, localhost or [::1] with `port`; at most one
// Origin, and when there is one it must be an extension's (bridge::extension_origin_allowed).
bool request_allowed(int host_count, std::string_view host, int origin_count, std::string_view origin,
                     std::uint16_t port, const std::vector<std::string>& extension_ids);

enum class Route { Health, Upload, AuthCallback, AuthToken, Unknown };
Route route_of(std::string_view path);
// The Allow header of a known route: "GET,HEAD" or "POST".
std::string_view allowed_methods(Route route);
// Whether `method` is served on `route` (the GET routes also answer HEAD).
bool method_allowed(Route route, std::string_view method);

// The query as application/x-www-form-urlencoded, leniently: "+" is a space, %XX is decoded, a
// malformed escape stays as written, invalid UTF-8 becomes U+FFFD. Pairs in order; a pair
// without "=" has an empty value.
std::vector<std::pair<std::string, std::string>> decode_form(std::string_view query);

struct UploadQuery {
    std::string sessionId;
    std::string type;
};
// Errors are the whole 400 body: "Failed to deserialize query string: missing field
// `sessionId`" (then `type`), or "... duplicate field `sessionId`" for the first known key
// that repeats.
Result<UploadQuery, std::string> decode_upload_query(std::string_view query);

struct CallbackQuery {
    std::optional<std::string> code;
    std::optional<std::string> error;
    std::optional<std::string> state;
};
Result<CallbackQuery, std::string> decode_callback_query(std::string_view query);

// application/json or application/<x>+json, parameters allowed, compared case-insensitively.
bool is_json_content_type(std::string_view value);

inline constexpr std::string_view kUnsupportedType = "Expected request with `Content-Type: application/json`";
inline constexpr std::string_view kBodyTooLarge = "Failed to buffer the request body: length limit exceeded";

}  // namespace lumora::extension_http
