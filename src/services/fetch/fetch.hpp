// Web requests the front end makes through the program: a page of text with an optional bearer
// token (fetch_url_with_auth), a calendar feed (fetch_ical_feed) and a request of any method,
// headers and body (fetch_custom). All go through the program's HTTP client (platform/http):
//
// - http and https only, also after a redirect; at most 10 redirects; a response body of at
//   most 32 MiB (kMaxBodyBytes); every status is an answer (the body of a 404 too).
// - Credentials stay with their origin: the bearer token, and the credential headers of
//   fetch_custom (Authorization, Proxy-Authorization, Cookie and every name that speaks of a
//   key, token, secret, password, session or signature, such as X-Api-Key), are dropped when a
//   redirect leads to another scheme, host or port.
// - A header name that is not a token, or a value or token holding CR, LF or NUL, is refused
//   before anything is sent.
// - Failures are Internal with a text that names no part of the request (no address, header
//   value or token; calendar addresses are secrets): libcurl's name of the failure ("Couldn't
//   connect to server", "Timeout was reached", "Unsupported protocol"), "Maximum (10)
//   redirects followed", "the response body is larger than 33554432 bytes", "invalid value in
//   header NAME".
// - Bodies are read as UTF-8, invalid sequences replaced by U+FFFD.
//
// Each call blocks until the exchange ends: call it from the blocking pool.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "types/args/settings.hpp"
#include "types/records/search.hpp"

namespace lumora::fetch {

inline constexpr int kMaxRedirects = 10;
inline constexpr std::size_t kMaxBodyBytes = std::size_t{32} << 20;
inline constexpr const char* kUserAgent = "LUMORA-Desktop/1.0";
// fetch_custom's limits, those of the integrations: a connection within 10 s, the whole
// exchange within 120 s ("Timeout was reached").
inline constexpr std::chrono::seconds kCustomConnectTimeout{10};
inline constexpr std::chrono::seconds kCustomTimeout{120};

// GET with User-Agent "LUMORA-Desktop/1.0" and, for a non-empty token, "Authorization: Bearer
// {token}"; 10 seconds for the whole exchange, body included. Answers the body.
AppResult<std::string> fetch_text(const std::string& url, const std::optional<std::string>& bearer_token);

// The method upper-cased (Unicode case mapping): POST, PUT, DELETE and PATCH as they are, anything else (HEAD, OPTIONS,
// the empty text) is GET. Every header of `options` (in name order), the body when present
// (also on a GET). The limits above. Answers the status and the body.
AppResult<records::FetchResponse> fetch_custom(const std::string& url, const args::FetchOptions& options);

}  // namespace lumora::fetch
