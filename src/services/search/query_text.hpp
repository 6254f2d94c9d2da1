// The query text of the search commands as FTS5 operands. Everything here is pure text; the
// results are always bound as the MATCH parameter, never spliced into SQL.
//
// Two operand forms, both FTS5 strings (double quotes, every inner `"` doubled), so operator
// words (AND, OR, NOT, NEAR), column filters (title:), `^`, `*`, `-` and parentheses typed by the
// user stay plain text:
//   fts_prefix_expression("k-means clustering")  ->  "k"* AND "means"* AND "clustering"*
//   fts_phrase_operand("merge sort")              ->  "merge sort*"   (a phrase, no prefix match:
//                                                     the tokenizer drops the `*` inside quotes)
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumora::search {

// The words of a query: every code point that is neither alphanumeric (text::is_alphanumeric)
// nor Unicode White_Space counts as a blank (so do bytes that are not valid UTF-8); the text is
// split at blanks and empty pieces are dropped. No word holds a quotation mark.
std::vector<std::string> query_words(std::string_view query);

// `text` as one FTS5 string: enclosed in double quotes, every `"` inside doubled.
std::string fts_quote(std::string_view text);

// One word as a quoted prefix phrase: fts_quote(word) followed by `*`.
std::string fts_prefix_term(std::string_view word);

// The prefix terms of query_words(query) joined by " AND " (every word required); `""` (the
// empty phrase, which matches no row and is no syntax error) when the query has no word.
std::string fts_prefix_expression(std::string_view query);

// The whole text as one phrase with `*` inside the closing quote: `"` + text (inner `"`
// doubled, NUL bytes as blanks) + `*"`. Matches the text's tokens as a phrase, without prefix
// matching.
std::string fts_phrase_operand(std::string_view text);

}  // namespace lumora::search
