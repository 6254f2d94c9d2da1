// Unicode case mapping of UTF-8 texts (full mappings, language-neutral: "ß" upper-cases to
// "SS"), through ICU. Invalid UTF-8 comes out with U+FFFD in place of each bad sequence.
#pragma once

#include <string>
#include <string_view>

namespace lumora::text {

std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);

}  // namespace lumora::text
