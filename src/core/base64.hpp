// Strict Base64 decoding and encoding (RFC 4648, standard alphabet with "+" and "/").
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace lumora::base64 {

// Decodes `text` only in its canonical form: a length that is a multiple of 4, padding "="
// only as the last one or two characters of the text, zero bits in the unused low bits of
// the last symbol, and nothing outside the alphabet (no white space, no line breaks). So
// every accepted text is exactly what an encoder writes for the bytes it decodes to. The
// empty text decodes to no bytes.
//
// Errors: "Invalid input length: {n}", "Invalid symbol {byte}, offset {i}." (the byte's
// decimal value), "Invalid padding" (a "=" anywhere but at the end, or three of them) and
// "Invalid last symbol {byte}, offset {i}." (unused bits set).
Result<std::string, std::string> decode_strict(std::string_view text);

// The canonical encoding, with padding.
std::string encode(std::string_view bytes);

}  // namespace lumora::base64
