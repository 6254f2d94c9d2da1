/*
 * Decides whether an HTTP request may use the local bridge, working on plain strings and on facts
 * that the caller has gathered. The two judges run the Host, Origin and credential checks in a
 * fixed order, and the first one that fails gives the verdict. The token is made here, handed to
 * the browser in a cookie and recognised again in later requests, but it is not kept here: the
 * caller passes it to each check. Views returned from a request target point into the caller's
 * text and live no longer than it does.
 */
#include "shell/bridge/access.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace lumora::bridge {
namespace {

// Folds A to Z by hand, so the result does not depend on the locale; other bytes must match
// exactly.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string make_token() {
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("no random bytes for the bridge token");
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // Regroups 8-bit bytes into 6-bit characters. Three bytes give four characters and leave
    // nothing over; the 32 bytes are ten such groups and two more bytes, whose 16 bits give two
    // characters with 4 bits left.
    std::uint32_t acc = 0;
    int bits = 0;
    for (unsigned char b : bytes) {
        // Bits already written stay in `acc` and in time shift out at the top, which is well
        // defined for an unsigned type; the mask with 63 hides them until then.
        acc = (acc << 8) | b;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(acc >> bits) & 63];
        }
    }
    // The last 4 bits are moved up by 2 to fill a character: 42 + 1 = 43 in total.
    if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 63];
    return out;
}

bool token_equals(std::string_view given, std::string_view token) {
    // An empty token matches nothing, so an unset secret cannot be met by an empty credential. The
    // lengths must agree before CRYPTO_memcmp, which reads token.size() bytes from both sides.
    if (token.empty() || given.size() != token.size()) return false;
    return CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

bool host_allowed(std::string_view host, std::uint16_t port) {
    const std::string suffix = ":" + std::to_string(port);
    // The colon is part of the comparison: with port 8080, "localhost:18080" ends in "18080", not
    // ":8080", and fails. A Host without a port fails as well, and `<=` refuses one with nothing
    // before the port.
    if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) return false;
    const std::string_view name = host.substr(0, host.size() - suffix.size());
    return name == "127.0.0.1" || iequals(name, "localhost") || name == "[::1]";
}

bool origin_allowed(std::string_view origin, std::uint16_t port) {
    constexpr std::string_view kScheme = "http://";
    if (origin.size() <= kScheme.size() || !iequals(origin.substr(0, kScheme.size()), kScheme)) return false;
    return host_allowed(origin.substr(kScheme.size()), port);
}

bool extension_origin_allowed(std::string_view origin, const std::vector<std::string>& allowed_ids) {
    std::string_view id;
    for (std::string_view scheme : {std::string_view("chrome-extension://"), std::string_view("moz-extension://")}) {
        // If neither scheme fits, `id` stays empty and is refused below.
        if (origin.size() > scheme.size() && iequals(origin.substr(0, scheme.size()), scheme)) {
            id = origin.substr(scheme.size());
            break;
        }
    }
    if (!id.empty() && id.back() == '/') id.remove_suffix(1);
    if (id.empty()) return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    if (allowed_ids.empty()) return true;
    for (const auto& allowed : allowed_ids)
        if (id == allowed) return true;
    return false;
}

std::vector<std::string> parse_extension_ids(std::string_view text) {
    std::vector<std::string> ids;
    while (!text.empty()) {
        const auto comma = text.find(',');
        // Without a comma, substr(0, npos) takes the rest. " a, ,b" gives "a" and "b".
        const std::string_view item = trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (!item.empty()) ids.emplace_back(item);
    }
    return ids;
}

bool cookie_holds_token(std::string_view header, std::string_view token) {
    bool found = false;
    while (!header.empty()) {
        const auto semi = header.find(';');
        const std::string_view pair = trim(header.substr(0, semi));
        header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
        const auto eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        if (trim(pair.substr(0, eq)) != kCookieName) continue;
        std::string_view value = trim(pair.substr(eq + 1));
        // One pair of surrounding quotes is dropped. The size test keeps a lone quote from
        // counting as both ends.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // Every pair is compared, so the time does not tell which one matched.
        if (token_equals(value, token)) found = true;
    }
    return found;
}

std::string session_cookie(std::string_view token) {
    // HttpOnly hides the cookie from page scripts and SameSite=Strict keeps it off cross-site
    // requests. Without Expires or Max-Age it ends with the browser's session.
    return std::string(kCookieName) + "=" + std::string(token) + "; HttpOnly; SameSite=Strict; Path=/";
}

std::string_view target_path(std::string_view target) { return target.substr(0, target.find_first_of("?#")); }

std::optional<std::string_view> query_param(std::string_view target, std::string_view name) {
    const auto q = target.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(q + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        const auto eq = pair.find('=');
        // The first match wins. "/f?a=1&key=xy" gives "xy" for "key"; "/f?key" gives an empty
        // value, which differs from the nullopt of an absent name.
        if (pair.substr(0, eq) == name) return eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    }
    return std::nullopt;
}

Verdict judge(const RequestFacts& r, std::uint16_t port, std::string_view token) {
    // A page whose foreign host name resolves to this machine still sends that name in Host, and
    // stops here.
    if (r.host_count != 1 || !host_allowed(r.host, port)) return Verdict::Forbidden;
    if (r.origin_count > 1) return Verdict::Forbidden;
    // Browsers send an Origin with a WebSocket handshake and do not apply the same-origin policy
    // to it, so this check has to be made here.
    if (r.websocket && r.origin_count == 0) return Verdict::Forbidden;
    if (r.origin_count == 1 && !origin_allowed(r.origin, port)) return Verdict::Forbidden;
    if (r.websocket && !cookie_holds_token(r.cookie, token)) return Verdict::Unauthorized;
    if (r.session_post && (!r.token_header || !token_equals(*r.token_header, token))) return Verdict::Unauthorized;
    return Verdict::Allow;
}

Verdict judge_file(const RequestFacts& r, std::uint16_t port, std::string_view token, std::string_view file_key,
                   std::string_view page_origin) {
    if (r.host_count != 1 || !host_allowed(r.host, port)) return Verdict::Forbidden;
    if (r.origin_count > 1) return Verdict::Forbidden;
    // The empty test matters: without it an empty Origin header would equal an unset page_origin.
    if (r.origin_count == 1 && !origin_allowed(r.origin, port) && (page_origin.empty() || r.origin != page_origin))
        return Verdict::Forbidden;
    // token_equals refuses an empty file_key, so without a configured key the cookie is the one
    // way in.
    const bool keyed = r.file_key && token_equals(*r.file_key, file_key);
    if (!keyed && !cookie_holds_token(r.cookie, token)) return Verdict::Unauthorized;
    return Verdict::Allow;
}

}  // namespace lumora::bridge
