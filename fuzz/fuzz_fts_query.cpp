// The search query text on arbitrary input (the part that is valid UTF-8, as every query decoded
// from JSON is): the prefix expression must be quoted prefix terms joined by " AND " (or the
// empty phrase) that an FTS5 MATCH over a table with the universal index's columns and
// tokenizer accepts; the phrase operand (the folder search's) and the quote-stripped phrases of
// the semantic search and the suggestions must be accepted likewise unless the text holds U+0000.
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/utf8.hpp"
#include "services/search/lecture_operands.hpp"
#include "services/search/query_text.hpp"

namespace {

using namespace lumora;

void require(bool ok) {
    if (!ok) std::abort();
}

sqlite3* index_db() {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        require(sqlite3_open(":memory:", &d) == SQLITE_OK);
        require(sqlite3_exec(d,
                             "CREATE VIRTUAL TABLE global_search_index USING fts5(entity_type UNINDEXED, entity_id "
                             "UNINDEXED, parent_lecture_id UNINDEXED, title, body, metadata UNINDEXED, "
                             "tokenize='unicode61 remove_diacritics 2');"
                             "INSERT INTO global_search_index (entity_type, entity_id, title, body) VALUES "
                             "('lecture', 'a', 'Self-Attention Café', 'k-means NEAR clustering AND NOT'),"
                             "('note', 'b', NULL, 'title: \"quoted\" text');",
                             nullptr, nullptr, nullptr) == SQLITE_OK);
        return d;
    }();
    return db;
}

// Whether MATCH accepts `expression` (every row stepped).
bool accepted(const std::string& expression) {
    sqlite3_stmt* st = nullptr;
    require(sqlite3_prepare_v2(index_db(),
                               "SELECT entity_id, snippet(global_search_index, 4, '<b>', '</b>', '...', 64) FROM "
                               "global_search_index WHERE global_search_index MATCH ? ORDER BY rank",
                               -1, &st, nullptr) == SQLITE_OK);
    sqlite3_bind_text(st, 1, expression.data(), static_cast<int>(expression.size()), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {}
    sqlite3_finalize(st);
    return rc == SQLITE_DONE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view query = input.substr(0, utf8::valid_prefix(input));

    const auto words = search::query_words(query);
    const std::string expression = search::fts_prefix_expression(query);
    if (words.empty()) {
        require(expression == "\"\"");
    } else {
        std::string joined;
        for (const auto& w : words) {
            require(!w.empty() && w.find('"') == std::string::npos && w.find('\0') == std::string::npos);
            if (!joined.empty()) joined += " AND ";
            joined += "\"" + w + "\"*";
        }
        require(expression == joined);
    }
    require(accepted(expression));

    const std::string phrase = search::fts_phrase_operand(query);
    require(phrase.size() >= 3 && phrase.front() == '"' && phrase.ends_with("*\""));
    require(accepted(phrase) || query.find('\0') != std::string_view::npos);

    // The semantic search and the title suggestions drop quote characters first: no quote is
    // left inside their phrases, which MATCH accepts unless the text holds U+0000.
    for (const std::string& stripped : {search::semantic_phrase(query), search::suggestion_phrase(query)}) {
        require(stripped.size() >= 3 && stripped.front() == '"' && stripped.ends_with("*\""));
        require(stripped.substr(1, stripped.size() - 3).find('"') == std::string::npos);
        require(accepted(stripped) || query.find('\0') != std::string_view::npos);
    }
    require(search::semantic_phrase(query).find('\'') == std::string::npos);
    return 0;
}
