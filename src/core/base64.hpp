// Strict Base64 (RFC 4648, standard alphabet with "+" and "/"): the length is a multiple of
// four, "=" only as the last one or two characters, the unused bits of the last character
// zero, no white space and no other character. Anything else is refused, so every accepted
// text has exactly one decoding and one encoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumora::base64 {

std::optional<std::string> decode_strict(std::string_view text);
std::string encode(std::string_view bytes);

}  // namespace lumora::base64
