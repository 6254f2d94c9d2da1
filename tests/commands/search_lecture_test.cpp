// The lecture searches: search_query over the OCR index with its smart mode against the fake
// Gemini embedding service, folder_search over the lecture index, and search_library.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <set>

#include "json/codec.hpp"
#include "services/gemini/service.hpp"
#include "services/search/lecture_search.hpp"
#include "support/database.hpp"
#include "support/database_commands.hpp"
#include "support/fake_services/fake_ai.hpp"

namespace lumora {
namespace {

using fake::Route;
using Lines = std::vector<std::string>;
namespace reply = fake::reply;

// --- search_query ---------------------------------------------------------------------------------

class SearchQueryTest : public test::DbCommandTest {
protected:
    SearchQueryTest() : test::DbCommandTest(test::DbOptions{.max_connections = 1}) {}

    fake::FakeAi ai;

    void SetUp() override {
        DbCommandTest::SetUp();
        lecture("LA", "Algebra");
        lecture("LB", "Biology");
        lecture("LC", "Chemistry");
        lecture("LH", "History");
        ocr("LH", "Photosynthesis converts light");
        ocr("LB", "Café crème and naïve résumé");
        ocr("LC", "C++ & Rust-lang compared");
    }
    void ocr(std::string_view lecture, std::string_view text) {
        sql("INSERT INTO search_index (lecture_id, content, source_type) VALUES (" + test::quote_sql(lecture) + ", " +
            test::quote_sql(text) + ", 'ocr')");
    }
    Lines hit_ids(std::string_view query, std::string_view mode_json = "null") {
        Lines out;
        for (const auto& h : ok_value("search_query", R"({"query":)" + json::quote(query) + R"(,"mode":)" +
                                                          std::string(mode_json) + "}"))
            out.push_back(h.at("lectureId").get<std::string>());
        return out;
    }
    void vector_row(std::string_view id, const char* lecture, std::string_view source_type,
                    const std::vector<float>& v) {
        std::vector<std::uint8_t> blob(v.size() * 4);
        for (std::size_t i = 0; i < v.size(); ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, &v[i], 4);
            for (int b = 0; b < 4; ++b) blob[4 * i + b] = static_cast<std::uint8_t>(bits >> (8 * b));
        }
        auto conn = pool().acquire().value();
        auto st = conn->prepare(
            "INSERT INTO embeddings (id, source_type, source_id, lecture_id, embedding_blob, model, created_at) "
            "VALUES (?, ?, ?, ?, ?, 'text-embedding-004', 0)");
        st.bind(1, id).bind(2, source_type).bind(3, id).bind_blob(5, blob);
        if (lecture)
            st.bind(4, lecture);
        else
            st.bind(4, nullptr);
        ASSERT_TRUE(st.execute().ok());
    }
};

TEST_F(SearchQueryTest, CleansTheQueryIntoPrefixTerms) {
    struct Case {
        const char* query;
        Lines hits;
    };
    const Case cases[] = {
        {"photo", {"LH"}},                     // a word's start
        {"PHOTOSYNTHESIS light", {"LH"}},      // every word, any order, case folded
        {"photosynthesis dark", {}},           // every word must match
        {"?!.,;:()[]{}*^-+\"'", {}},           // punctuation only: the empty phrase
        {"", {}},
        {"c++&rust", {"LC"}},                  // split at + and &
        {"rust-lang", {"LC"}},                 // and at -
        {"crème résu", {"LB"}},                // diacritics stay inside the word
        {"creme", {"LB"}},                     // the index folds diacritics on both sides
        {"light OR biology", {}},              // OR is a plain word
        {"converts:light", {"LH"}},            // a column filter is two plain words
        {"NEAR(light converts)", {}},          // NEAR is a word like any other
        {"light\u3000converts", {"LH"}},       // Unicode white space separates words
    };
    for (const auto& c : cases) EXPECT_EQ(hit_ids(c.query), c.hits) << c.query;
    EXPECT_EQ(ok("search_query", R"({"query":"photo"})"),
              R"([{"lectureId":"LH","snippet":"<b>Photosynthesis</b> converts light","sourceType":"ocr"}])");
}

TEST_F(SearchQueryTest, OneStatementPerCallAndItsFailureIsTheAnswer) {
    std::vector<std::string> traced;
    std::mutex mu;
    {
        auto conn = pool().acquire().value();
        sqlite3_trace_v2(
            conn->handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* ctx, void* stmt, void*) -> int {
                auto* out = static_cast<std::pair<std::mutex*, std::vector<std::string>*>*>(ctx);
                const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
                std::lock_guard lock(*out->first);
                if (sql && std::strstr(sql, "MATCH")) out->second->push_back(sql);
                return 0;
            },
            new std::pair<std::mutex*, std::vector<std::string>*>(&mu, &traced));
    }
    auto matches = [&] {
        std::lock_guard lock(mu);
        auto n = traced.size();
        traced.clear();
        return n;
    };
    for (const char* args : {R"({"query":"photo"})", R"({"query":"\"\"\""})", R"({"query":"a\"b OR c"})"}) {
        (void)ok("search_query", args);
        EXPECT_EQ(matches(), 1u) << args;
    }
    // A NULL where text is required fails the one statement's read: no second statement.
    sql("INSERT INTO search_index (lecture_id, content, source_type) VALUES (NULL, 'photo album', 'ocr')");
    const std::string failed = fails("search_query", R"({"query":"photo"})");
    EXPECT_TRUE(failed.starts_with("Database error: ")) << failed;
    EXPECT_EQ(matches(), 1u);
    // Plain modes fail the same way; smart mode drops it (and, without a key, answers nothing).
    for (const char* mode : {R"("Smart")", "null", R"("")"})
        EXPECT_EQ(fails("search_query", R"({"query":"photo","mode":)" + std::string(mode) + "}"), failed) << mode;
    EXPECT_EQ(ok("search_query", R"({"query":"photo","mode":"smart"})"), "[]");

    sql("DROP TABLE search_index");
    EXPECT_EQ(fails("search_query", R"({"query":"photo"})"),
              "Database error: error returned from database: (code: 1) no such table: search_index");
    sqlite3_trace_v2(pool().acquire().value()->handle(), 0, nullptr, nullptr);
}

