// The universal search index: its triggers (generated from the entity table), what they write
// for each kind, the full-text tables, and the start-up backfill that must write the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "database/migrate.hpp"
#include "services/search/backfill.hpp"
#include "services/search/index_mapping.hpp"
#include "support/database.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using test::exec;
using test::query_int;
using test::query_rows;
using Rows = std::vector<std::string>;

// The id is pasted into the SQL between quotes, so it must not contain a quote itself. The entity
// type is not part of the condition and nothing orders the rows, so callers use ids that belong to
// one entity and compare against a single row. Columns come back joined by a bar, with NULL
// spelled out.
Rows fts_rows(db::Connection& c, const std::string& id) {
    return query_rows(c,
                      "SELECT entity_type, entity_id, parent_lecture_id, title, body, metadata "
                      "FROM global_search_index WHERE entity_id = '" +
                          id + "'");
}

// updated_at written as "now" by a trigger or the backfill reads as NOW.
Rows meta_rows(db::Connection& c, const std::string& where) {
    // The second allowed value covers a write and a read that fall on either side of a second
    // boundary: a row stamped 10:00:00 and read at 10:00:01 still reads as NOW, while one read at
    // 10:00:02 shows its real time. So rows have to be read soon after they are written. The
    // condition is pasted in as it stands.
    return query_rows(c,
                      "SELECT entity_type, entity_id, parent_lecture_id, "
                      "iif(updated_at IN (datetime('now'), datetime('now', '-1 second')), 'NOW', updated_at), "
                      "last_opened_at, is_favorite, is_pinned, is_archived, popularity_score "
                      "FROM search_index_meta WHERE " +
                          where + " ORDER BY entity_type, entity_id");
}

// Full-text rows come first, then the meta rows, so an index whose two tables agree gives two
// strings per entry. Both halves are sorted by type and id, which lets two snapshots be compared
// without regard to the rowids the entries happened to get.
Rows whole_index(db::Connection& c) {
    Rows all = query_rows(c,
                          "SELECT entity_type, entity_id, parent_lecture_id, title, body, metadata "
                          "FROM global_search_index ORDER BY entity_type, entity_id");
    // The condition "1" holds for every row, so the meta half is not filtered.
    for (auto& r : meta_rows(c, "1")) all.push_back(r);
    return all;
}

// Google Test builds a new fixture object for each test, so each one migrates a database in a
// temporary directory of its own and may clear or drop tables without affecting the others.
class SearchIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        pool_ = test::migrated_pool(dir_.path());
        // A fatal failure in SetUp makes Google Test skip the test body, so no test runs with a
        // null pool.
        ASSERT_TRUE(pool_);
        conn_.emplace(*pool_->acquire());
        // L1 is the parent for rows that need a lecture and cv the one for messages. Their insert
        // triggers index them at once, so a test starts with these two entries on top of the six
        // command entries already there after migration.
        exec(
            c(),
            "INSERT INTO lectures (id, title, duration_ms) VALUES ('L1', 'Parent', 0);"
            "INSERT INTO conversations VALUES ('cv', 'c', 'library', '\"library\"', 0, 0, 0, 'gemini', 'm', 'x', 'x')");
    }
    // The first dereference opens the optional, the second reaches the connection inside the
    // pooled handle.
    db::Connection& c() { return **conn_; }

    // Members are destroyed in reverse order, so the connection goes first, then this reference to
    // the pool, and the directory holding the database last. Keep that order when adding members.
    test::TempDir dir_;
    std::shared_ptr<db::Pool> pool_;
    std::optional<db::PooledConnection> conn_;
};

TEST(SearchTriggerSqlTest, MigrationTextsAreTheGeneratedTexts) {
    // The marker ends with its newline, so the compared text starts at the very next line.
    // Everything from there to the end of the migration must be generator output, and nothing
    // written by hand can follow it.
    const std::string_view marker =
        "(a unit test regenerates it and compares). Once released, this text never changes.\n";
    const struct {
        std::int64_t version;
        const char* file;
        std::string generated;
    } cases[] = {
        {11, "0011_universal_search.sql", search::universal_trigger_sql()},
        {26, "0026_universal_index_rowids.sql", search::rowid_trigger_sql()},
        {28, "0028_universal_entry_unchanged.sql", search::unchanged_entry_trigger_sql()},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file);
        // Versions count from 1 without gaps, so version 11 is expected at index 10. The assertion
        // below catches a list where that no longer holds before the wrong text is compared.
        const auto& m = db::migrations()[static_cast<std::size_t>(k.version - 1)];
        ASSERT_EQ(m.version, k.version);
        const auto at = m.sql.find(marker);
        // This has to stop the test: adding the marker's length to npos would wrap round to a
        // small offset, and the comparison would then run on an unrelated part of the text.
        ASSERT_NE(at, std::string_view::npos);
        if (m.sql.substr(at + marker.size()) != k.generated) {
            const auto out = std::filesystem::path(LUMORA_BUILD_DIR) / (std::string("regenerated_") + k.file);
            // The part up to and including the marker is kept and the generated text appended,
            // giving a whole migration file. Binary mode avoids newline conversion, since the
            // comparison is byte for byte. The temporary stream closes at the end of this
            // statement, so the file is complete before the failure names it.
            std::ofstream(out, std::ios::binary) << m.sql.substr(0, at + marker.size()) << k.generated;
            ADD_FAILURE() << "the triggers of migration " << k.version
                          << " differ from index_mapping.cpp; regenerated text: " << out
                          << "\n(a released migration must not change: fix the mapping, not the migration)";
        }
    }
}

