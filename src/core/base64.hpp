// Strict standard Base64 (RFC 4648, section 4) decoding of outside text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumora::base64 {

// The bytes of `text`, or nothing unless it is whole groups of four characters of the standard
// alphabet, with "=" padding only at the very end (one or two, and zero bits under it). No white
// space, line breaks or "data:" prefix are accepted. "" decodes to no bytes.
std::optional<std::string> decode_strict(std::string_view text);

}  // namespace lumora::base64
