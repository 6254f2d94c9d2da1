// universal_search end to end through the dispatcher: the query text as FTS5 operands, the
// grouping, the sorts and filters, the diagnostic line, and the semantic pass against the fake
// Gemini service over real HTTP.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>

#include "json/number.hpp"
#include "json/writer.hpp"
#include "services/gemini/service.hpp"
#include "services/search/universal.hpp"
#include "support/database_commands.hpp"
#include "support/fake_services/fake_ai.hpp"

namespace lumora {
namespace {

using fake::Route;
namespace reply = fake::reply;
using namespace std::chrono_literals;
using Ids = std::vector<std::string>;

std::string universal_call(std::string_view query, std::string_view filters = "{}", std::string_view sort = "relevance",
                 std::string_view limit = "10", std::string_view more = "") {
    return R"({"query":)" + json::quote(query) + R"(,"filters":)" + std::string(filters) + R"(,"sort":")" +
           std::string(sort) + R"(","limitPerType":)" + std::string(limit) + std::string(more) + "}";
}

// Entity ids of a list of results, in order.
Ids universal_ids(const json::Value& list) {
    Ids out;
    for (const auto& r : list) out.push_back(r.at("entityId").get<std::string>());
    return out;
}

class UniversalSearchTest : public test::DbCommandTest {
protected:
    fake::FakeAi ai;  // no key unless a test stores one: the semantic pass sends nothing

    json::Value search(std::string_view query, std::string_view filters = "{}", std::string_view sort = "relevance",
                       std::string_view limit = "10", std::string_view more = "") {
        ::testing::internal::CaptureStderr();
        auto v = ok_value("universal_search", universal_call(query, filters, sort, limit, more));
        stderr_ = ::testing::internal::GetCapturedStderr();
        return v;
    }
    // Every entity id the answer holds (bestOverall and the type lists), sorted.
    Ids found(std::string_view query) {
        auto v = search(query);
        std::set<std::string> all;
        for (const auto& r : v.at("bestOverall")) all.insert(r.at("entityId").get<std::string>());
        for (const auto& [type, list] : v.at("resultsByType").items())
            for (const auto& r : list) all.insert(r.at("entityId").get<std::string>());
        return Ids(all.begin(), all.end());
    }
    void store_vector(std::string_view id, std::string_view type, std::string_view lecture, const std::vector<float>& v,
                      std::string_view extra_hex = "") {
        std::string hex;
        for (float f : v) {
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            char b[9];
            std::snprintf(b, sizeof b, "%02x%02x%02x%02x", bits & 0xff, bits >> 8 & 0xff, bits >> 16 & 0xff,
                          bits >> 24);
            hex += b;
        }
        hex += extra_hex;
        sql("INSERT INTO embeddings (id, source_type, source_id, lecture_id, embedding_blob, model, created_at) "
            "VALUES ('e_" + std::string(id) + "', '" + std::string(type) + "', '" + std::string(id) + "', " +
            (lecture.empty() ? std::string("NULL") : "'" + std::string(lecture) + "'") + ", X'" + hex + "', 'm', 0)");
    }

    std::string stderr_;
};