// Each kind: the entry its insert trigger writes, the entry after an update, none after delete.
TEST_F(SearchIndexTest, EveryTriggerWritesItsKindsEntry) {
    // One full life of a row: insert, expected entry, update, expected entry, delete. Some
    // expectations are easy to misread. A lecture's body joins course label and tags, and turns
    // NULL as soon as the label is NULL, even though the tags remain. NULL flags are stored as 0,
    // and a NULL updated_at becomes the current time. A folder's own favorite and pinned flags do
    // not reach its entry.
    struct Case {
        // Must be unique across all the cases and differ from L1 and cv, because the lookups go by
        // id without the type.
        const char* id;
        const char* insert;
        // The first list holds type, id, parent lecture, title, body and metadata. The second
        // holds type, id, parent lecture, updated_at, last_opened_at, the favorite, pinned and
        // archived flags, and the popularity score.
        Rows fts, meta;
        const char* update;
        Rows fts2, meta2;
        const char* del;
    } cases[] = {
        {"lx",
         "INSERT INTO lectures (id, title, course_label, duration_ms, updated_at, teacher, semester, tags_flat, "
         "last_opened_at, is_favorite, is_pinned, is_archived) VALUES ('lx', 'Title', 'CS101', 0, '2024-01-01 "
         "00:00:00', "
         "'Prof', 'S1', 'a b', '2024-02-02', 1, NULL, 1)",
         {R"(lecture|lx|NULL|Title|CS101 a b|{"course":"CS101","teacher":"Prof","semester":"S1"})"},
         {"lecture|lx|NULL|2024-01-01 00:00:00|2024-02-02|1|0|0|0.0"},
         "UPDATE lectures SET course_label = NULL, updated_at = NULL, is_favorite = NULL, is_pinned = 1 WHERE id = "
         "'lx'",
         {R"(lecture|lx|NULL|Title|NULL|{"course":null,"teacher":"Prof","semester":"S1"})"},
         {"lecture|lx|NULL|NOW|2024-02-02|0|1|0|0.0"},
         "DELETE FROM lectures WHERE id = 'lx'"},
        {"fx",
         "INSERT INTO folders (id, name, description, is_favorite, is_pinned) VALUES ('fx', 'Folder', 'Desc', 1, 1)",
         {"folder|fx|NULL|Folder|Desc|NULL"},
         {"folder|fx|NULL|NOW|NULL|0|0|0|0.0"},
         "UPDATE folders SET name = 'F2', description = NULL WHERE id = 'fx'",
         {"folder|fx|NULL|F2|NULL|NULL"},
         {"folder|fx|NULL|NOW|NULL|0|0|0|0.0"},
         "DELETE FROM folders WHERE id = 'fx'"},
        {"cx",
         "INSERT INTO collections (id, name, created_at, updated_at) VALUES ('cx', 'Coll', 'x', '2024-03-03')",
         {"collection|cx|NULL|Coll|NULL|NULL"},
         {"collection|cx|NULL|2024-03-03|NULL|0|0|0|0.0"},
         "UPDATE collections SET name = 'C2' WHERE id = 'cx'",
         {"collection|cx|NULL|C2|NULL|NULL"},
         {"collection|cx|NULL|2024-03-03|NULL|0|0|0|0.0"},
         "DELETE FROM collections WHERE id = 'cx'"},
        {"tx",
         "INSERT INTO transcripts VALUES ('tx', 'L1', 'hello', '2024-04-04', 'whisper')",
         {"transcript|tx|L1|NULL|hello|NULL"},
         {"transcript|tx|L1|2024-04-04|NULL|0|0|0|0.0"},
         "UPDATE transcripts SET content = 'bye', generated_at = NULL WHERE id = 'tx'",
         {"transcript|tx|L1|NULL|bye|NULL"},
         {"transcript|tx|L1|NOW|NULL|0|0|0|0.0"},
         "DELETE FROM transcripts WHERE id = 'tx'"},
        {"sx",
         "INSERT INTO screenshots (id, lecture_id, file_path, captured_at, ocr_text) VALUES ('sx', 'L1', 'p', 0, "
         "'ocr')",
         {"screenshot|sx|L1|NULL|ocr|NULL"},
         {"screenshot|sx|L1|NOW|NULL|0|0|0|0.0"},
         "UPDATE screenshots SET ocr_text = NULL WHERE id = 'sx'",
         {"screenshot|sx|L1|NULL|NULL|NULL"},
         {"screenshot|sx|L1|NOW|NULL|0|0|0|0.0"},
         "DELETE FROM screenshots WHERE id = 'sx'"},
        {"ax",
         "INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used) "
         "VALUES ('ax', 'L1', 'summary', '{\"a\":1}', 0, 'm')",
         {R"(summary|ax|L1|NULL|{"a":1}|NULL)"},
         {"summary|ax|L1|NOW|NULL|0|0|0|0.0"},
         "UPDATE lecture_artifacts SET artifact_type = 'detailed_notes' WHERE id = 'ax'",  // moves to the new type
         {R"(detailed_notes|ax|L1|NULL|{"a":1}|NULL)"},
         {"detailed_notes|ax|L1|NOW|NULL|0|0|0|0.0"},
         "DELETE FROM lecture_artifacts WHERE id = 'ax'"},
        {"nx",
         "INSERT INTO notes VALUES ('nx', 'L1', '<p>n</p>', '2024-05-05')",
         {"note|nx|L1|NULL|<p>n</p>|NULL"},
         {"note|nx|L1|2024-05-05|NULL|0|0|0|0.0"},
         "UPDATE notes SET content = 'x' WHERE id = 'nx'",
         {"note|nx|L1|NULL|x|NULL"},
         {"note|nx|L1|2024-05-05|NULL|0|0|0|0.0"},
         "DELETE FROM notes WHERE id = 'nx'"},
        {"fcx",
         "INSERT INTO flashcards (id, lecture_id, question, answer, created_at) VALUES ('fcx', 'L1', 'Q', 'A', "
         "'2024-06-06')",
         {"flashcard|fcx|L1|Q|A|NULL"},
         {"flashcard|fcx|L1|2024-06-06|NULL|0|0|0|0.0"},
         "UPDATE flashcards SET answer = 'B' WHERE id = 'fcx'",  // the update trigger stamps now
         {"flashcard|fcx|L1|Q|B|NULL"},
         {"flashcard|fcx|L1|NOW|NULL|0|0|0|0.0"},
         "DELETE FROM flashcards WHERE id = 'fcx'"},
        {"qx",
         "INSERT INTO quizzes VALUES ('qx', 'L1', 'mcq', 'medium', 'Q?', 'k', '[\"a\",\"b\"]')",
         {R"(quiz|qx|L1|Q?|["a","b"]|NULL)"},
         {"quiz|qx|L1|NOW|NULL|0|0|0|0.0"},
         "UPDATE quizzes SET options = NULL WHERE id = 'qx'",
         {"quiz|qx|L1|Q?|NULL|NULL"},
         {"quiz|qx|L1|NOW|NULL|0|0|0|0.0"},
         "DELETE FROM quizzes WHERE id = 'qx'"},
        {"tex",
         "INSERT INTO timeline_events VALUES ('tex', 'L1', 'slide_change', 5, 'Slide 2', NULL)",
         {"timeline_event|tex|L1|Slide 2|slide_change|NULL"},
         {"timeline_event|tex|L1|NOW|NULL|0|0|0|0.0"},
         "UPDATE timeline_events SET label = 'S3' WHERE id = 'tex'",
         {"timeline_event|tex|L1|S3|slide_change|NULL"},
         {"timeline_event|tex|L1|NOW|NULL|0|0|0|0.0"},
         "DELETE FROM timeline_events WHERE id = 'tex'"},
        {"bx",
         "INSERT INTO bookmarks VALUES ('bx', 'L1', 5, 'Mark', 'note text')",
         {"bookmark|bx|L1|Mark|note text|NULL"},
         {"bookmark|bx|L1|NOW|NULL|0|0|0|0.0"},
         "UPDATE bookmarks SET note = NULL WHERE id = 'bx'",
         {"bookmark|bx|L1|Mark|NULL|NULL"},
         {"bookmark|bx|L1|NOW|NULL|0|0|0|0.0"},
         "DELETE FROM bookmarks WHERE id = 'bx'"},
        {"cvx",
         "INSERT INTO conversations VALUES ('cvx', 'Conv', 'folder', '{}', 1, 0, 1, 'gemini', 'm', 'x', '2024-07-07')",
         {"conversation|cvx|NULL|Conv|folder|NULL"},
         {"conversation|cvx|NULL|2024-07-07|NULL|0|1|1|0.0"},
         "UPDATE conversations SET title = 'C', is_favorite = 1, is_archived = 0 WHERE id = 'cvx'",
         {"conversation|cvx|NULL|C|folder|NULL"},
         {"conversation|cvx|NULL|2024-07-07|NULL|1|1|0|0.0"},
         "DELETE FROM conversations WHERE id = 'cvx'"},
        {"mx",
         "INSERT INTO messages VALUES ('mx', 'cv', 'user', 'Hi', NULL, NULL, '2024-08-08')",
         {"message|mx|NULL|user|Hi|NULL"},
         {"message|mx|NULL|2024-08-08|NULL|0|0|0|0.0"},
         "UPDATE messages SET content = 'Bye' WHERE id = 'mx'",
         {"message|mx|NULL|user|Bye|NULL"},
         {"message|mx|NULL|2024-08-08|NULL|0|0|0|0.0"},
         "DELETE FROM messages WHERE id = 'mx'"},
    };
    // A kind added to the entity table without a case here fails at this count. Kinds correspond
    // to tables, not entry types: lecture_artifacts is one kind, although its entries take their
    // type from artifact_type.
    ASSERT_EQ(std::size(cases), search::entity_kinds().size());
    for (const auto& k : cases) {
        SCOPED_TRACE(k.id);
        const std::string id = k.id, where = "entity_id = '" + id + "'";
        exec(c(), k.insert);
        EXPECT_EQ(fts_rows(c(), id), k.fts);
        EXPECT_EQ(meta_rows(c(), where), k.meta);
        // Ranking columns that no trigger sets are reset by the next rewrite.
        exec(c(), "UPDATE search_index_meta SET popularity_score = 9, is_archived = 1 WHERE " + where);
        // The rewrite must bring the score back from 9 to 0.0 and the archived flag back to the
        // row's own value. For the artifact the type changes as well; since the lookup ignores the
        // type, a summary entry left behind would appear as a second row and fail the comparison.
        exec(c(), k.update);
        EXPECT_EQ(fts_rows(c(), id), k.fts2);
        EXPECT_EQ(meta_rows(c(), where), k.meta2);
        exec(c(), k.del);
        EXPECT_TRUE(fts_rows(c(), id).empty());
        EXPECT_TRUE(meta_rows(c(), where).empty());
    }
}

