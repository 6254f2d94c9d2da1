/*
 * Finds the white-space edges of UTF-8 text with ICU, one code point at a time. A blank test needs
 * just the forward scan; trimming runs that scan first and hands its offset to the backward scan
 * as a floor.
 */
#include "services/settings/white_space.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace lumora::text {
namespace {

// ICU's U8_NEXT and U8_PREV give a negative value for ill-formed bytes, so such bytes count as
// text and stop either scan.
bool white(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// Byte offset after the leading white space.
std::size_t skip_leading(std::string_view s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto n = static_cast<std::int32_t>(s.size());
    std::int32_t i = 0;
    while (i < n) {
        std::int32_t next = i;
        UChar32 c;
        U8_NEXT(p, next, n, c);
        if (!white(c)) break;
        i = next;
    }
    return static_cast<std::size_t>(i);
}

// Byte offset where the trailing white space begins.
std::size_t skip_trailing(std::string_view s, std::size_t start) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    auto end = static_cast<std::int32_t>(s.size());
    const auto lo = static_cast<std::int32_t>(start);
    // For an all-blank string `lo` equals the size, so the loop is skipped and trim_white returns
    // an empty view.
    while (end > lo) {
        std::int32_t prev = end;
        UChar32 c;
        U8_PREV(p, lo, prev, c);
        if (!white(c)) break;
        end = prev;
    }
    return static_cast<std::size_t>(end);
}

}  // namespace

bool is_blank(std::string_view s) { return skip_leading(s) == s.size(); }

std::string_view trim_white(std::string_view s) {
    const std::size_t b = skip_leading(s);
    const std::size_t e = skip_trailing(s, b);
    return s.substr(b, e - b);
}

bool has_outer_white(std::string_view s) { return trim_white(s).size() != s.size(); }

}  // namespace lumora::text