TEST_F(UniversalSearchTest, QueryTextNeverReachesFts5AsSyntax) {
    sql("INSERT INTO lectures (id, title, course_label, tags_flat, duration_ms) VALUES "
        "('L1', 'Self-Attention in Transformers', 'ML', 'deep learning', 0),"
        "('L2', 'Café économique', NULL, NULL, 0),"
        "('L3', 'AND OR NOT NEAR keywords', NULL, NULL, 0);"
        "INSERT INTO notes (id, lecture_id, content) VALUES ('n1', 'L1', 'title: quoted \"phrase\" here');"
        "INSERT INTO transcripts (id, lecture_id, content) VALUES ('t1', 'L1', 'k-means clustering ^caret (paren) "
        "star* naïve');");
    std::string many;
    for (int i = 0; i < 1500; ++i) many += "self attention ";
    const struct {
        std::string query;
        Ids expected;
    } cases[] = {
        {"self-attention", {"L1"}},
        {"k-means clustering", {"t1"}},
        {"AND", {"L3"}},
        {"NOT near", {"L3"}},
        {"NEAR(self attention)", {}},  // NEAR is a required word here, and L1 lacks it
        {"self OR nothingatall", {}},  // every word is required, OR included
        {"title:quoted", {"n1"}},      // not a column filter: n1's title is NULL
        {"title:transformers", {}},
        {"\"phrase\"", {"n1"}},
        {"\"phrase", {"n1"}},
        {"quo\"ted", {}},  // two words, quo and ted; ted begins no word of n1
        {"star*", {"cmd_record", "t1"}},  // "Start Recording" begins with star too
        {"*", {}},
        {"^caret", {"t1"}},
        {"(paren)", {"t1"}},
        {"-clustering", {"t1"}},
        {"cafe economique", {"L2"}},  // diacritics removed from the index and from the query
        {"CAFÉ ÉCONOMIQUE", {"L2"}},
        {"naive", {"t1"}},
        {"naïve", {"t1"}},
        {"tran", {"L1"}},  // each word is a prefix
        {"", {}},
        {"   \t\n", {}},
        {"???", {}},
        {"!@#$%^&*()_+-=[]{};':\",./<>?\\|`~", {}},
        {many, {"L1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.substr(0, 60));
        EXPECT_EQ(found(c.query), c.expected);
        EXPECT_TRUE(stderr_.find("completed in") != std::string::npos);
    }
}

TEST_F(UniversalSearchTest, GroupsByTypeWithinTheStatementLimit) {
    // 8 lectures (older) and 10 notes (newer) hold the word: sorted oldest first, the lectures lead.
    for (int i = 0; i < 8; ++i)
        sql("INSERT INTO lectures (id, title, duration_ms, updated_at) VALUES ('L" + std::to_string(i) +
            "', 'graphene " + std::to_string(i) + "', 0, '2023-01-0" + std::to_string(i + 1) + "')");
    for (int i = 0; i < 10; ++i)
        sql("INSERT INTO notes (id, lecture_id, content, updated_at) VALUES ('n" + std::to_string(i) +
            "', 'L0', 'graphene sheet', '2024-01-" + std::to_string(10 + i) + "')");

    // limitPerType 3: LIMIT 15 returns the 8 lectures and 7 notes.
    auto v = search("graphene", "{}", "oldest", "3");
    EXPECT_EQ(v.at("totalCounts"), json::Value::parse(R"({"lecture":8,"note":7})"));
    EXPECT_EQ(universal_ids(v.at("resultsByType").at("lecture")), (Ids{"L0", "L1", "L2"}));
    EXPECT_EQ(universal_ids(v.at("resultsByType").at("note")), (Ids{"n0", "n1", "n2"}));
    EXPECT_EQ(universal_ids(v.at("bestOverall")), (Ids{"L0", "L1", "L2", "L3", "L4", "L5"}));
    EXPECT_TRUE(v.at("nextCursor").is_null());

    // The limit is computed in 64 bits: 858993460 × 5 would wrap to 4 in 32, and the largest
    // value must not turn into a negative (unlimited) or small one either.
    for (const char* limit : {"858993460", "4294967295"}) {
        SCOPED_TRACE(limit);
        auto all = search("graphene", "{}", "oldest", limit);
        EXPECT_EQ(all.at("totalCounts"), json::Value::parse(R"({"lecture":8,"note":10})"));
        EXPECT_EQ(all.at("bestOverall").size(), 18u);
        EXPECT_EQ(all.at("resultsByType").at("note").size(), 10u);
    }

    // limitPerType 0: LIMIT 0, nothing at all (the semantic pass runs and, without a key, adds nothing).
    EXPECT_EQ(search("graphene", "{}", "relevance", "0"),
              json::Value::parse(R"({"resultsByType":{},"totalCounts":{},"bestOverall":[],"nextCursor":null})"));
    // Any cursor: still no next one.
    EXPECT_TRUE(search("graphene", "{}", "relevance", "3", R"(,"cursor":"page-2")").at("nextCursor").is_null());
    EXPECT_TRUE(search("graphene", "{}", "relevance", "3", R"(,"cursor":null)").at("nextCursor").is_null());
}

TEST_F(UniversalSearchTest, SortsAndFilters) {
    sql("INSERT INTO lectures (id, title, duration_ms, updated_at, is_favorite) VALUES "
        "('Lb', 'Orbit bravo', 0, '2024-03-01', 0), ('La', 'Orbit alpha orbit orbit', 0, '2024-01-01', 1),"
        "('Lc', 'Orbit charlie', 0, '2024-02-01', 0);"
        "INSERT INTO notes (id, lecture_id, content, updated_at) VALUES ('nz', 'Lb', 'orbit', '2024-04-01')");
    // Relevance (and duration) hand the order to FTS5's rank.
    Ids by_rank;
    for (const auto& r : rows("SELECT m.entity_id FROM global_search_index fts JOIN search_index_meta m ON "
                              "fts.entity_type = m.entity_type AND fts.entity_id = m.entity_id WHERE "
                              "global_search_index MATCH '\"orbit\"*' ORDER BY fts.rank"))
        by_rank.push_back(r);
    const struct {
        const char* sort;
        Ids order;
    } sorts[] = {
        {"relevance", by_rank},
        {"duration", by_rank},
        {"newest", {"nz", "Lb", "Lc", "La"}},
        {"oldest", {"La", "Lc", "Lb", "nz"}},
        {"alphabetical", {"nz", "La", "Lb", "Lc"}},  // nz's title is NULL, first in ascending order
    };
    for (const auto& s : sorts) {
        SCOPED_TRACE(s.sort);
        EXPECT_EQ(universal_ids(search("orbit", "{}", s.sort).at("bestOverall")), s.order);
    }
    auto popular = universal_ids(search("orbit", "{}", "popularity").at("bestOverall"));
    std::sort(popular.begin(), popular.end());
    EXPECT_EQ(popular, (Ids{"La", "Lb", "Lc", "nz"}));

    const struct {
        const char* filters;
        Ids found;
    } filters[] = {
        {R"({"entityTypes":["note"]})", {"nz"}},
        {R"({"entityTypes":["note","lecture"]})", {"nz", "Lb", "Lc", "La"}},
        {R"({"entityTypes":[]})", {"nz", "Lb", "Lc", "La"}},
        {R"({"entityTypes":["lecture') OR 1=1 --"]})", {}},
        {R"({"entityTypes":["lecture\" OR \"1\"=\"1"]})", {}},
        {R"({"favoritesOnly":true})", {"La"}},
        {R"({"favoritesOnly":false,"subject":"x","folder":"y","dateRange":["2030-01-01","2030-01-02"]})",
         {"nz", "Lb", "Lc", "La"}},
        {R"({"entityTypes":["lecture"],"favoritesOnly":true})", {"La"}},
    };
    for (const auto& f : filters) {
        SCOPED_TRACE(f.filters);
        EXPECT_EQ(universal_ids(search("orbit", f.filters, "newest").at("bestOverall")), f.found);
    }
}

TEST_F(UniversalSearchTest, ResultFieldsScoreTextAndDiagnostics) {
    lecture("L1", "Parent lecture");
    sql("INSERT INTO transcripts (id, lecture_id, content, generated_at) VALUES ('t1', 'L1', 'the plasma physics "
        "lecture', '2024-05-05 10:00:00')");
    ::testing::internal::CaptureStderr();
    const std::string text = ok("universal_search", universal_call("Plasma!"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_match(err, std::regex(R"(\[SearchService\] universal_search for 'Plasma!' completed in \d+ ms\n)")))
        << err;

    // The score is FTS5's rank as a 32-bit float, in its shortest form.
    const double rank = std::stod(rows("SELECT rank FROM global_search_index WHERE global_search_index MATCH "
                                       "'\"plasma\"*'")
                                      .at(0));
    const std::string one = R"({"entityType":"transcript","entityId":"t1","parentLectureId":"L1","title":null,)"
                            R"("bodySnippet":"the <b>plasma</b> physics lecture","score":)" +
                            json::format_f32(static_cast<float>(rank)) + R"(,"updatedAt":"2024-05-05 10:00:00"})";
    EXPECT_EQ(text, R"({"resultsByType":{"transcript":[)" + one + R"(]},"totalCounts":{"transcript":1},"bestOverall":[)" +
                        one + R"(],"nextCursor":null})");

    // A lecture's stored title comes back, not its snippet; an unreadable parent becomes null.
    sql("UPDATE search_index_meta SET parent_lecture_id = X'4c31' WHERE entity_id = 't1'");  // a blob
    auto t = search("plasma").at("bestOverall").at(0);
    EXPECT_TRUE(t.at("parentLectureId").is_null());
    auto l = search("parent").at("bestOverall").at(0);
    EXPECT_EQ(l.at("title"), "Parent lecture");

    // A failing statement: the Database error, and no diagnostic line.
    sql("DROP TABLE search_index_meta");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(fails("universal_search", universal_call("plasma")),
              "Database error: error returned from database: (code: 1) no such table: search_index_meta");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(UniversalSearchTest, SemanticPassRunsOnlyForAVisibleQueryWithoutHits) {
    lecture("L1", "Topology");
    (void)ai.store->set("gemini_api_key", "AIza-search");
    ai.fake.always(Route::GeminiEmbed, reply::gemini_embedding({1, 0}));
    store_vector("s1", "transcript", "L1", {1, 0});

    search("topology");  // hits: no request
    search("");
    search(" \t ");
    EXPECT_TRUE(ai.fake.requests(Route::GeminiEmbed).empty());

    // The query as received, punctuation and all (the cleaned text would be empty).
    auto v = search(" ??? ");
    auto sent = ai.fake.requests(Route::GeminiEmbed);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json->at("content").at("parts").at(0).at("text"), " ??? ");
    EXPECT_EQ(universal_ids(v.at("bestOverall")), (Ids{"s1"}));
    EXPECT_TRUE(v.at("resultsByType").empty());
    EXPECT_TRUE(v.at("totalCounts").empty());
    const auto& m = v.at("bestOverall").at(0);
    EXPECT_EQ(m.at("entityType"), "transcript");
    EXPECT_EQ(m.at("parentLectureId"), "L1");
    EXPECT_EQ(m.at("title"), "Semantic Match (100%)");
    EXPECT_TRUE(m.at("bodySnippet").is_null());
    EXPECT_EQ(m.at("score"), 1.0);
    EXPECT_TRUE(std::regex_match(m.at("updatedAt").get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)")));

    // limitPerType 0 still asks (for a visible query) and adds nothing.
    EXPECT_TRUE(search("unmatched", "{}", "relevance", "0").at("bestOverall").empty());
    EXPECT_EQ(ai.fake.requests(Route::GeminiEmbed).size(), 2u);
}

TEST_F(UniversalSearchTest, SemanticMatchesAboveTheThreshold) {
    lecture("L1", "Topology");
    (void)ai.store->set("gemini_api_key", "AIza-search");
    ai.fake.always(Route::GeminiEmbed, reply::gemini_embedding({1, 0}));
    const std::vector<float> at_threshold{6.5f, 7.59934187f};
    ASSERT_EQ(search::cosine_similarity(std::vector<float>{1, 0}, at_threshold), 0.65f);  // the fixture's premise
    store_vector("at", "note", "", at_threshold);              // exactly 0.65: not above
    store_vector("above", "note", "L1", {0.66f, 0.75f});       // ~0.661
    store_vector("zero", "note", "", {0, 0});                  // similarity 0
    store_vector("longer", "note", "", {1, 0, 0});             // another length: dropped
    store_vector("trail", "quiz", "", {2, 0}, "ffeedd");       // 1.0, the 3 trailing bytes ignored
    store_vector("best", "message", "", {5, 0});               // 1.0, after "trail" (equal: stored order)
    store_vector("near", "flashcard", "", {0.8f, 0.2f});       // ~0.970

    auto v = search("nothing here");
    EXPECT_EQ(universal_ids(v.at("bestOverall")), (Ids{"trail", "best", "near", "above"}));
    EXPECT_EQ(v.at("bestOverall").at(2).at("title"), "Semantic Match (97%)");
    EXPECT_EQ(v.at("bestOverall").at(3).at("title"), "Semantic Match (66%)");

    // Only the best limitPerType rows are candidates.
    EXPECT_EQ(universal_ids(search("nothing here", "{}", "relevance", "2").at("bestOverall")), (Ids{"trail", "best"}));
    EXPECT_EQ(universal_ids(search("nothing here", "{}", "relevance", "1").at("bestOverall")), (Ids{"trail"}));
}

TEST_F(UniversalSearchTest, SemanticFailuresLeaveTheFullTextAnswer) {
    const auto empty = json::Value::parse(R"({"resultsByType":{},"totalCounts":{},"bestOverall":[],"nextCursor":null})");
    store_vector("s1", "note", "", {1, 0});

    // No key: nothing is sent.
    EXPECT_EQ(search("absent"), empty);
    EXPECT_TRUE(ai.fake.requests().empty());

    (void)ai.store->set("gemini_api_key", "AIza-search");
    ai.fake.script(Route::GeminiEmbed, reply::status(400, "bad request"));
    EXPECT_EQ(search("absent"), empty);
    EXPECT_NE(stderr_.find("[SearchService] universal_search for 'absent' completed in "), std::string::npos);

    ai.fake.always(Route::GeminiEmbed, reply::gemini_embedding({1, 0}));
    sql("DROP TABLE embeddings");
    EXPECT_EQ(search("absent"), empty);
    EXPECT_EQ(ai.fake.requests(Route::GeminiEmbed).size(), 2u);
}

// The palette and smart search ask the embedding service once, within the interactive limit
// (5 s in the program, 400 ms here), and answer from the full-text index when it fails, is
// rate-limited or does not answer; the 300 s request limit and the pipeline's retries do not
// apply to them.
TEST_F(UniversalSearchTest, InteractiveSearchesAnswerWhileTheEmbeddingServiceFails) {
    const auto empty = json::Value::parse(R"({"resultsByType":{},"totalCounts":{},"bestOverall":[],"nextCursor":null})");
    ai.set_timeout(300s);
    ai.set_interactive_timeout(400ms);
    (void)ai.store->set("gemini_api_key", "AIza-search");
    store_vector("s1", "note", "", {1, 0});
    const std::pair<const char*, fake::Reply> failures[] = {
        {"500", reply::status(500, "down")}, {"429", reply::status(429, "slow down")}, {"silent", reply::hang()}};
    for (const auto& [name, failure] : failures) {
        ai.fake.reset();
        ai.fake.always(Route::GeminiEmbed, failure);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(search("absent"), empty) << name;
        EXPECT_EQ(ok_value("search_query", R"({"query":"absent","mode":"smart"})"), json::Value::array()) << name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << name;  // far below 300 s
        EXPECT_EQ(ai.fake.requests(Route::GeminiEmbed).size(), 2u) << name;  // one each, never again
        EXPECT_TRUE(ai.waits().empty()) << name;
    }
    // The pipeline's embedding of the same text still waits and retries (the waits recorded).
    ai.fake.reset();
    ai.fake.always(Route::GeminiEmbed, reply::status(503, "busy"));
    EXPECT_FALSE(gemini::embed_text_gemini("absent", pool()).ok());
    EXPECT_EQ(ai.fake.requests(Route::GeminiEmbed).size(), 4u);
    EXPECT_EQ(ai.waits(), (std::vector<std::chrono::milliseconds>{60s, 60s, 60s}));
}

TEST_F(UniversalSearchTest, SemanticTitleRoundsHalvesAwayFromZero) {
    const struct {
        float similarity;
        const char* title;
    } cases[] = {
        {0.87f, "Semantic Match (87%)"}, {0.825f, "Semantic Match (83%)"},  // 82.5 exactly in float
        {0.6549f, "Semantic Match (65%)"}, {1.0f, "Semantic Match (100%)"},
    };
    for (const auto& c : cases) EXPECT_EQ(search::semantic_match_title(c.similarity), c.title) << c.similarity;
}

}  // namespace
}  // namespace lumora
