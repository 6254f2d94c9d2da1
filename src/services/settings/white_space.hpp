// White space as Unicode defines it (the White_Space property: ASCII blanks, U+0085, U+00A0,
// U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). Used wherever a key, a token
// or a path is trimmed or tested for blankness, so every reader agrees on what "blank" is.
#pragma once

#include <string>
#include <string_view>

namespace lumora::text {

// True when `s` is empty or holds only white space.
bool is_blank(std::string_view s);
// `s` without the white space at both ends.
std::string_view trim_white(std::string_view s);
// Whether `s` starts or ends with white space.
bool has_outer_white(std::string_view s);

}  // namespace lumora::text
