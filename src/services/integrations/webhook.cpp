/*
 * Decides whether an address lies under a configured prefix, first by comparing the two as text
 * and then part by part as libcurl splits them. Both public webhook functions send prefix and
 * address through parse_url, so they compare pieces normalized in the same way. Input that cannot
 * be read ends in a refusal or an empty result, not in an error, and nothing is kept between
 * calls.
 */
#include "services/integrations/webhook.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace lumora::integrations {
namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Copies the part and hands libcurl's buffer back, so callers own plain strings. A part that the
// address lacks comes back as an error code and so as nullopt.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned int flags = 0) {
    char* out = nullptr;
    if (curl_url_get(u, which, &out, flags) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Read as unsigned, UTF-8 bytes from 0x80 up pass; as signed char they would be negative and count
// as control characters.
bool has_blank_or_control(std::string_view s) {
    for (unsigned char c : s)
        if (c <= 0x20 || c == 0x7F) return true;
    return false;
}

// Four decimal numbers 0-255 without leading zeros, the first 127.
bool is_loopback_ipv4(std::string_view host) {
    int parts = 0;
    std::size_t i = 0;
    int first = -1;
    while (i <= host.size()) {
        std::size_t j = i;
        int value = 0;
        while (j < host.size() && host[j] >= '0' && host[j] <= '9') {
            value = value * 10 + (host[j] - '0');
            // Tested after each digit, so value peaks at 2559 and a long run of digits cannot
            // overflow.
            if (value > 255) return false;
            ++j;
        }
        const std::size_t digits = j - i;
        // An empty number fails here, also the one after a trailing dot ("127.0."), which the loop
        // still reaches because it runs while i <= size.
        if (digits == 0 || (digits > 1 && host[i] == '0')) return false;
        if (first < 0) first = value;
        ++parts;
        if (j == host.size()) break;
        if (host[j] != '.' || parts == 4) return false;
        i = j + 1;
    }
    return parts == 4 && first == 127;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view url) {
    if (has_blank_or_control(url)) return std::nullopt;
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u) return std::nullopt;
    // libcurl needs a terminated string, which a view may not be. NUL was refused above, so
    // c_str() is not cut short.
    const std::string text(url);
    if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = part(u.get(), CURLUPART_SCHEME);
    auto host = part(u.get(), CURLUPART_HOST);
    auto port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto path = part(u.get(), CURLUPART_PATH);
    if (!scheme || !host || !port || !path) return std::nullopt;
    UrlParts parts{lower(*scheme), lower(*host), *port, *path, false};
    parts.has_userinfo = part(u.get(), CURLUPART_USER) || part(u.get(), CURLUPART_PASSWORD) ||
                         part(u.get(), CURLUPART_OPTIONS);
    return parts;
}

bool is_loopback_host(std::string_view host) {
    return host == "localhost" || host == "[::1]" || is_loopback_ipv4(host);
}

bool webhook_allowed(std::string_view url, std::string_view prefix) {
    if (prefix.empty() || prefix.back() != '/' || !url.starts_with(prefix)) return false;
    const auto want = parse_url(prefix);
    const auto got = parse_url(url);
    if (!want || !got || got->has_userinfo) return false;
    if (got->scheme != want->scheme || got->host != want->host || got->port != want->port) return false;
    if (!got->path.starts_with(want->path)) return false;
    return got->scheme == "https" || (got->scheme == "http" && is_loopback_host(got->host));
}

std::string webhook_secret_path(std::string_view url, std::string_view prefix) {
    const auto want = parse_url(prefix);
    const auto got = parse_url(url);
    if (!want || !got || got->path.size() <= want->path.size()) return {};
    return got->path;
}

}  // namespace lumora::integrations
