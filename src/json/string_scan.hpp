// The scan inside JSON string literals, shared by the strict text reader and the readers
// that walk stored documents directly: it finds where a string's plain run ends and notes
// whether the run was all ASCII (so UTF-8 needs checking only when it was not).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumora::json {

// From `from`: the index of the next '"', '\\' or control byte of `s` (or its end). Sets
// `ascii` to false when a byte it passed is 0x80 or above (never sets it to true).
inline std::size_t scan_string_run(std::string_view s, std::size_t from, bool& ascii) {
    // Eight bytes per step while none of them is a quote, a backslash or below 0x20.
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const char* p = s.data();
    std::size_t k = from;
    std::uint64_t seen = 0;  // the bytes passed, OR-ed: their high bits tell whether all were ASCII
#if defined(__SSE2__)
    // Sixteen bytes per step first (long strings such as Base64 media are most of a text).
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control_max = _mm_set1_epi8(0x1F);
    unsigned high = 0;
    while (s.size() - k >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const __m128i is_control = _mm_cmpeq_epi8(_mm_max_epu8(x, control_max), control_max);
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)), is_control);
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(special));
        const auto non_ascii = static_cast<unsigned>(_mm_movemask_epi8(x));
        if (found != 0) {
            const auto at = static_cast<unsigned>(__builtin_ctz(found));
            if ((high | (non_ascii & ((1u << at) - 1))) != 0) ascii = false;
            return k + at;
        }
        high |= non_ascii;
        k += 16;
    }
    if (high != 0) ascii = false;
#endif
    while (s.size() - k >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p + k, 8);
        const std::uint64_t q = w ^ (kOnes * '"');
        const std::uint64_t b = w ^ (kOnes * '\\');
        const std::uint64_t special = ((q - kOnes) & ~q) | ((b - kOnes) & ~b) | ((w - kOnes * 0x20) & ~w);
        if (special & kHigh) break;
        seen |= w;
        k += 8;
    }
    if (seen & kHigh) ascii = false;
    while (k < s.size()) {
        const auto c = static_cast<unsigned char>(p[k]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        if (c >= 0x80) ascii = false;
        ++k;
    }
    return k;
}

}  // namespace lumora::json
