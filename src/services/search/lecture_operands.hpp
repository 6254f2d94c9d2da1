// The phrase operands of the semantic search and of the title suggestions: quote characters are
// removed from the text first, then it becomes one phrase (query_text.hpp's fts_phrase_operand).
// Pure text; bound as the MATCH parameter.
#pragma once

#include <string>
#include <string_view>

namespace lumora::search {

// The query without ASCII `"` and `'`, as one phrase.
std::string semantic_phrase(std::string_view query);

// The partial query without ASCII `"`, as one phrase.
std::string suggestion_phrase(std::string_view partial);

}  // namespace lumora::search
