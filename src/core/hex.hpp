// Lower-case hexadecimal text of bytes (request hashes of the AI response cache, folder
// password hashes).
#pragma once

#include <string>
#include <string_view>

namespace lumora::hex {

// Two characters per byte from "0123456789abcdef", the high half first; "" for no bytes.
std::string encode(std::string_view bytes);

}  // namespace lumora::hex
