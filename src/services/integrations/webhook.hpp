// Which Slack webhook addresses a note may be posted to. The page sends the address, so it
// must lie under the configured webhook prefix ("https://hooks.slack.com/"), or a page could
// make the program post to any host:
//
// - no white space or control character, and it starts with the prefix's text;
// - libcurl's URL parser reads it, without user name, password or options, with the prefix's
//   scheme, host (letter case ignored) and port (the scheme's default when none is written),
//   and a path (dot segments resolved, as libcurl sends it) that starts with the prefix's path;
// - its scheme is https, or http when the host is loopback (127.0.0.0/8, ::1, localhost).
//
// Pure functions of their input (the fuzz target checks them as properties).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumora::integrations {

struct UrlParts {
    std::string scheme;  // lower case
    std::string host;    // lower case; an IPv6 address in brackets
    std::string port;    // the scheme's default when none is written
    std::string path;
    bool has_userinfo = false;  // user, password or login options
};

// The parts as libcurl reads them, or nothing when it does not.
std::optional<UrlParts> parse_url(std::string_view url);

bool is_loopback_host(std::string_view host);

// Whether `url` (already trimmed) lies under `prefix` (which ends in "/"), as above.
bool webhook_allowed(std::string_view url, std::string_view prefix);

// The part of an allowed address that is its secret: its path past the prefix's, empty when
// there is none.
std::string webhook_secret_path(std::string_view url, std::string_view prefix);

}  // namespace lumora::integrations
