#include "services/fetch/fetch.hpp"

#include <chrono>

#include "core/utf8.hpp"
#include "platform/http/client.hpp"
#include "platform/text/case.hpp"

namespace lumora::fetch {
namespace {

// Headers that carry credentials: kept to their origin, redacted from error texts. Besides
// the standard ones, every name that speaks of a key, a token, a secret, a password, a session
// or a signature (X-Api-Key, X-Auth-Token, Api-Key …).
bool is_credential(std::string_view name) {
    const auto lower = text::to_lower(name);
    if (lower == "authorization" || lower == "proxy-authorization" || lower == "cookie") return true;
    for (std::string_view part : {"auth", "key", "token", "secret", "password", "session", "signature", "cookie",
                                  "credential"})
        if (lower.find(part) != std::string::npos) return true;
    return false;
}

std::string as_text(std::string body) { return utf8::is_valid(body) ? std::move(body) : utf8::lossy(body); }

AppResult<http::Response> perform(const http::Request& request, std::chrono::milliseconds timeout,
                                  std::string user_agent = {},
                                  std::chrono::milliseconds connect_timeout = std::chrono::milliseconds(0)) {
    http::Options options;
    options.timeout = timeout;
    options.connect_timeout = connect_timeout;
    options.user_agent = std::move(user_agent);
    options.max_redirects = kMaxRedirects;
    options.max_body_bytes = kMaxBodyBytes;
    auto res = http::shared_client().perform(request, options);
    if (!res.ok()) return Err{AppError::internal(std::move(res).error().summary)};
    return std::move(res).value();
}

}  // namespace

AppResult<std::string> fetch_text(const std::string& url, const std::optional<std::string>& bearer_token) {
    http::Request request;
    request.url = url;
    if (bearer_token) request.bearer = *bearer_token;
    LUMORA_TRY(auto response, perform(request, std::chrono::seconds(10), kUserAgent));
    return as_text(std::move(response.body));
}

AppResult<records::FetchResponse> fetch_custom(const std::string& url, const args::FetchOptions& options) {
    http::Request request;
    request.url = url;
    const auto method = text::to_upper(options.method);
    request.method = method == "POST" || method == "PUT" || method == "DELETE" || method == "PATCH" ? method : "GET";
    // The client refuses a name that is not a token and a value with CR, LF or NUL.
    for (const auto& [name, value] : options.headers) request.headers.push_back({name, value, is_credential(name)});
    request.body = options.body;
    LUMORA_TRY(auto response, perform(request, kCustomTimeout, {}, kCustomConnectTimeout));
    const auto status = static_cast<std::uint16_t>(response.status);
    return records::FetchResponse{status, as_text(std::move(response.body))};
}

}  // namespace lumora::fetch
