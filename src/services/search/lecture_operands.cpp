#include "services/search/lecture_operands.hpp"

#include <unicode/uchar.h>

#include "core/utf8.hpp"
#include "core/white_space.hpp"

namespace lumora::search {
namespace {

bool is_letter_or_number(char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(cp);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

void append_doubling_quotes(std::string& out, std::string_view text) {
    for (char c : text) {
        out += c;
        if (c == '"') out += '"';
    }
}

}  // namespace

std::string clean_search_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t at = i;
        if (utf8::valid_prefix(text.substr(i, 4)) == 0) {
            ++i;
            out += ' ';
            continue;
        }
        const char32_t c = utf8::decode(text, i);
        if (is_letter_or_number(c) || text::is_white_space(c))
            out.append(text.substr(at, i - at));
        else
            out += ' ';
    }
    return out;
}

std::string prefix_term(std::string_view word) {
    std::string out = "\"";
    append_doubling_quotes(out, word);
    out += "\"*";
    return out;
}

std::string prefix_expression(std::string_view text) {
    const std::string cleaned = clean_search_text(text);
    std::string expression;
    std::size_t i = 0, start = 0;
    auto close_word = [&](std::size_t end) {
        if (end == start) return;
        if (!expression.empty()) expression += " AND ";
        expression += prefix_term(std::string_view(cleaned).substr(start, end - start));
    };
    while (i < cleaned.size()) {
        const std::size_t at = i;
        const char32_t c = utf8::decode(cleaned, i);
        if (text::is_white_space(c)) {
            close_word(at);
            start = i;
        }
    }
    close_word(cleaned.size());
    return expression.empty() ? std::string("\"\"") : expression;
}

std::string phrase_operand(std::string_view text) {
    std::string out = "\"";
    append_doubling_quotes(out, text);
    out += "*\"";
    return out;
}

std::string without_quotes(std::string_view text, std::string_view chars) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (chars.find(c) == std::string_view::npos) out += c;
    return out;
}

}  // namespace lumora::search
