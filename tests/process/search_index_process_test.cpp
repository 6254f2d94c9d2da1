// The search index in the real program: the start-up backfill indexes rows that have no entry,
// and a rebuild killed (SIGKILL) after its clear is completed by the next start's backfill.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "database/connection.hpp"
#include "services/search/stress_seed.hpp"
#include "support/database.hpp"
#include "support/headless.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The two tests run the real program on a database prepared beforehand and judge its search index
// from outside, through commands and through connections of their own. The backfill may still be
// working once the program reports itself started, so they poll for an exact total: the source
// rows plus the command entries. Only after the program has stopped does expect_sound_index look
// at the tables, because it compares fixed counts and a writer could still change them.
fs::path database_of(const test::PrivateHome& home) { return home.documents() / "LUMORA" / "Data" / "lumora.sqlite"; }

// Waits until `sql` on a fresh connection answers `want` (at most `limit`); the last answer.
std::int64_t wait_for_count(const fs::path& db, const char* sql, std::int64_t want, std::chrono::milliseconds limit) {
    auto conn = db::Connection::open(db);
    EXPECT_TRUE(conn.ok());
    // No count can be -1, so a limit too short for even one query still gives the caller a value
    // that fails its comparison.
    std::int64_t n = -1;
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        n = test::query_int(**conn, sql);
        if (n == want) break;
        std::this_thread::sleep_for(20ms);
    }
    return n;
}