TEST_F(SearchQueryTest, SmartModeAddsCloseVectors) {
    lecture("LD", "Drama");
    (void)ai.store->set("gemini_api_key", "AIza-test");
    ai.fake.always(Route::GeminiEmbed, reply::gemini_embedding({1, 0, 0, 0}));
    // Rows in writing order; scores against (1, 0, 0, 0).
    vector_row("e1", "LA", "note", {1, 0, 0, 0});          // 1.0: taken
    vector_row("e2", "LH", "note", {2, 0, 0, 0});          // 1.0, but LH is a full-text hit
    vector_row("e3", "LA", "artifact", {9, 0, 0, 1});      // 0.9939: a second row of LA, taken
    for (int i = 0; i < 6; ++i)                             // 0.9487 each, all LH
        vector_row("f" + std::to_string(i), "LH", "note", {3, 1, 0, 0});
    vector_row("e4", nullptr, "transcript", {8, 6, 0, 0});  // 0.8: the tenth, lecture ""
    vector_row("e5", "LD", "note", {4, 3, 1, 0});          // 0.7845: eleventh, never added
    vector_row("e6", "LC", "note", {7, 7, 1, 1});          // exactly 0.7: not above it
    vector_row("e7", "LB", "note", {1, 0});                // another length: not scored
    vector_row("e8", "LB", "note", {0, 0, 0, 0});          // zero vector: 0
    EXPECT_EQ(ok("search_query", R"({"query":"photo","mode":"smart"})"),
              R"x([{"lectureId":"LH","snippet":"<b>Photosynthesis</b> converts light","sourceType":"ocr"},)x"
              R"x({"lectureId":"LA","snippet":"Semantic match (similarity: 100%)","sourceType":"note"},)x"
              R"x({"lectureId":"LA","snippet":"Semantic match (similarity: 99%)","sourceType":"artifact"},)x"
              R"x({"lectureId":"","snippet":"Semantic match (similarity: 80%)","sourceType":"transcript"}])x");
    const auto sent = ai.fake.requests(Route::GeminiEmbed);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/v1/models/text-embedding-004:embedContent");
    EXPECT_EQ(sent[0].body, R"({"content":{"parts":[{"text":"photo"}]},"model":"models/text-embedding-004"})");

    // Other modes never embed.
    for (const char* mode : {R"("Smart")", "null", R"("SMART")"}) {
        EXPECT_EQ(hit_ids("photo", mode), Lines{"LH"});
    }
    EXPECT_EQ(ai.fake.requests(Route::GeminiEmbed).size(), 1u);
    // Without a full-text hit the first ten rows above 0.7 are all taken, in score order.
    EXPECT_EQ(hit_ids("zzz", R"("smart")"), (Lines{"LA", "LH", "LA", "LH", "LH", "LH", "LH", "LH", "LH", ""}));
}