TEST_F(SearchIndexTest, LectureFullTextRowFollowsTheLectureRowid) {
    exec(c(),
         "INSERT INTO lectures (id, title, duration_ms, notes, tags_flat) VALUES ('a', 'Algebra', 0, 'n1', 'math')");
    // Read from the table rather than assumed, because L1 already took a rowid in SetUp.
    const auto rowid = query_int(c(), "SELECT rowid FROM lectures WHERE id = 'a'");
    EXPECT_EQ(query_rows(c(),
                         "SELECT rowid, title, transcript, summary, ocr_text, notes, tags_flat FROM lectures_fts "
                         "WHERE lectures_fts MATCH 'algebra'"),
              Rows{std::to_string(rowid) + "|Algebra|NULL|NULL|NULL|n1|math"});
    exec(c(), "UPDATE lectures SET title = 'Geometry' WHERE id = 'a'");
    // Finding the new title is not enough: the old words must be gone from the full-text index
    // too, or a search for the former title would still return this lecture.
    EXPECT_EQ(query_int(c(), "SELECT count(*) FROM lectures_fts WHERE lectures_fts MATCH 'algebra'"), 0);
    EXPECT_EQ(query_rows(c(), "SELECT rowid FROM lectures_fts WHERE lectures_fts MATCH 'geometry'"),
              Rows{std::to_string(rowid)});
    exec(c(), "DELETE FROM lectures WHERE id = 'a'");
    // Looked up by rowid instead of by a word, so a row left behind with different text would be
    // noticed as well.
    EXPECT_EQ(query_int(c(), "SELECT count(*) FROM lectures_fts WHERE rowid = " + std::to_string(rowid)), 0);
}

