#include "core/base64.hpp"

#include <array>
#include <cstdint>

namespace lumora::base64 {
namespace {

constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::uint8_t kPad = 0xFE;

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t) v = kInvalid;
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    t['='] = kPad;
    return t;
}
constexpr auto kTable = make_table();

std::string invalid_byte(std::string_view prefix, unsigned char value, std::size_t offset) {
    return std::string(prefix) + " " + std::to_string(value) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

Result<std::string, std::string> decode_strict(std::string_view text) {
    if (text.size() % 4 != 0) return Err{std::string("Invalid input length")};
    if (text.empty()) return Result<std::string, std::string>(std::in_place);
    std::string out(text.size() / 4 * 3, '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t last = text.size() - 4;
    std::size_t w = 0;

    // Every quantum but the last holds four symbols.
    for (std::size_t i = 0; i < last; i += 4) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint8_t s = kTable[in[i + k]];
            if (s >= 64) return Err{invalid_byte("Invalid byte", in[i + k], i + k)};
            v = (v << 6) | s;
        }
        out[w++] = static_cast<char>(v >> 16);
        out[w++] = static_cast<char>(v >> 8);
        out[w++] = static_cast<char>(v);
    }

    // The last quantum: two to four symbols, then padding to four.
    std::uint8_t s[4];
    for (std::size_t k = 0; k < 4; ++k) {
        s[k] = kTable[in[last + k]];
        if (s[k] == kInvalid || (s[k] == kPad && k < 2)) return Err{invalid_byte("Invalid byte", in[last + k], last + k)};
    }
    std::size_t symbols = 4;
    if (s[2] == kPad) {
        if (s[3] != kPad) return Err{std::string("Invalid padding")};
        symbols = 2;
    } else if (s[3] == kPad) {
        symbols = 3;
    }
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < symbols; ++k) v = (v << 6) | s[k];
    if (symbols == 2) {
        if (v & 0x0F) return Err{invalid_byte("Invalid last symbol", in[last + 1], last + 1)};
        out[w++] = static_cast<char>(v >> 4);
    } else if (symbols == 3) {
        if (v & 0x03) return Err{invalid_byte("Invalid last symbol", in[last + 2], last + 2)};
        out[w++] = static_cast<char>(v >> 10);
        out[w++] = static_cast<char>(v >> 2);
    } else {
        out[w++] = static_cast<char>(v >> 16);
        out[w++] = static_cast<char>(v >> 8);
        out[w++] = static_cast<char>(v);
    }
    out.resize(w);
    return Result<std::string, std::string>(std::in_place, std::move(out));
}

}  // namespace lumora::base64