TEST(SemanticScoring, PercentOfTheSnippet) {
    // The percentage, rounded to the nearest whole number.
    const std::vector<records::SearchHit> none;
    auto pct = [&](float score) {
        auto out = search::semantic_additions({{"L", "note", score}}, none);
        return out.empty() ? std::string("-") : out[0].snippet;
    };
    EXPECT_EQ(pct(0.8234f), "Semantic match (similarity: 82%)");
    EXPECT_EQ(pct(0.875f), "Semantic match (similarity: 88%)");  // half away from zero
    EXPECT_EQ(pct(0.99995f), "Semantic match (similarity: 100%)");
    EXPECT_EQ(pct(0.70000005f), "Semantic match (similarity: 70%)");
    EXPECT_EQ(pct(0.7f), "-");
}

TEST_F(SearchQueryTest, SmartModeFailures) {
    vector_row("e1", "LA", "note", {1, 0, 0, 0});
    const std::string line = "[SearchService] Embedding failed, falling back to FTS5: ";
    // No key: the line on standard error, the full-text hits, nothing sent.
    testing::internal::CaptureStderr();
    EXPECT_EQ(hit_ids("photo", R"("smart")"), Lines{"LH"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + "Internal error: " + std::string(gemini::kNoKey) + "\n");
    EXPECT_TRUE(ai.fake.requests().empty());

    // The service failing: the same fallback with its text.
    (void)ai.store->set("gemini_api_key", "AIza-test");
    ai.fake.script(Route::GeminiEmbed, reply::status(500, "down"));  // asked once, never again
    testing::internal::CaptureStderr();
    EXPECT_EQ(hit_ids("photo", R"("smart")"), Lines{"LH"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              line + "Internal error: Embedding API Error 500 Internal Server Error: down\n");

    // Stored vectors that cannot be read: Internal with the database's text.
    ai.fake.always(Route::GeminiEmbed, reply::gemini_embedding({1, 0, 0, 0}));
    sql("INSERT INTO embeddings (id, source_type, source_id, lecture_id, embedding_blob, model, created_at) VALUES "
        "('bad', 'note', 'bad', 'LA', 'not a blob', 'm', 0)");
    const std::string unreadable = fails("search_query", R"({"query":"photo","mode":"smart"})");
    EXPECT_TRUE(unreadable.starts_with("Internal error: ") && !unreadable.starts_with("Internal error: Database"))
        << unreadable;
    sql("DROP TABLE embeddings");
    EXPECT_EQ(fails("search_query", R"({"query":"photo","mode":"smart"})"),
              "Internal error: error returned from database: (code: 1) no such table: embeddings");
}

}  // namespace
}  // namespace lumora
