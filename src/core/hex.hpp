// Lower-case hexadecimal text of bytes: digests, keys of caches, legacy lock values.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lumora::hex {

// Two characters per byte (0-9, a-f), high nibble first, in byte order; "" for no bytes.
std::string hex_encode(std::span<const std::uint8_t> bytes);
std::string hex_encode(std::string_view bytes);

// Whether `text` is exactly `length` characters of 0-9 and a-f (upper case does not count).
bool is_lower_hex(std::string_view text, std::size_t length);

}  // namespace lumora::hex
