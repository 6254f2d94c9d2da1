// Unicode character classes shared by the text rules of several features, through ICU.
#pragma once

namespace lumora::text {

// Alphabetic (the Unicode property), or a number of general category Nd, Nl or No. Broader than
// u_isalnum (letters and Nd only) and independent of the C locale.
bool is_alphanumeric(char32_t c) noexcept;

}  // namespace lumora::text
