#include "core/base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)
// 32 symbols into 24 bytes per step with AVX2 (the nibble-table method of Muła and Lemire):
// each byte is checked against the alphabet through two 16-entry tables indexed by its high
// and low nibble, mapped to its six bits by adding an offset chosen by the high nibble ("/"
// apart), and four symbols are packed into three bytes with two multiply-adds. Decodes whole
// blocks of 32 symbols from `in` while the output has room for a 32-byte store; returns the
// number of symbols read, or npos when a block holds a byte outside the alphabet.
__attribute__((target("avx2"))) std::size_t decode_blocks_avx2(const unsigned char* in, std::size_t symbols,
                                                                char* out, std::size_t out_size) {
    const __m256i lut_lo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                            0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                            0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lut_hi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                            0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                            0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i lut_roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                              -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i mask_2f = _mm256_set1_epi8(0x2F);
    const __m256i merge_pairs = _mm256_set1_epi32(0x01400140);
    const __m256i merge_quads = _mm256_set1_epi32(0x00011000);
    const __m256i pick_bytes = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5,
                                                4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i pick_words = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    std::size_t read = 0, written = 0;
    while (symbols - read >= 32 && out_size - written >= 32) {
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + read));
        const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), mask_2f);
        const __m256i lo_nibbles = _mm256_and_si256(text, mask_2f);
        const __m256i lo = _mm256_shuffle_epi8(lut_lo, lo_nibbles);
        const __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
        if (!_mm256_testz_si256(lo, hi)) return std::string_view::npos;
        const __m256i is_slash = _mm256_cmpeq_epi8(text, mask_2f);
        const __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(is_slash, hi_nibbles));
        const __m256i values = _mm256_add_epi8(text, roll);
        const __m256i pairs = _mm256_maddubs_epi16(values, merge_pairs);
        const __m256i quads = _mm256_madd_epi16(pairs, merge_quads);
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(quads, pick_bytes), pick_words);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + written), packed);
        read += 32;
        written += 24;
    }
    return read;
}

bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

}  // namespace

Result<std::string, std::string> decode_strict(std::string_view text) {
    if (text.size() % 4 != 0) return Err{"Invalid input length: " + std::to_string(text.size())};
    std::size_t padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    if (padding > 2) return Err{std::string("Invalid padding")};
    const std::size_t symbols = text.size() - padding;

    // Whole groups of four symbols (all but a padded last group) go 32 symbols at a time where
    // the processor can, then three bytes at a time.
    // A group with a byte outside the alphabet stops this pass; the symbol-by-symbol pass then
    // reads the text from the start to name the first fault exactly.
    const std::size_t groups = symbols / 4;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    bool clean = true;
    // Every byte of the groups' part is written below, so it is not zero-filled first.
    out.resize_and_overwrite(groups * 3, [&](char* dst, std::size_t size) {
        auto* in = reinterpret_cast<const unsigned char*>(text.data());
        std::size_t g = 0;
#if defined(__x86_64__)
        if (has_avx2()) {
            const std::size_t read = decode_blocks_avx2(in, groups * 4, dst, size);
            if (read == std::string_view::npos) {
                clean = false;
                return std::size_t{0};
            }
            g = read / 4;
            in += read;
            dst += read / 4 * 3;
        }
#endif
        for (; g < groups; ++g, in += 4, dst += 3) {
            const std::uint32_t word = kPlace0[in[0]] | kPlace1[in[1]] | kPlace2[in[2]] | kPlace3[in[3]];
            if (word & kBad) {
                clean = false;
                return std::size_t{0};
            }
            dst[0] = static_cast<char>(word >> 16);
            dst[1] = static_cast<char>(word >> 8);
            dst[2] = static_cast<char>(word);
        }
        return size;
    });
    if (!clean) return decode_symbols(text, 0, symbols, std::string());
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
