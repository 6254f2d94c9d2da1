/*
 * Validates, repairs, cuts, writes and reads UTF-8 at byte level. lossy calls append_lossy, which
 * alternates between valid_prefix, for the stretch it can copy unchanged, and invalid_length, for
 * the bad bytes that one U+FFFD replaces. valid_prefix skips ASCII in blocks and asks
 * sequence_length about the other characters. cut, append_code_point and decode stand alone, and
 * decode relies on its input being valid.
 */
#include "core/utf8.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumora::utf8 {
namespace {

// Length of the valid sequence starting at p (0 when invalid).
std::size_t sequence_length(const unsigned char* p, const unsigned char* end) noexcept {
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    auto cont = [&](std::size_t k) { return p + k < end && (p[k] & 0xC0) == 0x80; };
    // 0xC0 and 0xC1 could only start overlong forms, so they fall through to the final 0, as do
    // stray continuation bytes and 0xF5 and above.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
        if (c == 0xED && p[1] > 0x9F) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        // After 0xF0, a second byte below 0x90 is an overlong form; after 0xF4, one above 0x8F is
        // past U+10FFFF.
        if (c == 0xF0 && p[1] < 0x90) return 0;
        if (c == 0xF4 && p[1] > 0x8F) return 0;
        return 4;
    }
    return 0;
}

// Length of the maximal invalid prefix to replace with one U+FFFD (at least 1).
std::size_t invalid_length(const unsigned char* p, const unsigned char* end) noexcept {
    const unsigned char c = p[0];
    std::size_t need = 0;
    // lo and hi narrow only the second byte, to the same limits that sequence_length applies.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        need = 1;
    else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    std::size_t k = 1;
    // Stops at the first byte that cannot continue the sequence: E2 82 41 gives k = 2, so one
    // U+FFFD stands for two bytes and the 41 is kept. A sequence broken off by the end of the text
    // counts up to that end.
    for (; k <= need && p + k < end; ++k) {
        const unsigned char b = p[k];
        if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) break;
    }
    return k;
}

}  // namespace

std::string_view cut(std::string_view s, std::size_t max_bytes) noexcept {
    if (s.size() <= max_bytes) return s;
    // s[n] is the first byte left out, and it exists because s is longer than max_bytes. While it
    // is a continuation byte, the cut lies inside a character: E2 82 AC cut to 2 steps back to 0
    // and gives an empty view.
    std::size_t n = max_bytes;
    // At most three continuation bytes belong to one character.
    for (int k = 0; k < 3 && n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80; ++k) --n;
    if ((static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) n = max_bytes;  // not a character's tail: invalid bytes
    return s.substr(0, n);
}

std::size_t valid_prefix(std::string_view s) noexcept {
    auto* p = reinterpret_cast<const unsigned char*>(s.data());
    auto* const begin = p;
    auto* const end = p + s.size();
    while (p < end) {
        // ASCII fast path, 32 bytes at a time where the processor can, then 8 at a time.
#if defined(__SSE2__)
        while (end - p >= 32) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            // The mask collects the top bit of each byte, so non-zero means a non-ASCII byte in
            // the block; the smaller steps below find it.
            if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
            p += 32;
        }
#endif
        while (end - p >= 8) {
            std::uint64_t w;
            // Copying the bytes allows any alignment of p, which a direct 64-bit read would not.
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ULL) break;
            p += 8;
        }
        if (p >= end) break;
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const std::size_t n = sequence_length(p, end);
        if (n == 0) return static_cast<std::size_t>(p - begin);
        p += n;
    }
    return s.size();
}

void append_lossy(std::string& out, std::string_view s) {
    while (!s.empty()) {
        const std::size_t ok = valid_prefix(s);
        out.append(s.data(), ok);
        s.remove_prefix(ok);
        if (s.empty()) break;
        auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const std::size_t bad = invalid_length(p, p + s.size());
        out.append("\xEF\xBF\xBD");
        // bad is at least 1, so each round shortens s and the loop ends.
        s.remove_prefix(bad);
    }
}

std::string lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    append_lossy(out, s);
    return out;
}

void append_code_point(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // For U+20AC the three bytes are 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, that is E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Needs i < s.size() and i at the start of a character; continuation bytes are not checked. Leaves
// i at the next character.
char32_t decode(std::string_view s, std::size_t& i) noexcept {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    // Keeps the lead byte's 5, 4 or 3 payload bits for n = 1, 2 or 3: E2 82 AC starts with cp = 2,
    // then 0x82, then 0x20AC.
    char32_t cp = c & (0x3F >> n);
    ++i;
    for (int k = 0; k < n && i < s.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return cp;
}

}  // namespace lumora::utf8