TEST_F(SearchIndexTest, FullTextTablesMatchOnlyTheirIndexedColumns) {
    exec(c(),
         "INSERT INTO lectures (id, title, course_label, duration_ms, tags_flat) VALUES ('café', 'Crème brûlée', 'CS', "
         "0, 'tag')");
    // unicode61 with diacritics removed; entity_type and entity_id are stored, never matched.
    EXPECT_EQ(
        query_rows(c(), "SELECT entity_id FROM global_search_index WHERE global_search_index MATCH 'creme brulee'"),
        Rows{"café"});
    // The id would fold to this very word if its column were indexed, and the title does not
    // contain it, so a count of 0 shows that ids are not searched.
    EXPECT_EQ(query_int(c(), "SELECT count(*) FROM global_search_index WHERE global_search_index MATCH 'cafe'"), 0);
    // L1 and the new row both have the type "lecture", so an indexed type column would give at
    // least two matches. Command entries are left out so that words in their own text cannot
    // affect the count.
    EXPECT_EQ(query_int(c(),
                        "SELECT count(*) FROM global_search_index WHERE global_search_index MATCH 'lecture' "
                        "AND entity_type <> 'command'"),
              0);
    // Column 4 counts from 0 and is the body, here "CS tag", built from course label and tags. The
    // brackets mark the matched word, and the last argument limits the snippet to four tokens.
    EXPECT_EQ(query_rows(c(),
                         "SELECT snippet(global_search_index, 4, '[', ']', '', 4) FROM global_search_index "
                         "WHERE global_search_index MATCH 'tag'"),
              Rows{"CS [tag]"});
    // A separate full-text table, filled directly here. Its first and last columns are the lecture
    // id and the source type; a search finds the row by its text but not by "ocr", which is only
    // stored.
    exec(c(), "INSERT INTO search_index VALUES ('L1', 'slide words', 'ocr')");
    EXPECT_EQ(query_rows(c(), "SELECT lecture_id, source_type FROM search_index WHERE search_index MATCH 'slide'"),
              Rows{"L1|ocr"});
    EXPECT_EQ(query_int(c(), "SELECT count(*) FROM search_index WHERE search_index MATCH 'ocr'"), 0);
}

