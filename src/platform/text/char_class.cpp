/*
 * Classifies one code point through ICU, testing the Alphabetic property first and the general
 * category only when that fails.
 */
#include "platform/text/char_class.hpp"

#include <unicode/uchar.h>

namespace lumora::text {

bool is_alphanumeric(char32_t c) noexcept {
    const auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(cp);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace lumora::text
