// One POST of an integration: a fresh HTTP client for the call (platform/http), the call's
// connect and total limits, no redirect followed, TLS verified. The answer's body is text
// (invalid UTF-8 replaced) of at most 1 MiB: the rest is read and dropped.
//
// Texts that leave the call never carry a secret: the transport text and the body pass
// through http::redact with the call's secrets (the credential, the webhook address and its
// path, the request address). A header value holding CR, LF or NUL is refused before anything
// is sent, with the fixed text "invalid value in header {name}".
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/http/client.hpp"

namespace lumora::integrations {

inline constexpr std::size_t kMaxAnswerBytes = std::size_t{1} << 20;

struct Post {
    std::string url;
    std::vector<http::Header> headers;
    std::string body;
    std::vector<std::string> secrets;  // blank ones are ignored
    std::chrono::milliseconds connect_timeout{0};
    std::chrono::milliseconds total_timeout{0};
};

struct Answer {
    long status = 0;
    std::string body;  // redacted text
};

// The answer, or the transport failure's text (redacted).
Result<Answer, std::string> post(const Post& request);

// The text with every non-blank secret replaced by "[redacted]".
std::string redact_secrets(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace lumora::integrations