TEST_F(SearchIndexTest, DeletingALectureRemovesItsContentsEntries) {
    exec(c(),
         "INSERT INTO transcripts (id, lecture_id, content) VALUES ('t', 'L1', 'x');"
         "INSERT INTO screenshots (id, lecture_id, file_path, captured_at) VALUES ('s', 'L1', 'p', 0);"
         "INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used) VALUES "
         "('a', 'L1', 'summary', '{}', 0, 'm');"
         "INSERT INTO notes (id, lecture_id, content) VALUES ('n', 'L1', 'x');"
         "INSERT INTO flashcards (id, lecture_id, question, answer) VALUES ('f', 'L1', 'q', 'a');"
         "INSERT INTO quizzes (id, lecture_id, type, difficulty, question, answer_key) VALUES ('q', 'L1', 'mcq', "
         "'medium', 'q', 'a');"
         "INSERT INTO timeline_events VALUES ('e', 'L1', 'bookmark', 0, 'x', 's');"
         "INSERT INTO bookmarks (id, lecture_id, timestamp_ms) VALUES ('b', 'L1', 0);"
         "INSERT INTO messages VALUES ('m', 'cv', 'user', 'about L1', NULL, NULL, 'x');"
         "UPDATE lectures SET deleted_at = 1 WHERE id = 'L1'");  // a soft delete keeps every entry
    // Nine is L1 itself plus one entry for each of the eight rows that belong to it. The message
    // is not counted: its text mentions L1, but message entries have no parent lecture.
    EXPECT_EQ(
        query_int(c(), "SELECT count(*) FROM search_index_meta WHERE parent_lecture_id = 'L1' OR entity_id = 'L1'"), 9);
    // Only the lecture is named in the statement, yet the entries of all eight dependent rows have
    // to disappear with it, from both tables.
    exec(c(), "DELETE FROM lectures WHERE id = 'L1'");
    EXPECT_EQ(
        query_int(c(), "SELECT count(*) FROM search_index_meta WHERE parent_lecture_id = 'L1' OR entity_id = 'L1'"), 0);
    EXPECT_EQ(
        query_int(c(), "SELECT count(*) FROM global_search_index WHERE parent_lecture_id = 'L1' OR entity_id = 'L1'"),
        0);
    EXPECT_EQ(query_rows(c(), "SELECT entity_type FROM search_index_meta WHERE entity_type <> 'command' ORDER BY 1"),
              (Rows{"conversation", "message"}));
}

TEST_F(SearchIndexTest, UpsertsRewriteTheEntryWhileReplaceLeavesAStaleDuplicate) {
    // The first run inserts; the second meets the existing id and takes the DO UPDATE branch. That
    // fires the update trigger, so the entry is rewritten in place of the old one.
    const char* upsert =
        "INSERT INTO lectures (id, title, duration_ms) VALUES ('u', ?1, 0) "
        "ON CONFLICT(id) DO UPDATE SET title = excluded.title";
    for (const char* title : {"First", "Second"}) ASSERT_TRUE(c().prepare(upsert).bind(1, title).execute().ok());
    EXPECT_EQ(fts_rows(c(), "u"),
              Rows{"lecture|u|NULL|Second|NULL|{\"course\":null,\"teacher\":null,\"semester\":null}"});
    EXPECT_EQ(query_int(c(), "SELECT count(*) FROM search_index_meta WHERE entity_id = 'u'"), 1);
    EXPECT_EQ(query_int(c(), "SELECT count(*) FROM lectures_fts WHERE lectures_fts MATCH 'first'"), 0);

    // Why writers must not use REPLACE: the old row goes without its delete trigger.
    exec(c(), "INSERT OR REPLACE INTO lectures (id, title, duration_ms) VALUES ('u', 'Third', 0)");
    // The entries titled "Second" and "Third" are both present. In SQLite the OR REPLACE of the
    // outer statement also governs conflicts inside its triggers, so the existing meta row is
    // replaced instead of stopping the insert, and the stale full-text row goes unnoticed.
    EXPECT_EQ(query_int(c(), "SELECT count(*) FROM global_search_index WHERE entity_id = 'u'"), 2);
}

