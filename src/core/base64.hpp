// Strict standard Base64 (RFC 4648, section 4) for bytes that arrive as text from the page or
// the browser extension: recorded media chunks, key frames, snapshots.
//
// Accepted: the standard alphabet (A-Z a-z 0-9 + /), a length that is a multiple of 4, one or
// two "=" only at the very end, and zero bits in the unused low bits of the last symbol before
// the padding. Nothing else: no white space, no line breaks, no URL-safe alphabet, no missing
// padding. The empty text decodes to no bytes.
//
// The error texts name the offending byte by its value and its offset, never by the text
// around it:
//   "Invalid input length"                       length not a multiple of 4
//   "Invalid byte {value}, offset {offset}."     outside the alphabet, or a "=" before the last
//                                                two places
//   "Invalid padding"                            a "=" followed by a symbol
//   "Invalid last symbol {value}, offset {offset}."  unused bits set before the padding
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace lumora::base64 {

Result<std::string, std::string> decode_strict(std::string_view text);

}  // namespace lumora::base64
