// Unicode White_Space (the property, not the C locale's idea of it): tab to carriage
// return, space, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F and
// U+3000. U+FEFF is not white space.
#pragma once

#include <string_view>

namespace lumora::text {

constexpr bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Removes white space from both ends / from the end of a UTF-8 text. Bytes that are not
// valid UTF-8 count as text.
std::string_view trim_white_space(std::string_view s) noexcept;
std::string_view trim_end_white_space(std::string_view s) noexcept;

// True when `s` is empty or holds only white space ("blank"); stops at the first character
// that is not.
bool is_blank(std::string_view s) noexcept;
// Whether `s` starts or ends with white space.
inline bool has_outer_white_space(std::string_view s) noexcept { return trim_white_space(s).size() != s.size(); }

}  // namespace lumora::text