TEST_F(SearchIndexTest, AnInsertFailsWhenItsMetaRowExists) {
    // A meta row without a note behind it, placed by hand so that the trigger of the next insert
    // runs into the primary key.
    exec(c(), "INSERT INTO search_index_meta (entity_type, entity_id, updated_at) VALUES ('note', 'dup', 'x')");
    auto r = c().exec("INSERT INTO notes (id, lecture_id, content) VALUES ('dup', 'L1', 'x')");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(),
              "error returned from database: (code: 1555) UNIQUE constraint failed: "
              "search_index_meta.entity_type, search_index_meta.entity_id");
    // The trigger runs as part of the insert statement, so its failure undoes the note too. A row
    // is therefore stored together with its entry or not at all.
    EXPECT_EQ(query_int(c(), "SELECT count(*) FROM notes"), 0);
    EXPECT_TRUE(fts_rows(c(), "dup").empty());
}

// --- backfill ------------------------------------------------------------------------------

search::BackfillOptions quick() {
    search::BackfillOptions o;
    // Only the wait between batches is removed. The batch size keeps its default, and the batch
    // test below relies on that being 500.
    o.pause = 0ms;
    return o;
}

TEST_F(SearchIndexTest, FreshDatabaseBackfillAddsOnlyTheMissingCommand) {
    auto n = search::backfill_search_index(*pool_, quick());
    ASSERT_TRUE(n.ok()) << n.error().display();
    EXPECT_EQ(*n, 1u);  // cmd_search; the lecture and conversation above were indexed by their triggers
    // Rowid order shows who wrote what: six commands were there from the start, and the backfill
    // added the last. Three of its own four already existed by id and were left alone, which is
    // why the title is still "Open Settings" and not the backfill's "Settings".
    EXPECT_EQ(query_rows(
                  c(), "SELECT entity_id, title FROM global_search_index WHERE entity_type = 'command' ORDER BY rowid"),
              (Rows{"cmd_settings|Open Settings", "cmd_theme|Switch Theme", "cmd_record|Start Recording",
                    "cmd_library|Open Library", "cmd_gen_flashcards|Generate Flashcards", "cmd_gen_quiz|Generate Quiz",
                    "cmd_search|Universal Search"}));
    // The fallback of 99 makes a failed run fail the test; with 0 an error would look like a run
    // that found nothing to do.
    EXPECT_EQ(search::backfill_search_index(*pool_, quick()).value_or(99), 0u);
}

// Entries missing from the index (the rows predate it, or it was cleared) are written by the
// backfill exactly as the triggers write them.
TEST_F(SearchIndexTest, BackfillWritesWhatTheTriggersWrite) {
    // One row for each kind, with values that are easy to get wrong: an id containing a quote,
    // NULL tags beside a course label, and a note without a date, which must be stamped with the
    // current time on both paths.
    exec(c(),
         "INSERT INTO lectures (id, title, course_label, duration_ms, updated_at, teacher, tags_flat, last_opened_at, "
         "is_pinned) "
         "VALUES ('it''s', 'Quoted', 'CS', 0, '2024-01-01', 'T', NULL, '2024-02-02', 1);"
         "INSERT INTO folders (id, name, description) VALUES ('f', 'F', 'd');"
         "INSERT INTO collections (id, name, created_at, updated_at) VALUES ('co', 'C', 'x', '2024-03-03');"
         "INSERT INTO transcripts VALUES ('t', 'L1', 'words', '2024-04-04', NULL);"
         "INSERT INTO screenshots (id, lecture_id, file_path, captured_at, ocr_text) VALUES ('s', 'L1', 'p', 0, 'ocr');"
         "INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used) VALUES "
         "('a', 'L1', 'action_items', '[]', 0, 'm');"
         "INSERT INTO notes VALUES ('n', 'L1', 'note', NULL);"
         "INSERT INTO flashcards (id, lecture_id, question, answer, created_at) VALUES ('fc', 'L1', 'q', 'a', "
         "'2024-06-06');"
         "INSERT INTO quizzes VALUES ('q', 'L1', 'mcq', 'medium', 'q', 'k', NULL);"
         "INSERT INTO timeline_events VALUES ('e', 'L1', 'topic_change', 0, 'x', NULL);"
         "INSERT INTO bookmarks VALUES ('b', 'L1', 0, 'B', 'n');"
         "INSERT INTO conversations VALUES ('c2', 'T', 'lecture', '{}', 1, 1, 1, 'p', 'm', 'x', '2024-07-07');"
         "INSERT INTO messages VALUES ('m', 'cv', 'assistant', 'answer', NULL, NULL, '2024-08-08');");
    const Rows by_triggers = whole_index(c());
    // The 13 rows above plus L1 and cv make 15, the migrated commands add 6, and each entry counts
    // twice, once per table: 42 strings.
    ASSERT_EQ(by_triggers.size(), 2u * (15 + 6));

    exec(c(), "DELETE FROM global_search_index; DELETE FROM search_index_meta");
    std::map<std::string, std::size_t> batches;
    auto o = quick();
    // Sums the reported sizes per table. The four commands belong to no entity table, so they add
    // no key, and the map ends with 13.
    o.on_batch = [&](const search::EntityKind& k, std::size_t n) { batches[std::string(k.table)] += n; };
    auto n = search::backfill_search_index(*pool_, o);
    ASSERT_TRUE(n.ok()) << n.error().display();
    EXPECT_EQ(*n, 15u + 4u);  // every row, then the four command entries of the backfill
    EXPECT_EQ(batches.size(), 13u);

    // Same entries, except that the command entries are the backfill's own four.
    Rows expected;
    // Both kinds of row begin with the entity type, so one prefix test drops the commands from the
    // full-text half and the meta half alike. The snapshots are already sorted the same way and
    // need no further ordering.
    for (const auto& r : by_triggers)
        if (!r.starts_with("command|")) expected.push_back(r);
    Rows after;
    for (const auto& r : whole_index(c()))
        if (!r.starts_with("command|")) after.push_back(r);
    EXPECT_EQ(after, expected);
    EXPECT_EQ(
        query_rows(
            c(),
            "SELECT entity_id || '|' || title FROM global_search_index WHERE entity_type = 'command' ORDER BY rowid"),
        (Rows{"cmd_settings|Settings", "cmd_record|Start Recording", "cmd_search|Universal Search",
              "cmd_theme|Switch Theme"}));
}

