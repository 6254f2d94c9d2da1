#include "services/search/query_text.hpp"

#include <algorithm>

#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "platform/text/char_class.hpp"

namespace lumora::search {
namespace {

// Appends `"` + text (each `"` doubled) + tail_inside + `"`.
void append_quoted(std::string& out, std::string_view text, std::string_view tail_inside) {
    out.reserve(out.size() + text.size() + tail_inside.size() + 2);
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += tail_inside;
    out += '"';
}

}  // namespace

std::vector<std::string> query_words(std::string_view query) {
    std::vector<std::string> words;
    std::string word;
    auto end_word = [&] {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
    };
    std::size_t i = 0;
    while (i < query.size()) {
        const std::size_t valid_end = i + utf8::valid_prefix(query.substr(i));
        while (i < valid_end) {
            const std::size_t start = i;
            const char32_t c = utf8::decode(query, i);
            if (text::is_alphanumeric(c) && !text::is_white_space(c)) {
                word.append(query.substr(start, i - start));
            } else {
                end_word();
            }
        }
        if (i < query.size()) {  // one byte that starts no valid sequence
            end_word();
            ++i;
        }
    }
    end_word();
    return words;
}

std::string fts_quote(std::string_view text) {
    std::string out;
    append_quoted(out, text, "");
    return out;
}

std::string fts_prefix_term(std::string_view word) { return fts_quote(word) + "*"; }

std::string fts_prefix_expression(std::string_view query) {
    const auto words = query_words(query);
    if (words.empty()) return "\"\"";
    std::string expr;
    for (const auto& w : words) {
        if (!expr.empty()) expr += " AND ";
        expr += fts_prefix_term(w);
    }
    return expr;
}

std::string fts_phrase_operand(std::string_view text) {
    // FTS5 reads its query as a C string: a NUL byte would end it inside the phrase. It is no
    // token character, so a blank in its place keeps the phrase's meaning.
    std::string blanked(text);
    std::replace(blanked.begin(), blanked.end(), '\0', ' ');
    std::string out;
    append_quoted(out, blanked, "*");
    return out;
}

}  // namespace lumora::search
