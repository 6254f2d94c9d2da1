/*
 * Writes bytes as hexadecimal digits through a lookup table and checks such text by length and
 * character.
 */
#include "core/hex.hpp"

namespace lumora::hex {

std::string hex_encode(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.resize(bytes.size() * 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The byte 0xAF writes 'a' here and 'f' in the next place.
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    return out;
}

std::string hex_encode(std::string_view bytes) {
    // Viewing the characters as unsigned keeps bytes from 0x80 up from becoming negative table
    // indexes.
    return hex_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool is_lower_hex(std::string_view text, std::size_t length) {
    if (text.size() != length) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace lumora::hex
