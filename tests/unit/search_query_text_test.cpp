// The query text of the search commands: words, quoting and both operand forms, each accepted
// by FTS5 on a table with the universal index's columns and tokenizer.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "services/search/query_text.hpp"

namespace lumora {
namespace {

using Words = std::vector<std::string>;

// An in-memory table shaped like the universal index, holding one row.
class Fts {
public:
    Fts() {
        sqlite3_open(":memory:", &db_);
        exec("CREATE VIRTUAL TABLE g USING fts5(entity_type UNINDEXED, entity_id UNINDEXED, parent_lecture_id "
             "UNINDEXED, title, body, metadata UNINDEXED, tokenize='unicode61 remove_diacritics 2')");
    }
    ~Fts() { sqlite3_close(db_); }
    void exec(const char* sql) { ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    void put(std::string_view title, std::string_view body) {
        exec("DELETE FROM g");
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_, "INSERT INTO g(entity_type, entity_id, title, body) VALUES ('x', 'y', ?1, ?2)", -1, &st,
                           nullptr);
        sqlite3_bind_text(st, 1, title.data(), static_cast<int>(title.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
    }
    // "match", "no match", or FTS5's error.
    std::string match(const std::string& expr) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_, "SELECT count(*) FROM g WHERE g MATCH ?1", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, expr.data(), static_cast<int>(expr.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(st);
        std::string out = rc == SQLITE_ROW ? (sqlite3_column_int(st, 0) ? "match" : "no match") : sqlite3_errmsg(db_);
        sqlite3_finalize(st);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

TEST(SearchQueryTextTest, WordsAreAlphanumericRunsBetweenBlanks) {
    const struct {
        std::string query;
        Words words;
    } cases[] = {
        {"k-means clustering", {"k", "means", "clustering"}},
        {"  self\tattention\n", {"self", "attention"}},
        {"title:\"NEAR\" (a OR b)*", {"title", "NEAR", "a", "OR", "b"}},
        {"^x' y\" z*", {"x", "y", "z"}},
        {"café naïve Ærø", {"café", "naïve", "Ærø"}},
        {"東京大学 Москва", {"東京大学", "Москва"}},
        {"Ⅻ x² ½ ٣", {"Ⅻ", "x²", "½", "٣"}},  // Nl, No and Nd count as numbers
        {"a\u3000b\u00a0c\u2028d", {"a", "b", "c", "d"}},  // Unicode White_Space
        {"a\ufeffb", {"a", "b"}},                           // U+FEFF: neither
        {"e\u0301t\u00e9", {"e", "t\u00e9"}},               // a combining mark splits (composed text stays whole)
        {std::string("a\xff" "b\xc3", 4), {"a", "b"}},      // bytes of no valid sequence are blanks
        {std::string("a\0b", 3), {"a", "b"}},
        {"", {}},
        {"?!.,;", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(search::query_words(c.query), c.words) << c.query;
}

TEST(SearchQueryTextTest, OperandForms) {
    EXPECT_EQ(search::fts_quote(R"(say "hi")"), R"("say ""hi""")");
    EXPECT_EQ(search::fts_prefix_term("means"), R"("means"*)");
    EXPECT_EQ(search::fts_prefix_term(R"(a"b)"), R"("a""b"*)");
    EXPECT_EQ(search::fts_prefix_expression("k-means clustering"), R"("k"* AND "means"* AND "clustering"*)");
    EXPECT_EQ(search::fts_prefix_expression("?? --"), R"("")");
    EXPECT_EQ(search::fts_phrase_operand(R"(merge "sort")"), R"("merge ""sort""*")");
}

TEST(SearchQueryTextTest, Fts5AcceptsEveryOperand) {
    Fts fts;
    fts.put("Self-Attention Café", R"(say "hi" to k-means NEAR title)");
    const struct {
        std::string query;
        const char* prefix;  // outcome of fts_prefix_expression
        const char* phrase;  // outcome of fts_phrase_operand
    } cases[] = {
        {"self attention", "match", "match"},
        {"sel att", "match", "no match"},  // prefixes; as a phrase, whole words only
        {"attention self", "match", "no match"},
        {"cafe", "match", "match"},
        {"CAFÉ", "match", "match"},
        {R"(say "hi")", "match", "match"},
        {R"(")", "no match", "no match"},
        {R"(""")", "no match", "no match"},
        {"NEAR(self attention)", "match", "no match"},  // three plain words, all in the row
        {"title:cafe", "match", "no match"},
        {"k-means", "match", "match"},
        {"a OR b", "no match", "no match"},
        {"NOT", "no match", "no match"},
        {"*", "no match", "no match"},
        {"^self", "match", "match"},
        {"(self) AND", "no match", "no match"},
        {"", "no match", "no match"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(fts.match(search::fts_prefix_expression(c.query)), c.prefix);
        EXPECT_EQ(fts.match(search::fts_phrase_operand(c.query)), c.phrase);
    }
}

}  // namespace
}  // namespace lumora
