#include "core/base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace lumora::base64 {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> kValues = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}();

// A symbol's six bits already shifted to their place in a group of four (the group's 24
// bits), one table per place; a byte outside the alphabet sets bit 24 in every table, so
// one test of the four looked-up values tells whether the whole group is clean.
constexpr std::uint32_t kBad = 1u << 24;
using PlaceTable = std::array<std::uint32_t, 256>;
constexpr PlaceTable place_table(int shift) {
    PlaceTable t{};
    for (std::size_t c = 0; c < 256; ++c)
        t[c] = kValues[c] < 0 ? kBad : static_cast<std::uint32_t>(kValues[c]) << shift;
    return t;
}
constexpr PlaceTable kPlace0 = place_table(18);
constexpr PlaceTable kPlace1 = place_table(12);
constexpr PlaceTable kPlace2 = place_table(6);
constexpr PlaceTable kPlace3 = place_table(0);

std::string invalid_symbol(const char* what, unsigned char c, std::size_t offset) {
    return std::string(what) + " " + std::to_string(c) + ", offset " + std::to_string(offset) + ".";
}

// The symbols from `from` (a group boundary) to `symbols`, one at a time, appended to `out`.
// Finds the first fault in text order, with its exact error.
Result<std::string, std::string> decode_symbols(std::string_view text, std::size_t from, std::size_t symbols,
                                                std::string out) {
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = from; i < symbols; ++i) {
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

}  // namespace

Result<std::string, std::string> decode_strict(std::string_view text) {
    if (text.size() % 4 != 0) return Err{"Invalid input length: " + std::to_string(text.size())};
    std::size_t padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    if (padding > 2) return Err{std::string("Invalid padding")};
    const std::size_t symbols = text.size() - padding;

    // Whole groups of four symbols (all but a padded last group) go three bytes at a time.
    // A group with a byte outside the alphabet stops this pass; the symbol-by-symbol pass then
    // reads the text from the start to name the first fault exactly.
    const std::size_t groups = symbols / 4;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    out.resize(groups * 3);
    auto* in = reinterpret_cast<const unsigned char*>(text.data());
    char* dst = out.data();
    for (std::size_t g = 0; g < groups; ++g, in += 4, dst += 3) {
        const std::uint32_t word = kPlace0[in[0]] | kPlace1[in[1]] | kPlace2[in[2]] | kPlace3[in[3]];
        if (word & kBad) return decode_symbols(text, 0, symbols, std::string());
        dst[0] = static_cast<char>(word >> 16);
        dst[1] = static_cast<char>(word >> 8);
        dst[2] = static_cast<char>(word);
    }
    return decode_symbols(text, groups * 4, symbols, std::move(out));
}

std::string encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            out.push_back(k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=');
    }
    return out;
}

}  // namespace lumora::base64