TEST_F(SearchIndexTest, BackfillWorksInBatchesAndAlongsideAnotherRun) {
    // The recursive query counts from 1 to 1234 and so creates lec1 to lec1234. Their triggers
    // index them straight away, hence the two deletes, which leave all lectures without an entry.
    exec(c(),
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1234) "
         "INSERT INTO lectures (id, title, duration_ms) SELECT 'lec' || i, 'T' || i, 0 FROM n;"
         "DELETE FROM global_search_index; DELETE FROM search_index_meta");
    std::vector<std::size_t> sizes;
    auto o = quick();
    o.on_batch = [&](const search::EntityKind& k, std::size_t n) {
        if (k.table == "lectures") sizes.push_back(n);
    };
    // The first kind has to be lectures, since the callback records only batches of that table.
    // The 1235 rows split into 500, 500 and a last short batch of 235.
    auto n = search::index_entity_batch(search::entity_kinds()[0], *pool_, o);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 1235u);  // with L1
    EXPECT_EQ(sizes, (std::vector<std::size_t>{500, 500, 235}));

    // Two runs at once (the start-up task and a rebuild) never index a row twice.
    exec(c(), "DELETE FROM global_search_index; DELETE FROM search_index_meta");
    // The callback appends to a plain vector without a lock, so it must not stay set while two
    // threads run the backfill.
    o.on_batch = nullptr;
    // Smaller batches give the two runs more chances to interleave: 1235 lectures now take 25
    // batches if one run did them all, instead of 3.
    o.batch_size = 50;
    // Each thread writes its own counter, and both are read only after the joins. A failed run
    // counts as 0, so whatever it had written before failing would be missing from the sum.
    std::uint64_t a = 0, b = 0;
    std::thread t1([&] { a = search::backfill_search_index(*pool_, o).value_or(0); });
    std::thread t2([&] { b = search::backfill_search_index(*pool_, o).value_or(0); });
    t1.join();
    t2.join();
    // How the work divides between the runs is left open; only the total is fixed: 1235 lectures,
    // the conversation and four commands, 1240 in all. The table counts below confirm that no
    // entry was written twice.
    EXPECT_EQ(a + b, 1235u + 1 + 4);
    EXPECT_EQ(query_int(c(), "SELECT count(*) FROM global_search_index"), 1240);
    EXPECT_EQ(query_int(c(), "SELECT count(*) FROM search_index_meta"), 1240);
}

