/*
 * Drops double quotes from the question, splits the rest at white space and joins the pieces that
 * are long enough as quoted phrases. The question what is DFS? becomes "what" OR "DFS?", as "is"
 * has only 2 bytes.
 */
#include "services/chat/search_words.hpp"

#include "core/utf8.hpp"
#include "core/white_space.hpp"

namespace lumora::chat {

std::vector<std::string> fts_quoted_terms(std::string_view text) {
    std::vector<std::string> terms;
    std::size_t start = 0, i = 0;
    auto close_piece = [&](std::size_t end) {
        if (end - start >= kShortestSearchWord)
            terms.push_back("\"" + std::string(text.substr(start, end - start)) + "\"");
    };
    while (i < text.size()) {
        const std::size_t at = i;
        if (utf8::valid_prefix(text.substr(i, 4)) == 0) {  // a stray byte counts as text
            ++i;
            continue;
        }
        const char32_t c = utf8::decode(text, i);
        if (text::is_white_space(c)) {
            // The piece ends before the blank at `at`, while `i` already stands past it, however
            // many bytes it takes.
            close_piece(at);
            start = i;
        }
    }
    // The last piece has no blank after it to close it.
    close_piece(text.size());
    return terms;
}

std::string search_expression(std::string_view question) {
    std::string unquoted;
    unquoted.reserve(question.size());
    for (char c : question)
        if (c != '"') unquoted += c;
    std::string expression;
    for (const auto& term : fts_quoted_terms(unquoted)) {
        if (!expression.empty()) expression += " OR ";
        expression += term;
    }
    return expression;
}

}  // namespace lumora::chat