// Every source row has one full-text row, one meta row and one lookup row; both integrity checks pass.
void expect_sound_index(const fs::path& db, std::int64_t entities) {
    auto conn = db::Connection::open(db);
    ASSERT_TRUE(conn.ok());
    auto& c = **conn;
    // Equal totals do not yet prove a match, since one missing entry and one doubled entry would
    // cancel out. The grouped query below finds doubles, and the two after it find lectures
    // without a meta row and full-text rows without a lookup row.
    EXPECT_EQ(test::query_int(c, "SELECT count(*) FROM search_index_meta"), entities);
    EXPECT_EQ(test::query_int(c, "SELECT count(*) FROM global_search_index"), entities);
    EXPECT_EQ(test::query_int(c, "SELECT count(*) FROM global_search_rowids"), entities);
    EXPECT_EQ(test::query_int(c, "SELECT count(*) FROM (SELECT 1 FROM global_search_index GROUP BY entity_type, "
                                 "entity_id HAVING count(*) > 1)"),
              0);
    EXPECT_EQ(test::query_int(c, "SELECT count(*) FROM lectures l WHERE NOT EXISTS (SELECT 1 FROM search_index_meta m "
                                 "WHERE m.entity_type = 'lecture' AND m.entity_id = l.id)"),
              0);
    // The rowid alone is not enough: a lookup row left from a removed entry could point at a rowid
    // that was used again, so the entity id has to agree too.
    EXPECT_EQ(test::query_int(c, "SELECT count(*) FROM global_search_index g WHERE NOT EXISTS (SELECT 1 FROM "
                                 "global_search_rowids r WHERE r.fts_rowid = g.rowid AND r.entity_id = g.entity_id)"),
              0);
    test::exec(c, "INSERT INTO global_search_index(global_search_index) VALUES ('integrity-check')");
    EXPECT_EQ(test::query_rows(c, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

TEST(SearchIndexProcessTest, StartupIndexesRowsWithoutEntries) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    {
        auto pool = test::migrated_pool(home.documents() / "LUMORA");
        ASSERT_TRUE(pool);
        auto conn = pool->acquire();
        ASSERT_TRUE(conn.ok());
        // The ids run from lec1 to lec1234, as the recursion stops at i = 1234. The doubled quote
        // is SQL for the id it's, which takes an apostrophe through indexing and search. The
        // deletes have to come last, so that entries made while the rows were inserted go as well.
        test::exec(**conn,
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1234) "
                   "INSERT INTO lectures (id, title, duration_ms) SELECT 'lec' || i, 'Optics ' || i, 0 FROM n;"
                   "INSERT INTO notes (id, lecture_id, content) VALUES ('it''s', 'lec7', 'prism note');"
                   "DELETE FROM global_search_index; DELETE FROM search_index_meta; DELETE FROM global_search_rowids");
    }
    test::HeadlessProgram p(home);
    p.wait_started();
    // A fatal failure inside wait_started would return from that function only, so the test has to
    // ask for it here and end itself.
    ASSERT_FALSE(HasFatalFailure());
    const std::int64_t entities = 1234 + 1 + 4;  // the rows, then the backfill's command entries
    std::string status;
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
        status = p.invoke("get_index_status").out;
        // The comma closes the number, so a total of 12390 would not pass for 1239.
        if (status.starts_with("{\"totalDocuments\":" + std::to_string(entities) + ",")) break;
        std::this_thread::sleep_for(50ms);
    }
    // The loop can also end at its deadline, so the last answer is checked again. The quote after
    // lastBackfillAt demands a string there; null would fail.
    EXPECT_TRUE(status.starts_with("{\"totalDocuments\":1239,\"lastBackfillAt\":\"")) << status;
    EXPECT_TRUE(status.ends_with("\",\"isHealthy\":true}\n")) << status;
    auto found = p.invoke("universal_search",
                          R"({"query":"prism","filters":{},"sort":"relevance","limitPerType":5,"cursor":null})");
    EXPECT_NE(found.out.find(R"("entityId":"it's","parentLectureId":"lec7")"), std::string::npos) << found.out;
    EXPECT_EQ(p.stop(), 0);
    EXPECT_EQ(p.child().err().find("[SearchIndexer] Backfill failed"), std::string::npos) << p.child().err();
    expect_sound_index(database_of(home), entities);
}

TEST(SearchIndexProcessTest, ARebuildKilledAfterItsClearIsCompletedAtTheNextStart) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    {
        auto pool = test::migrated_pool(home.documents() / "LUMORA");
        ASSERT_TRUE(pool);
        auto seeded = search::seed_stress_data(*pool);
        ASSERT_TRUE(seeded.ok()) << seeded.error().display();
    }
    const fs::path db = database_of(home);
    const std::int64_t before = 10'000 + 7;  // the lectures, the six seeded commands and cmd_search
    const std::int64_t after = 10'000 + 4;   // a rebuild keeps only the backfill's four commands
    {
        test::HeadlessProgram p(home);
        p.wait_started();
        ASSERT_FALSE(HasFatalFailure());
        // The start-up backfill has to be complete first. While the count was still rising, a
        // value below 10,007 could not be told from the rebuild's clear.
        ASSERT_EQ(wait_for_count(db, "SELECT count(*) FROM search_index_meta", before, 30s), before);

        // This runs as a separate child because invoke returns only with the finished result, and
        // the kill has to fall while the rebuild is still going on.
        test::Child rebuild({test::build_binary("lumora-invoke"), "rebuild_search_index", R"({"full":true})"},
                            home.env());
        // The clear has committed once the count drops; the refill then takes about a second
        // (twenty batches with their pauses).
        auto probe = db::Connection::open(db);
        ASSERT_TRUE(probe.ok());
        std::int64_t n = before;
        for (int i = 0; i < 6000 && n >= before; ++i) {
            n = test::query_int(**probe, "SELECT count(*) FROM search_index_meta");
            if (n >= before) std::this_thread::sleep_for(5ms);
        }
        ASSERT_LT(n, before) << "the rebuild never cleared the index";
        // At about twenty batches a second, 200 ms lets roughly four through, so the kill lands in
        // the middle of the refill.
        std::this_thread::sleep_for(200ms);
        p.child().signal(SIGKILL);
        EXPECT_FALSE(p.child().wait(10s).has_value());
        const auto left = test::query_int(**probe, "SELECT count(*) FROM search_index_meta");
        // The comparison is with 10,004, not 10,007: a rebuild that had finished would also be
        // below the earlier total.
        EXPECT_LT(left, after) << "killed only after the rebuild ended";
        // Equal counts show that the kill left no batch half written, with meta rows but no
        // full-text rows or the reverse.
        EXPECT_EQ(test::query_int(**probe, "SELECT count(*) FROM global_search_index"), left);
    }
    test::HeadlessProgram again(home);
    again.wait_started();
    ASSERT_FALSE(HasFatalFailure());
    // No command asks for indexing here, so the backfill of this start alone has to bring the
    // count up to 10,004.
    EXPECT_EQ(wait_for_count(db, "SELECT count(*) FROM search_index_meta", after, 60s), after);
    EXPECT_EQ(again.stop(), 0);
    EXPECT_EQ(again.child().err().find("[SearchIndexer] Backfill failed"), std::string::npos);
    expect_sound_index(db, after);
}

}  // namespace
}  // namespace lumora
