// Character classes that file names built from titles rely on, through ICU.
#pragma once

#include <unicode/uchar.h>

namespace lumora::text {

// A Unicode letter or digit in the wide sense: the Alphabetic property (which takes in
// combining vowel signs, unlike ICU's u_isalnum) or a number of category Nd, Nl or No.
inline bool is_alphanumeric(char32_t c) noexcept {
    const auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(cp);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace lumora::text
