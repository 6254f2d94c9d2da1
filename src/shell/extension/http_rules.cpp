/*
 * Judges a request by its parts. The server first asks request_allowed, then finds the route and
 * checks the method against it, and only then decodes the query which that route needs. Both query
 * decoders go through read_fields, which splits with decode_form and picks out the keys it was
 * given. An error is the finished text that the server sends as the body.
 */
#include "shell/extension/http_rules.hpp"

#include <array>

#include "core/utf8.hpp"
#include "shell/bridge/access.hpp"

namespace lumora::extension_http {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Works on bytes and checks UTF-8 only at the end, because one character can span several escapes:
// "%C3%A9" gives two bytes that are valid only together. "a%2Fb+c" becomes "a/b c", while a
// cut-off "%4" is copied as it is.
std::string decode_component(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
                   hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return utf8::is_valid(out) ? out : utf8::lossy(out);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

constexpr std::string_view kQueryError = "Failed to deserialize query string: ";

// Reads the known keys in order: the first repeated one is the error.
template <std::size_t N>
Result<std::array<std::optional<std::string>, N>, std::string> read_fields(std::string_view query,
                                                                            const std::array<std::string_view, N>& keys) {
    std::array<std::optional<std::string>, N> values;
    // Keys outside the list are skipped, however often they occur. A repeat is found during the
    // scan and so comes before a missing field: "type=a&type=b" reports the duplicate `type`, not
    // the absent `sessionId`.
    for (auto& [k, v] : decode_form(query)) {
        for (std::size_t i = 0; i < N; ++i) {
            if (k != keys[i]) continue;
            if (values[i]) return Err{std::string(kQueryError) + "duplicate field `" + std::string(keys[i]) + "`"};
            values[i] = std::move(v);
        }
    }
    return values;
}

}  // namespace

bool request_allowed(int host_count, std::string_view host, int origin_count, std::string_view origin,
                     std::uint16_t port, const std::vector<std::string>& extension_ids) {
    // host carries a single value, so only the count can show that a second Host header was sent.
    if (host_count != 1 || !bridge::host_allowed(host, port)) return false;
    if (origin_count > 1) return false;
    if (origin_count == 1 && !bridge::extension_origin_allowed(origin, extension_ids)) return false;
    return true;
}

Route route_of(std::string_view path) {
    if (path == "/health") return Route::Health;
    if (path == "/upload") return Route::Upload;
    if (path == "/auth/callback") return Route::AuthCallback;
    if (path == "/auth/token") return Route::AuthToken;
    return Route::Unknown;
}

// Unknown would get "GET,HEAD" here, so the caller has to rule it out first.
std::string_view allowed_methods(Route route) {
    return route == Route::Upload || route == Route::AuthToken ? "POST" : "GET,HEAD";
}

bool method_allowed(Route route, std::string_view method) {
    switch (route) {
        case Route::Health:
        case Route::AuthCallback: return method == "GET" || method == "HEAD";
        case Route::Upload:
        case Route::AuthToken: return method == "POST";
        case Route::Unknown: return false;
    }
    return false;
}

std::vector<std::pair<std::string, std::string>> decode_form(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // Without the npos test, amp + 1 would wrap to 0 and the last pair would be read again
        // without end.
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        // Splits at the first "=", so "state=x=y" gives the value "x=y". Decoding comes after the
        // split, so an escaped "&" or "=" stays part of its value.
        pairs.emplace_back(decode_component(pair.substr(0, eq)),
                           eq == std::string_view::npos ? std::string() : decode_component(pair.substr(eq + 1)));
    }
    return pairs;
}

Result<UploadQuery, std::string> decode_upload_query(std::string_view query) {
    auto fields = read_fields<2>(query, {"sessionId", "type"});
    if (!fields.ok()) return Err{fields.error()};
    auto& [session, type] = *fields;
    // Only absence is an error: "sessionId=" passes with an empty value.
    if (!session) return Err{std::string(kQueryError) + "missing field `sessionId`"};
    if (!type) return Err{std::string(kQueryError) + "missing field `type`"};
    return UploadQuery{std::move(*session), std::move(*type)};
}

Result<CallbackQuery, std::string> decode_callback_query(std::string_view query) {
    // The order of the keys must match the names bound below: all three have the same type, so a
    // swap would still compile.
    auto fields = read_fields<3>(query, {"code", "error", "state"});
    if (!fields.ok()) return Err{fields.error()};
    auto& [code, error, state] = *fields;
    return CallbackQuery{std::move(code), std::move(error), std::move(state)};
}

bool is_json_content_type(std::string_view value) {
    const std::string type = lowered(trim(value.substr(0, value.find(';'))));
    if (type == "application/json") return true;
    constexpr std::string_view kApp = "application/", kSuffix = "+json";
    // The size test demands a name between the two: "application/ld+json" has 19 characters
    // against 17 and passes, "application/+json" has exactly 17 and does not.
    return type.size() > kApp.size() + kSuffix.size() && type.starts_with(kApp) && type.ends_with(kSuffix) &&
           type.find('/', kApp.size()) == std::string::npos;
}

}  // namespace lumora::extension_http
