/*
 * Strips quote characters from the user's text and hands the rest to fts_phrase_operand, which
 * puts its own quotes around the result.
 */
#include "services/search/lecture_operands.hpp"

#include "services/search/query_text.hpp"

namespace lumora::search {
namespace {

std::string without_chars(std::string_view text, std::string_view chars) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (chars.find(c) == std::string_view::npos) out += c;
    return out;
}

}  // namespace

// The apostrophe leaves no blank behind: what's new becomes "whats new*".
std::string semantic_phrase(std::string_view query) { return fts_phrase_operand(without_chars(query, "\"'")); }

std::string suggestion_phrase(std::string_view partial) { return fts_phrase_operand(without_chars(partial, "\"")); }

}  // namespace lumora::search
