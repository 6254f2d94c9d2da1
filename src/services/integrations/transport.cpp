#include "services/integrations/transport.hpp"

#include <algorithm>
#include <string_view>

#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "platform/http/redact.hpp"

namespace lumora::integrations {

std::string redact_secrets(std::string_view message, const std::vector<std::string>& secrets) {
    std::vector<std::string_view> kept;
    for (const auto& s : secrets)
        if (!text::is_blank(s)) kept.emplace_back(s);
    // Longer secrets first, so a webhook address goes whole before its path is looked for.
    std::sort(kept.begin(), kept.end(), [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
    return http::redact(message, kept);
}

Result<Answer, std::string> post(const Post& request) {
    http::Request req{.method = "POST", .url = request.url};
    req.headers = request.headers;
    req.body = request.body;
    http::Options options;
    options.timeout = request.total_timeout;
    options.connect_timeout = request.connect_timeout;
    options.max_redirects = 0;
    options.max_body_bytes = kMaxAnswerBytes;
    options.truncate_body = true;

    http::Client client;  // fresh for each call: nothing is shared with other requests
    auto res = client.perform(req, options);
    if (!res) return Err{redact_secrets(res.error().text, request.secrets)};
    return Answer{res->status, redact_secrets(utf8::lossy(res->body), request.secrets)};
}

}  // namespace lumora::integrations
