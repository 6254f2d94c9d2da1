// rebuild_search_index, get_index_status and seed_stress_data through the dispatcher, and the
// single flight of the backfill: the start-up task and rebuilds at once.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "services/search/backfill.hpp"
#include "support/database_commands.hpp"

namespace lumora {
namespace {

using Rows = std::vector<std::string>;

// Runs the search index commands against a test database and compares the full-text rows, the meta
// rows and the rowid lookup rows with plain SQL. A test writes source rows, calls a command
// through ok_value, ok or fails, then checks both the JSON answer and the tables it left behind.
// The shared check compares counts taken by separate queries, so it runs only when no command is
// in progress. The seeding tests depend on triggers to index what is inserted, and the last test
// uses a bare harness to reach the missing-state error.
class SearchIndexCommandsTest : public test::DbCommandTest {
protected:
    // One full-text row, one meta row and one lookup row (its own rowid, type and id) per
    // entity; the full-text table passes FTS5's integrity check.
    void expect_one_entry_per_entity() {
        // Equal totals alone could hide one duplicate and one missing row, so the next two queries
        // look for each of those separately.
        EXPECT_EQ(count("SELECT count(*) FROM global_search_index"), count("SELECT count(*) FROM search_index_meta"));
        EXPECT_EQ(count("SELECT count(*) FROM (SELECT 1 FROM global_search_index GROUP BY entity_type, entity_id "
                        "HAVING count(*) > 1)"),
                  0);
        EXPECT_EQ(count("SELECT count(*) FROM search_index_meta m WHERE NOT EXISTS (SELECT 1 FROM global_search_index "
                        "g WHERE g.entity_type = m.entity_type AND g.entity_id = m.entity_id)"),
                  0);
        // The lookup must agree on rowid, type and id together. IS is used because it treats two
        // NULLs as equal, where = would give NULL.
        EXPECT_EQ(count("SELECT count(*) FROM global_search_index g WHERE (SELECT count(*) FROM global_search_rowids r "
                        "WHERE r.fts_rowid = g.rowid AND r.entity_type IS g.entity_type AND r.entity_id IS "
                        "g.entity_id) <> 1"),
                  0);
        // The query above cannot see lookup rows whose full-text row is gone; equal totals rule
        // those leftovers out.
        EXPECT_EQ(count("SELECT count(*) FROM global_search_rowids"), count("SELECT count(*) FROM global_search_index"));
        // FTS5 takes commands as inserts into the column named after the table. This one raises an
        // error when the index structure is inconsistent.
        sql("INSERT INTO global_search_index(global_search_index) VALUES ('integrity-check')");
    }
};

TEST_F(SearchIndexCommandsTest, RebuildClearsAndRefillsWhateverFullSays) {
    // The ids hold quotes and question marks, so a statement built by pasting ids in, or one that
    // takes ?1 for a parameter, would lose or mix up rows. Four lectures, two notes and one
    // artifact make the 7 sources.
    sql("INSERT INTO lectures (id, title, course_label, duration_ms) VALUES "
        "('it''s', 'Quote lecture', 'CS', 0), ('say \"hi\"', 'Double quote lecture', NULL, 0),"
        "('why?', 'Question lecture', NULL, 0), ('?1', 'Placeholder lecture', NULL, 0);"
        "INSERT INTO notes (id, lecture_id, content) VALUES ('n''1', 'it''s', 'a note'), ('n?', 'why?', 'b note');"
        "INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used) VALUES "
        "('a\"', 'why?', 'summary', '{}', 0, 'm')");
    // Commands are left out because a fresh database holds six of them, while a rebuild writes
    // four.
    const Rows sources = rows("SELECT entity_type || '|' || entity_id FROM search_index_meta WHERE entity_type <> "
                              "'command' ORDER BY 1");
    ASSERT_EQ(sources.size(), 7u);

    for (const char* full : {"true", "false"}) {
        SCOPED_TRACE(full);
        // Only the meta rows go; the lectures' full-text rows stay. A rebuild that filled gaps
        // without clearing first would index those four lectures twice.
        sql("DELETE FROM search_index_meta WHERE entity_type = 'lecture'");  // a partly missing index
        auto v = ok_value("rebuild_search_index", std::string(R"({"full":)") + full + "}");
        EXPECT_EQ(v.at("entitiesProcessed"), 7 + 4);  // every row, then the backfill's four commands
        EXPECT_TRUE(v.at("durationMs").is_number_unsigned());
        EXPECT_EQ(rows("SELECT entity_type || '|' || entity_id FROM search_index_meta WHERE entity_type <> 'command' "
                       "ORDER BY 1"),
                  sources);
        // Ordering by rowid also fixes the sequence in which the commands are written.
        EXPECT_EQ(rows("SELECT entity_id || '|' || title || '|' || body FROM global_search_index WHERE entity_type = "
                       "'command' ORDER BY rowid"),
                  (Rows{"cmd_settings|Settings|Open application settings configuration preferences",
                        "cmd_record|Start Recording|Start a new lecture recording capture",
                        "cmd_search|Universal Search|Search across everything in LUMORA",
                        "cmd_theme|Switch Theme|Toggle dark mode light mode appearance"}));
        expect_one_entry_per_entity();
    }
    EXPECT_EQ(fails("rebuild_search_index", "{}"),
              "invalid args `full` for command `rebuild_search_index`: command rebuild_search_index missing required "
              "key full");

    // Entities the rebuild wrote are changed and removed through their lookup rows.
    sql("UPDATE lectures SET title = 'Renamed' WHERE id = 'it''s'; DELETE FROM notes WHERE id = 'n?';"
        "UPDATE lecture_artifacts SET artifact_type = 'detailed_notes' WHERE id = 'a\"'");
    EXPECT_EQ(rows("SELECT title FROM global_search_index WHERE entity_id = 'it''s'"), Rows{"Renamed"});
    EXPECT_EQ(count("SELECT count(*) FROM global_search_index WHERE entity_id = 'n?'"), 0);
    // The artifact's type is part of its index key, so the update has to replace the 'summary'
    // entry. A leftover would show up as a second row here.
    EXPECT_EQ(rows("SELECT entity_type FROM global_search_index WHERE entity_id = 'a\"'"), Rows{"detailed_notes"});
    expect_one_entry_per_entity();
}

TEST_F(SearchIndexCommandsTest, StatusCountsTheMetaRows) {
    // UTC is written as +00:00, not Z, and the fraction of a second is optional.
    const std::regex now(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)");
    lecture("L1");
    auto v = ok_value("get_index_status");
    EXPECT_EQ(v.at("totalDocuments"), 7);  // the lecture and the six command entries of a fresh database
    EXPECT_TRUE(std::regex_match(v.at("lastBackfillAt").get<std::string>(), now));
    EXPECT_EQ(v.at("isHealthy"), true);

    // The full-text rows are still there, so a total of 0 shows that the number comes from the
    // meta table.
    sql("DELETE FROM search_index_meta");
    EXPECT_EQ(ok_value("get_index_status").at("totalDocuments"), 0);
    sql("DROP TABLE search_index_meta");
    EXPECT_EQ(fails("get_index_status"),
              "Database error: error returned from database: (code: 1) no such table: search_index_meta");
}

// The start-up task and two rebuilds at once: each run holds the lock for its whole length, so
// no rebuild's clear lands inside another run and no entity is indexed twice.
TEST_F(SearchIndexCommandsTest, StartupTaskAndTwoRebuildsAtOnce) {
    // The three index tables are emptied after the inserts because the triggers have already
    // indexed these rows. All runs therefore start from an empty index.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
        "INSERT INTO lectures (id, title, duration_ms) SELECT 'lec' || i, 'T' || i, 0 FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
        "INSERT INTO notes (id, lecture_id, content) SELECT 'note' || i, 'lec' || i, 'text ' || i FROM n;"
        "DELETE FROM global_search_index; DELETE FROM search_index_meta; DELETE FROM global_search_rowids");
    // Each thread writes its own answer, and the test reads them only after the joins.
    test::Answer a, b;
    std::thread startup([&] { search::run_search_backfill(shared_pool()); });
    std::thread r1([&] { a = invoke("rebuild_search_index", R"({"full":true})"); });
    std::thread r2([&] { b = invoke("rebuild_search_index", R"({"full":false})"); });
    // All joins come before the first ASSERT, which returns from the test on failure; destroying a
    // thread that is still joinable would end the whole process.
    startup.join();
    r1.join();
    r2.join();
    ASSERT_TRUE(a.ok) << a.json;
    ASSERT_TRUE(b.ok) << b.json;
    // 1200 lectures, 600 notes and 4 commands give 1804. Both rebuilds report the full number in
    // whatever order the runs take the lock, because each one clears before it fills.
    EXPECT_NE(a.json.find(R"("entitiesProcessed":1804)"), std::string::npos) << a.json;
    EXPECT_NE(b.json.find(R"("entitiesProcessed":1804)"), std::string::npos) << b.json;
    EXPECT_EQ(count("SELECT count(*) FROM search_index_meta"), 1200 + 600 + 4);
    expect_one_entry_per_entity();
}

TEST_F(SearchIndexCommandsTest, StressSeedAddsTenThousandIndexedLectures) {
    // The answer is a JSON string, so the quotes belong to the pattern; only the elapsed time
    // varies.
    const std::regex answer(R"("Seeded 10,000 lectures in \d+ ms")");
    EXPECT_TRUE(std::regex_match(ok("seed_stress_data"), answer));
    EXPECT_EQ(count("SELECT count(*) FROM lectures"), 10'000);
    EXPECT_EQ(count("SELECT count(DISTINCT title) FROM lectures WHERE title GLOB 'Stress Test Lecture [0-9]*'"),
              10'000);
    // The prefix "Stress Test Lecture " is 20 characters long, so the number starts at position
    // 21. With 10,000 distinct titles, the bounds 0 and 9999 show numbering from zero.
    EXPECT_EQ(rows("SELECT min(CAST(substr(title, 21) AS INTEGER)) || '|' || max(CAST(substr(title, 21) AS INTEGER)) "
                   "FROM lectures"),
              Rows{"0|9999"});
    // DISTINCT leaving a single row means that all lectures share these values. 000 stands for the
    // three flags, and the two closing 1s say that there is no folder and that both timestamps are
    // equal.
    EXPECT_EQ(rows("SELECT DISTINCT course_label || '|' || teacher || '|' || semester || '|' || tags_flat || '|' || "
                   "duration_ms || '|' || source || '|' || is_favorite || is_pinned || is_archived || '|' || "
                   "(folder_id IS NULL) || '|' || (created_at = updated_at) FROM lectures"),
              Rows{"CS101|Dr. Jordan Avery|Fall 2026|stress_test, performance|0|extension|000|1|1"});
    EXPECT_EQ(count("SELECT count(*) FROM lectures WHERE created_at NOT GLOB "
                    "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]*+00:00'"),
              0);
    // A version 4 UUID has 36 characters with its version digit at position 15, after 8 + 1 + 4 +
    // 1 characters.
    EXPECT_EQ(count("SELECT count(DISTINCT id) FROM lectures WHERE length(id) = 36 AND substr(id, 15, 1) = '4'"),
              10'000);
    // Indexed by the triggers: the universal index and the lecture-level full-text mirror.
    EXPECT_EQ(count("SELECT count(*) FROM search_index_meta WHERE entity_type = 'lecture'"), 10'000);
    EXPECT_EQ(count("SELECT count(*) FROM lectures_fts"), 10'000);
    EXPECT_EQ(rows("SELECT DISTINCT body FROM global_search_index WHERE entity_type = 'lecture'"),
              Rows{"CS101 stress_test, performance"});
    // The two words match in different columns, stress_test in the body and 4711 in the title, and
    // both are required, so one lecture out of 10,000 is left.
    auto found = ok_value("universal_search",
                          R"({"query":"stress_test 4711","filters":{},"sort":"relevance","limitPerType":5})");
    ASSERT_EQ(found.at("bestOverall").size(), 1u);
    EXPECT_EQ(found.at("bestOverall").at(0).at("title"), "Stress Test Lecture 4711");

    // A second call adds 10,000 more, new ids, same titles.
    EXPECT_TRUE(std::regex_match(ok("seed_stress_data"), answer));
    EXPECT_EQ(count("SELECT count(*) FROM lectures"), 20'000);
    EXPECT_EQ(count("SELECT count(DISTINCT id) FROM lectures"), 20'000);
    EXPECT_EQ(count("SELECT count(DISTINCT title) FROM lectures"), 10'000);
    EXPECT_EQ(count("SELECT count(*) FROM search_index_meta WHERE entity_type = 'lecture'"), 20'000);
}

TEST_F(SearchIndexCommandsTest, StressSeedStopsAtAFailingBatch) {
    // Title 5500 lies in the middle of the sixth batch of 1,000, so 500 rows of that batch are
    // accepted before the trigger aborts.
    sql("CREATE TRIGGER refuse_one BEFORE INSERT ON lectures WHEN new.title = 'Stress Test Lecture 5500' "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    const std::string text = fails("seed_stress_data");
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(Internal error: error returned from database: \(code: \d+\) )"
                                                  R"(refused by the test)")))
        << text;
    EXPECT_EQ(count("SELECT count(*) FROM lectures"), 5'000);  // the first five batches
    // Rows 5000 to 5499 went in before the refusal and must be rolled back with their batch, while
    // the earlier batches stay committed.
    EXPECT_EQ(count("SELECT count(*) FROM lectures WHERE CAST(substr(title, 21) AS INTEGER) >= 5000"), 0);
    // The index entries written by the triggers belong to the same transaction and disappear with
    // the lectures.
    EXPECT_EQ(count("SELECT count(*) FROM search_index_meta WHERE entity_type = 'lecture'"), 5'000);
}

// The empty arguments lack the required key `full` of rebuild_search_index, yet the missing state
// is what gets reported: it is looked up before the arguments are read.
TEST(SearchIndexCommandsStateTest, StateIsReadFirst) {
    test::CommandHarness h;  // no database
    for (const char* name : {"get_index_status", "seed_stress_data", "rebuild_search_index", "universal_search"}) {
        auto a = h.invoke(name, "{}");
        EXPECT_EQ(a.error_text(), "state not managed for field `state` on command `" + std::string(name) +
                                      "`. You must call `.manage()` before using this command");
    }
}

}  // namespace
}  // namespace lumora
