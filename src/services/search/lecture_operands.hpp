// FTS5 operands of the lecture searches, history suggestions and semantic search. Every
// operand is one bound parameter; user text only ever stands inside a double-quoted string
// with its own double quotes doubled, so operator words (AND, OR, NOT, NEAR), column filters
// and parentheses stay plain words.
#pragma once

#include <string>
#include <string_view>

namespace lumora::search {

// `text` with every character that is neither a Unicode letter or number nor Unicode white
// space replaced by one space (bytes that are not UTF-8 too).
std::string clean_search_text(std::string_view text);

// One word as a quoted prefix term: `"word"*`, inner `"` doubled.
std::string prefix_term(std::string_view word);

// The cleaned text's words as prefix terms joined with " AND "; `""` (the empty phrase, which
// matches nothing) when no word is left.
std::string prefix_expression(std::string_view text);

// The whole text as one phrase string with the asterisk inside the closing quote:
// `"` + text (each `"` doubled) + `*"`. The asterisk does not make the last word a prefix.
std::string phrase_operand(std::string_view text);

// `text` without any of the ASCII characters in `chars`.
std::string without_quotes(std::string_view text, std::string_view chars);

}  // namespace lumora::search
