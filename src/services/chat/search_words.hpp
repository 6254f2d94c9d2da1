// The full-text search words of a chat question (pure text functions; the fuzz target builds
// them on their own).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::chat {

inline constexpr std::size_t kShortestSearchWord = 3;  // bytes

// The search words of a question: split at Unicode white space, pieces of at least 3 bytes
// kept in order (duplicates and punctuation too), each wrapped in double quotes. Double quotes
// inside the pieces are not removed here (search_expression does that first).
std::vector<std::string> fts_quoted_terms(std::string_view text);

// The FTS5 expression of a question: every `"` removed, fts_quoted_terms joined with " OR ";
// empty when no word remains. Every word is a quoted phrase, so operator words (AND, NOT,
// NEAR) and column filters stay plain words. Bound as one parameter, never spliced into SQL.
std::string search_expression(std::string_view question);

}  // namespace lumora::chat