// The index cleared without its lookup (full-text rowids then start again at 1, under lookup
// rows of other entities), refilled by the backfill: each later change still removes exactly
// its own entry.
TEST_F(SearchIndexTest, ChangesAfterARefillRemoveOnlyTheirOwnEntry) {
    exec(c(),
         "INSERT INTO notes VALUES ('n1', 'L1', 'first', NULL); INSERT INTO notes VALUES ('n2', 'L1', 'second', NULL);"
         "DELETE FROM global_search_index; DELETE FROM search_index_meta");
    ASSERT_TRUE(search::backfill_search_index(*pool_, quick()).ok());
    const Rows refilled = whole_index(c());
    ASSERT_EQ(query_int(c(), "SELECT count(*) FROM global_search_index"), 8);  // L1, cv, n1, n2, 4 commands

    exec(c(),
         "UPDATE lectures SET title = 'Renamed' WHERE id = 'L1'; UPDATE notes SET content = 'changed' WHERE id = 'n2';"
         "DELETE FROM notes WHERE id = 'n1'; UPDATE conversations SET title = 'T' WHERE id = 'cv'");
    Rows expected;
    // The refill gave 8 entries, so 16 strings. The prefix for n1 matches in both halves and drops
    // two, leaving 14. The other conditions match full-text rows only, because a meta row has a
    // date where the title would be; those rows pass through unchanged.
    for (const auto& r : refilled) {
        if (r.starts_with("note|n1|")) continue;
        if (r.starts_with("lecture|L1|NULL|Parent|"))
            expected.push_back("lecture|L1|NULL|Renamed|" + r.substr(std::string("lecture|L1|NULL|Parent|").size()));
        else if (r == "note|n2|L1|NULL|second|NULL")
            expected.push_back("note|n2|L1|NULL|changed|NULL");
        else if (r == "conversation|cv|NULL|c|library|NULL")
            expected.push_back("conversation|cv|NULL|T|library|NULL");
        else
            expected.push_back(r);
    }
    // Sorted, the two lists compare by content alone, and a missing, extra or doubled entry still
    // shows.
    Rows after = whole_index(c());
    std::sort(after.begin(), after.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
}

// Each kind is walked once by rowid: rows written while the backfill pauses between batches
// are indexed by their triggers, an entry removed behind the cursor waits for the next run, and
// every full-text row the backfill writes has its lookup row.
TEST_F(SearchIndexTest, BackfillWalksEachKindOnceByRowid) {
    exec(c(),
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1234) "
         "INSERT INTO lectures (id, title, duration_ms) SELECT 'lec' || i, 'T' || i, 0 FROM n;"
         "DELETE FROM global_search_index; DELETE FROM search_index_meta; DELETE FROM global_search_rowids");
    auto o = quick();
    int batch = 0;
    o.on_batch = [&](const search::EntityKind& k, std::size_t) {
        // The table is tested first, so the counter advances for lecture batches only, and the
        // body runs once, after the first of them.
        if (k.table != "lectures" || batch++ != 0) return;
        // The fixture still holds its own connection, so the pool must be able to hand out
        // another. SQLite allows one writer at a time, so the writes below also require that the
        // backfill has no write transaction open when it calls back.
        auto other = pool_->acquire();
        ASSERT_TRUE(other.ok());
        // The full-text row has to go before its lookup row, because the lookup is what gives its
        // rowid. The lecture lec1 itself stays, so it is now a row without an entry, and it lies
        // within the 500 lectures already passed.
        exec(**other,
             "INSERT INTO lectures (id, title, duration_ms) VALUES ('late', 'Late', 0);"
             "DELETE FROM global_search_index WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE "
             "entity_id = 'lec1'); DELETE FROM global_search_rowids WHERE entity_id = 'lec1';"
             "DELETE FROM search_index_meta WHERE entity_id = 'lec1'");
    };
    auto n = search::backfill_search_index(*pool_, o);
    ASSERT_TRUE(n.ok()) << n.error().display();
    EXPECT_EQ(*n, 1235u + 1u + 4u);  // the lectures, cv and the commands; 'late' came through its trigger
    EXPECT_EQ(query_int(c(), "SELECT count(*) FROM search_index_meta WHERE entity_id = 'lec1'"), 0);
    // A new run starts from the beginning and finds lec1 as the one row without an entry. The
    // fallback of 0 keeps an error from passing.
    EXPECT_EQ(search::backfill_search_index(*pool_, quick()).value_or(0), 1u);
    EXPECT_EQ(meta_rows(c(), "entity_id IN ('lec1', 'late')").size(), 2u);
    // One full-text row per entity, each with exactly one lookup row of its own.
    EXPECT_EQ(query_int(c(), "SELECT count(*) FROM search_index_meta"), 1236 + 1 + 4);
    EXPECT_EQ(query_int(c(), "SELECT count(*) FROM global_search_index"), 1236 + 1 + 4);
    EXPECT_EQ(query_int(c(), "SELECT count(*) FROM global_search_rowids"), 1236 + 1 + 4);
    // Each full-text row must have a lookup row that agrees on rowid, type and id. Different rows
    // have different rowids and so need different lookup rows; with equal counts in both tables,
    // none is left over or shared.
    EXPECT_EQ(query_int(c(), "SELECT count(*) FROM global_search_index g WHERE NOT EXISTS (SELECT 1 FROM "
                             "global_search_rowids r WHERE r.fts_rowid = g.rowid AND r.entity_type = g.entity_type "
                             "AND r.entity_id = g.entity_id)"),
              0);
}

TEST_F(SearchIndexTest, StartupBackfillReportsItsFailure) {
    // Without this table the backfill cannot tell what is already indexed or record new entries,
    // so the run has to fail.
    exec(c(), "DROP TABLE search_index_meta");
    ::testing::internal::CaptureStderr();
    // Nothing is returned to check, so the report on stderr is the only sign of the failure, and
    // it must be written by the time the call returns.
    search::run_search_backfill(pool_);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[SearchIndexer] Backfill failed: Database error: error returned from database: (code: 1) no such table: "
              "search_index_meta\n");
}

}  // namespace
}  // namespace lumora
