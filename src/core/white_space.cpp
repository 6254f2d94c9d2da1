#include "core/white_space.hpp"

#include "core/utf8.hpp"

namespace lumora::text {
namespace {

// Walks the text once: [first, last) spans from the first to past the last character that
// is not white space.
// With `stop_at_text`, ends at the first character that is not white space.
void bounds(std::string_view s, std::size_t& first, std::size_t& last, bool stop_at_text = false) noexcept {
    first = s.size();
    last = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t start = i;
        bool space = false;
        if (static_cast<unsigned char>(s[i]) < 0x80) {  // ASCII: one byte, always valid
            space = is_white_space(static_cast<unsigned char>(s[i]));
            ++i;
        } else if (const std::size_t valid = utf8::valid_prefix(s.substr(i, 4)); valid > 0) {
            std::size_t j = i;
            const char32_t c = utf8::decode(s, j);
            if (j - i <= valid) {
                space = is_white_space(c);
                i = j;
            } else {
                ++i;
            }
        } else {
            ++i;  // an invalid byte is text
        }
        if (!space) {
            if (first == s.size()) first = start;
            last = i;
            if (stop_at_text) return;
        }
    }
}

}  // namespace

std::string_view trim_white_space(std::string_view s) noexcept {
    std::size_t first, last;
    bounds(s, first, last);
    if (first >= last) return s.substr(0, 0);
    return s.substr(first, last - first);
}

bool is_blank(std::string_view s) noexcept {
    std::size_t first, last;
    bounds(s, first, last, true);
    return first >= last;
}

std::string_view trim_end_white_space(std::string_view s) noexcept {
    std::size_t first, last;
    bounds(s, first, last);
    return s.substr(0, last);
}

}  // namespace lumora::text
