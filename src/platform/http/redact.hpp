// Removes credentials from texts that leave the request: provider error bodies before they
// enter an error text or a log line, and transport error texts.
//
//   std::string safe = http::redact(body, {key});
//
// Every occurrence of each secret is replaced by "[redacted]", and so is its last four
// characters where they follow a mask ("*", "…" or "..."), as services print a key they
// refused ("sk-ab***wxyz"). Empty secrets are ignored; a text holding none of them comes back
// byte for byte.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace lumora::http {

inline constexpr std::string_view kRedacted = "[redacted]";

std::string redact(std::string_view text, std::span<const std::string_view> secrets);
inline std::string redact(std::string_view text, std::initializer_list<std::string_view> secrets) {
    return redact(text, std::span<const std::string_view>(secrets.begin(), secrets.size()));
}

}  // namespace lumora::http
