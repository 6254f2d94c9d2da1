// The search palette's history (record, pin, clear, the recent list) and suggestions, and the
// recently viewed lectures, through the dispatcher on a migrated database.
#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "support/database.hpp"
#include "support/database_commands.hpp"

namespace lumora {
namespace {

using Lines = std::vector<std::string>;

class SearchHistoryTest : public test::DbCommandTest {
protected:
    void record(std::string_view query, std::int64_t count = 1) {
        EXPECT_EQ(ok("record_search_history",
                     R"({"query":)" + json::quote(query) + R"(,"resultCount":)" + std::to_string(count) + "}"),
                  "null");
    }
    // Rows of search_history as "query|pinned", oldest first.
    Lines history() { return rows("SELECT query || '|' || is_pinned FROM search_history ORDER BY rowid"); }
    // A history row with a fixed time, for ordering tests.
    void history_row(std::string_view id, std::string_view query, std::string_view at, int pinned = 0) {
        sql("INSERT INTO search_history (id, query, result_count, is_pinned, created_at) VALUES (" +
            test::quote_sql(id) + ", " + test::quote_sql(query) + ", 0, " + std::to_string(pinned) + ", " +
            test::quote_sql(at) + ")");
    }
    std::string suggestions(std::string_view partial) {
        return ok("get_search_suggestions", R"({"partialQuery":)" + json::quote(partial) + "}");
    }
};

TEST_F(SearchHistoryTest, RecordWritesOneRowPerSearch) {
    record("photosynthesis", 4);
    record("photosynthesis", 0);
    record("  Photosynthesis ", 4294967295);
    EXPECT_EQ(rows("SELECT query || '|' || result_count || '|' || is_pinned || '|' || is_favorite FROM search_history "
                   "ORDER BY rowid"),
              (Lines{"photosynthesis|4|0|0", "photosynthesis|0|0|0", "  Photosynthesis |4294967295|0|0"}));
    // Ids are fresh UUID v4 texts; the time is SQLite's date-time text of now.
    EXPECT_EQ(count("SELECT count(DISTINCT id) FROM search_history WHERE id GLOB "
                    "'[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]-[0-9a-f][0-9a-f][0-9a-f][0-9a-f]-4*'"),
              3);
    EXPECT_EQ(count("SELECT count(*) FROM search_history WHERE created_at = datetime(created_at) AND "
                    "abs(strftime('%s', 'now') - strftime('%s', created_at)) < 60"),
              3);
    EXPECT_EQ(fails("record_search_history", R"({"query":"q","resultCount":-1})"),
              "invalid args `resultCount` for command `record_search_history`: invalid value: integer `-1`, expected "
              "u32");
}

TEST_F(SearchHistoryTest, PinAndClear) {
    struct Step {
        const char* command;
        const char* args;
        Lines after;
    };
    record("calculus");
    record("calculus");
    record("Calculus");
    record("algebra");
    const Step steps[] = {
        // Every row of the exact text, nothing else (case counts).
        {"pin_search", R"({"query":"calculus","pinned":true})",
         {"calculus|1", "calculus|1", "Calculus|0", "algebra|0"}},
        // A text never recorded: nothing changes, nothing is created.
        {"pin_search", R"({"query":"geometry","pinned":true})",
         {"calculus|1", "calculus|1", "Calculus|0", "algebra|0"}},
        // Without an id: the unpinned rows go, both pinned ones stay.
        {"clear_search_history", R"({"entryId":null})", {"calculus|1", "calculus|1"}},
        {"clear_search_history", R"({"entryId":"no-such-row"})", {"calculus|1", "calculus|1"}},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(ok(s.command, s.args), "null") << s.command << " " << s.args;
        EXPECT_EQ(history(), s.after) << s.command << " " << s.args;
    }
    // With the id of a pinned row: that row goes.
    const std::string first = rows("SELECT id FROM search_history ORDER BY rowid LIMIT 1").at(0);
    EXPECT_EQ(ok("clear_search_history", R"({"entryId":")" + first + R"("})"), "null");
    EXPECT_EQ(history(), (Lines{"calculus|1"}));
    EXPECT_EQ(ok("pin_search", R"({"query":"calculus","pinned":false})"), "null");
    EXPECT_EQ(ok("clear_search_history"), "null");
    EXPECT_EQ(history(), Lines{});
}

TEST_F(SearchHistoryTest, ListGivesTheNewestRowOfEachText) {
    history_row("a1", "alpha", "2026-01-01 10:00:00");
    history_row("b1", "beta", "2026-01-01 10:00:01", 1);
    history_row("a2", "alpha", "2026-01-01 10:00:02");
    history_row("c1", "gamma", "2026-01-01 10:00:02");  // same second as a2, written later
    history_row("b2", "beta", "2025-12-31 09:00:00");   // older text of beta, written last
    history_row("d1", "Alpha", "2026-01-01 09:00:00");
    EXPECT_EQ(ok("list_search_history", R"({"limit":10})"),
              R"([{"id":"c1","query":"gamma"},{"id":"a2","query":"alpha"},{"id":"b1","query":"beta"},)"
              R"({"id":"d1","query":"Alpha"}])");
    EXPECT_EQ(ok("list_search_history", R"({"limit":2})"),
              R"([{"id":"c1","query":"gamma"},{"id":"a2","query":"alpha"}])");
    EXPECT_EQ(ok("list_search_history", R"({"limit":0})"), "[]");
    EXPECT_EQ(fails("list_search_history", "{}"),
              "invalid args `limit` for command `list_search_history`: command list_search_history missing required "
              "key limit");
    EXPECT_EQ(fails("list_search_history", R"({"limit":4294967296})"),
              "invalid args `limit` for command `list_search_history`: invalid value: integer `4294967296`, expected "
              "u32");
}

TEST_F(SearchHistoryTest, Suggestions) {
    lecture("L1", "Linear algebra basics");
    lecture("L2", "");
    sql("INSERT INTO folders (id, name) VALUES ('F1', 'Algebra folder')");
    // Transcripts are indexed without a title: never a suggestion.
    sql("INSERT INTO transcripts (id, lecture_id, content) VALUES ('T1', 'L1', 'algebra basics everywhere')");
    history_row("h1", "algebra one", "2026-01-01 10:00:00");
    history_row("h2", "algebra two", "2026-01-01 10:00:01");
    history_row("h3", "ALGEBRA three", "2026-01-01 10:00:02");
    history_row("h4", "algebra four", "2026-01-01 10:00:03");
    history_row("h5", "algebra four", "2026-01-01 10:00:04");
    history_row("h6", "x", "2026-01-01 10:00:05");
    history_row("h7", "100% sure", "2026-01-01 10:00:06");

    const auto types = [&](std::string_view partial) {
        Lines out;
        for (const auto& s : ok_value("get_search_suggestions", R"({"partialQuery":)" + json::quote(partial) + "}"))
            out.push_back(s.at("suggestionType").get<std::string>() + ":" + s.at("text").get<std::string>());
        return out;
    };
    struct Case {
        const char* partial;
        Lines expected;
    };
    const Case cases[] = {
        // Three distinct history texts (case folded by LIKE), then the titles of the phrase by rank.
        {"algebra",
         {"history:algebra four", "history:ALGEBRA three", "history:algebra two", "folder:Algebra folder",
          "lecture:Linear algebra basics"}},
        {"\"algebra\" basics", {"lecture:Linear algebra basics"}},
        // The start of a word: history matches, the phrase does not.
        {"alg", {"history:algebra four", "history:ALGEBRA three", "history:algebra two"}},
        // Empty: the newest three texts, no titles.
        {"", {"history:100% sure", "history:x", "history:algebra four"}},
        // `_` and `%` keep their LIKE meaning.
        {"_", {"history:100% sure", "history:x", "history:algebra four"}},
        {"%", {"history:100% sure", "history:x", "history:algebra four"}},
        {"0% s", {"history:100% sure"}},
        // Operator words and column filters are plain words of the phrase.
        {"basics OR title:x", {}},
        {"NEAR", {}},
        {"\"", {}},  // no earlier query holds a quote; the phrase is empty
    };
    for (const auto& c : cases) EXPECT_EQ(types(c.partial), c.expected) << c.partial;
    EXPECT_EQ(suggestions("linear"), R"([{"text":"Linear algebra basics","suggestionType":"lecture"}])");
}

TEST_F(SearchHistoryTest, FailingStatementsAnswerOnlyTheirError) {
    history_row("h1", "zero", "2026-01-01 10:00:00");
    // A NUL inside the phrase reads as a blank (search_folder_library_test has the rest).
    EXPECT_EQ(ok("get_search_suggestions", R"({"partialQuery":"zero\u0000"})"),
              R"([{"text":"zero","suggestionType":"history"}])");
    sql("DROP TABLE search_history");
    const std::string gone = "Database error: error returned from database: (code: 1) no such table: search_history";
    EXPECT_EQ(fails("get_search_suggestions", R"({"partialQuery":"zero"})"), gone);
    EXPECT_EQ(fails("list_search_history", R"({"limit":5})"), gone);
    EXPECT_EQ(fails("record_search_history", R"({"query":"q","resultCount":1})"), gone);
    EXPECT_EQ(fails("pin_search", R"({"query":"q","pinned":true})"), gone);
    EXPECT_EQ(fails("clear_search_history"), gone);
}

// --- recently viewed ------------------------------------------------------------------------------

class RecentlyViewedTest : public test::DbCommandTest {
protected:
    void view(std::string_view id) {
        EXPECT_EQ(ok("recently_viewed_add", R"({"lectureId":)" + json::quote(id) + "}"), "null");
    }
    Lines listed() {
        Lines out;
        for (const auto& item : ok_value("recently_viewed_list"))
            out.push_back(item.at("lectureId").get<std::string>());
        return out;
    }
};

TEST_F(RecentlyViewedTest, ViewsMoveToTheTop) {
    lecture("A", "Algebra");
    lecture("B", "Biology");
    view("A");
    view("B");
    view("A");
    EXPECT_EQ(listed(), (Lines{"A", "B"}));
    EXPECT_EQ(count("SELECT count(*) FROM recently_viewed"), 2);
    const auto items = ok_value("recently_viewed_list");
    EXPECT_EQ(items[0].at("title"), "Algebra");
    const std::int64_t at = items[0].at("viewedAt").get<std::int64_t>();
    const std::int64_t now = count("SELECT CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)");
    EXPECT_LT(std::llabs(now - at), 60'000);
    EXPECT_TRUE(ok("recently_viewed_list")
                    .starts_with(R"([{"lectureId":"A","viewedAt":)" + std::to_string(at) + R"(,"title":"Algebra"},)"));
}

TEST_F(RecentlyViewedTest, TwentyNewestTrashAndCascade) {
    for (int i = 0; i < 25; ++i) {
        const std::string id = "L" + std::to_string(i);
        lecture(id, "Lecture " + std::to_string(i));
        sql("INSERT INTO recently_viewed (lecture_id, viewed_at) VALUES ('" + id + "', " + std::to_string(1000 + i) +
            ")");
    }
    Lines newest;
    for (int i = 24; i >= 5; --i) newest.push_back("L" + std::to_string(i));
    EXPECT_EQ(listed(), newest);
    EXPECT_EQ(count("SELECT count(*) FROM recently_viewed"), 25);

    // The library's trash hides a lecture; restoring brings it back in its old place.
    sql("UPDATE lectures SET deleted_at = 1 WHERE id = 'L24'");
    Lines without = newest;
    without.erase(without.begin());
    without.push_back("L4");
    EXPECT_EQ(listed(), without);
    sql("UPDATE lectures SET deleted_at = NULL WHERE id = 'L24'");
    EXPECT_EQ(listed(), newest);

    // A hard delete takes the row with it.
    sql("DELETE FROM lectures WHERE id = 'L23'");
    EXPECT_EQ(count("SELECT count(*) FROM recently_viewed WHERE lecture_id = 'L23'"), 0);
}

TEST_F(RecentlyViewedTest, SameMillisecondListsTheLaterViewFirst) {
    for (const char* id : {"A", "B", "C"}) lecture(id);
    // Equal times: the row written last comes first; a replaced row counts as written anew.
    sql("INSERT INTO recently_viewed VALUES ('A', 5000), ('B', 5000), ('C', 5000)");
    EXPECT_EQ(listed(), (Lines{"C", "B", "A"}));
    sql("INSERT OR REPLACE INTO recently_viewed VALUES ('A', 5000)");
    EXPECT_EQ(listed(), (Lines{"A", "C", "B"}));
}

TEST_F(RecentlyViewedTest, NullsAndFailures) {
    // A row whose lecture is missing (written with foreign keys off) shows with title null.
    {
        auto conn = pool().acquire().value();
        ASSERT_TRUE(conn->exec("PRAGMA foreign_keys = OFF").ok());
        ASSERT_TRUE(conn->exec("INSERT INTO recently_viewed VALUES ('ghost', 7)").ok());
        ASSERT_TRUE(conn->exec("PRAGMA foreign_keys = ON").ok());
    }
    EXPECT_EQ(ok("recently_viewed_list"), R"([{"lectureId":"ghost","viewedAt":7,"title":null}])");

    EXPECT_EQ(fails("recently_viewed_add", R"({"lectureId":"nobody"})"),
              "Internal error: error returned from database: (code: 787) FOREIGN KEY constraint failed");
    EXPECT_EQ(fails("recently_viewed_add", "{}"),
              "invalid args `lectureId` for command `recently_viewed_add`: command recently_viewed_add missing "
              "required key lectureId");
    sql("DROP TABLE recently_viewed");
    EXPECT_EQ(fails("recently_viewed_list"),
              "Internal error: error returned from database: (code: 1) no such table: recently_viewed");
}

}  // namespace
}  // namespace lumora
