// UTF-8 validation and lossy repair.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumora::utf8 {

// Length of the longest valid UTF-8 prefix of `s` (== s.size() when all of it is valid).
std::size_t valid_prefix(std::string_view s) noexcept;
inline bool is_valid(std::string_view s) noexcept { return valid_prefix(s) == s.size(); }

// Appends `s` to `out`, replacing every invalid sequence with U+FFFD.
void append_lossy(std::string& out, std::string_view s);
std::string lossy(std::string_view s);

// The longest prefix of `s` of at most `max_bytes` bytes that does not split a character
// (continuation bytes at the cut are dropped with their lead byte).
std::string_view cut(std::string_view s, std::size_t max_bytes) noexcept;

// Appends the UTF-8 form of a Unicode scalar value.
void append_code_point(std::string& out, char32_t cp);

// Decodes one code point at s[i] (which must start a valid sequence); advances i.
char32_t decode(std::string_view s, std::size_t& i) noexcept;

}  // namespace lumora::utf8
