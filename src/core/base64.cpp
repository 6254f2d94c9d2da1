#include "core/base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace lumora::base64 {
namespace {

constexpr std::array<std::int8_t, 256> kValues = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}();

std::string invalid_symbol(const char* what, unsigned char c, std::size_t offset) {
    return std::string(what) + " " + std::to_string(c) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

Result<std::string, std::string> decode_strict(std::string_view text) {
    if (text.size() % 4 != 0) return Err{"Invalid input length: " + std::to_string(text.size())};
    std::size_t padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    if (padding > 2) return Err{std::string("Invalid padding")};
    const std::size_t symbols = text.size() - padding;

    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int v = kValues[c];
        if (v < 0) {
            if (c == '=') return Err{std::string("Invalid padding")};
            return Err{invalid_symbol("Invalid symbol", c, i)};
        }
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // What is left are the unused low bits of the last symbol (2 or 4 of them with padding).
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
        return Err{invalid_symbol("Invalid last symbol", static_cast<unsigned char>(text[symbols - 1]), symbols - 1)};
    }
    return Result<std::string, std::string>(std::in_place, std::move(out));
}

std::string encode(std::string_view bytes) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            out.push_back(k <= n ? alphabet[(group >> (18 - 6 * k)) & 63] : '=');
    }
    return out;
}

}  // namespace lumora::base64
