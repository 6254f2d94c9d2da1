/*
 * Maps UTF-8 text to upper or lower case: pure ASCII text takes a byte loop, and other text goes
 * through ICU in the root locale.
 */
#include "platform/text/case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace lumora::text {

namespace {

std::string map_case(std::string_view s, bool upper) {
    bool ascii = true;
    for (unsigned char c : s) ascii = ascii && c < 0x80;
    if (ascii) {
        std::string out(s);
        const char from = upper ? 'a' : 'A';
        // The two ASCII cases of a letter differ in bit 0x20 alone: 'a' (0x61) becomes 'A' (0x41)
        // and back.
        for (auto& c : out)
            if (c >= from && c <= from + 25) c = static_cast<char>(c ^ 0x20);
        return out;
    }
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    if (upper) {
        u.toUpper(icu::Locale::getRoot());
    } else {
        u.toLower(icu::Locale::getRoot());
    }
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

std::string to_upper(std::string_view s) { return map_case(s, true); }
std::string to_lower(std::string_view s) { return map_case(s, false); }

}  // namespace lumora::text
