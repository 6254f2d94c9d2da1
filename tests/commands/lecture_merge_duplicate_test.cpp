// lectures_merge and lectures_duplicate over every table they read or write.
#include <regex>

#include "core/time.hpp"
#include "support/database_commands.hpp"

namespace lumora {
namespace {

// Gives each merge test a primary P and a secondary S that have nothing but their own rows. The
// tests add the content they need.
class MergeTest : public test::DbCommandTest {
protected:
    // The base set-up has to run first, because sql() needs the database it prepares.
    void SetUp() override {
        DbCommandTest::SetUp();
        // The old, fixed updated_at makes any later write to that column visible.
        sql("INSERT INTO lectures (id, title, duration_ms, updated_at) VALUES "
            "('P', 'Primary', 1000, '2020-01-01 00:00:00'), ('S', 'Secondary', 2000, '2020-01-01 00:00:00')");
    }
    // A finished artifact unless `status` says otherwise.
    void artifact(const char* id, const char* lecture, const char* type, long long at, const char* status = "done") {
        // The artifact's id is repeated in its content and model name, so a copy under a new id
        // can still be traced to its source: S-notes yields {"from":"S-notes"} and model-S-notes.
        // Values are pasted into the SQL as they are, so they must not contain a single quote.
        sql(std::string("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, "
                        "model_used, version, status) VALUES ('") +
            id + "', '" + lecture + "', '" + type + "', '{\"from\":\"" + id + "\"}', " + std::to_string(at) +
            ", 'model-" + id + "', 7, '" + status + "')");
    }
};

// Fills both lectures with one case for each rule, merges once, then checks what P gained, what S
// kept and what stayed untouched.
TEST_F(MergeTest, PrimaryReceivesTranscriptNewerArtifactsAndTags) {
    // The secondary's pieces are stored as three, one, two. Their time stamps put them in the
    // order one, two, three, which the merged text must follow.
    sql("INSERT INTO transcripts (id, lecture_id, content, model_used, generated_at) VALUES "
        "('p1', 'P', 'primary text', 'whisper', '2020-01-01 00:00:00'), "
        "('s3', 'S', 'three', 'x', '2020-01-01 00:00:03'), ('s1', 'S', 'one', 'x', '2020-01-01 00:00:01'), "
        "('s2', 'S', 'two', 'y', '2020-01-01 00:00:02')");
    artifact("S-sum-old", "S", "summary", 100);
    artifact("S-sum-new", "S", "summary", 200);  // only the newest of a type is considered
    // Older than S-sum-new (150 against 200), so the secondary's summary is copied. P-sum itself
    // is not replaced, and both rows remain.
    artifact("P-sum", "P", "summary", 150);
    artifact("S-formula", "S", "formula_sheet", 300);  // equal: skipped
    artifact("P-formula", "P", "formula_sheet", 300);
    artifact("S-notes", "S", "detailed_notes", 50);   // the primary has none: copied
    artifact("S-actions", "S", "action_items", 100);  // older than the primary's: skipped
    artifact("P-actions", "P", "action_items", 200);
    artifact("S-code", "S", "important_code", 999, "pending");  // unfinished: never copied
    artifact("S-code-failed", "S", "important_code", 998, "failed");
    artifact("S-blocks", "S", "transcript_blocks", 10);  // the primary's only row is unfinished
    // Far newer than S-blocks (999 against 10), but pending, so it does not count as the primary's
    // version and S-blocks is still copied.
    artifact("P-blocks", "P", "transcript_blocks", 999, "pending");
    sql("INSERT INTO tags (id, name) VALUES ('t1', 'one'), ('t2', 'two'), ('t3', 'three')");
    // Both lectures carry t2, so adding the secondary's tags must cope with a link that already
    // exists.
    sql("INSERT INTO lecture_tags (lecture_id, tag_id) VALUES ('P', 't1'), ('P', 't2'), ('S', 't2'), ('S', 't3')");
    // The note, screenshot, event and bookmark exist only to show that a merge leaves them with
    // the secondary.
    sql("INSERT INTO notes (id, lecture_id, content) VALUES ('sn', 'S', 'secondary note')");
    sql("INSERT INTO screenshots (id, lecture_id, file_path, captured_at) VALUES ('ss', 'S', '/x.png', 1)");
    sql("INSERT INTO timeline_events (id, lecture_id, event_type, timestamp_ms, label) VALUES ('se', 'S', "
        "'slide_change', 1, 'x')");
    sql("INSERT INTO bookmarks (id, lecture_id, timestamp_ms, label) VALUES ('sb', 'S', 1, 'x')");
    sql("UPDATE lectures SET video_path = '/v/s.webm' WHERE id = 'S'");

    // The clock is read before and after the call, so the deletion time can be checked against a
    // range instead of an exact value.
    const auto before = timeutil::now_epoch_ms();
    // The answer is the primary's id as a JSON string.
    EXPECT_EQ(ok("lectures_merge", R"({"primaryId":"P","secondaryId":"S"})"), R"("P")");
    const auto after = timeutil::now_epoch_ms();

    // Transcript: the primary's own piece and one merged piece.
    EXPECT_EQ(rows("SELECT content, model_used FROM transcripts WHERE lecture_id = 'P' ORDER BY rowid"),
              (std::vector<std::string>{"primary text|whisper",
                                        "\n\n--- MERGED FROM SECOND LECTURE ---\n\none\n\ntwo\n\nthree|merged"}));
    // Artifacts: copies keep type, content, time, model and version under new ids.
    EXPECT_EQ(
        rows("SELECT artifact_type, content_json, generated_at, model_used, version, status FROM lecture_artifacts "
             "WHERE lecture_id = 'P' AND id NOT LIKE 'P-%' ORDER BY artifact_type"),
        (std::vector<std::string>{"detailed_notes|{\"from\":\"S-notes\"}|50|model-S-notes|7|done",
                                  "summary|{\"from\":\"S-sum-new\"}|200|model-S-sum-new|7|done",
                                  "transcript_blocks|{\"from\":\"S-blocks\"}|10|model-S-blocks|7|done"}));
    // P-sum, P-formula, P-actions and P-blocks: the copies were added beside the primary's rows,
    // and none was overwritten or removed.
    EXPECT_EQ(count("SELECT COUNT(*) FROM lecture_artifacts WHERE lecture_id = 'P' AND id LIKE 'P-%'"), 4);
    // Tags: the union, each once; the secondary keeps its own.
    EXPECT_EQ(rows("SELECT tag_id FROM lecture_tags WHERE lecture_id = 'P' ORDER BY tag_id"),
              (std::vector<std::string>{"t1", "t2", "t3"}));
    // t2 and t3 are still linked to S, so the tags were copied and not moved.
    EXPECT_EQ(rows("SELECT tag_id FROM lecture_tags WHERE lecture_id = 'S' ORDER BY tag_id"),
              (std::vector<std::string>{"t2", "t3"}));
    // The secondary is in the trash with everything of its own; the primary's row is untouched.
    const auto deleted = count("SELECT deleted_at FROM lectures WHERE id = 'S'");
    // deleted_at holds epoch milliseconds, the same unit as the two clock readings.
    EXPECT_GE(deleted, before);
    EXPECT_LE(deleted, after);
    // Even updated_at keeps its value, so receiving content does not mark the primary as changed.
    EXPECT_EQ(rows("SELECT title, duration_ms, updated_at, deleted_at FROM lectures WHERE id = 'P'"),
              std::vector<std::string>{"Primary|1000|2020-01-01 00:00:00|NULL"});
    // Only deleted_at is set on the secondary. trashed_at stays NULL, and the old updated_at and
    // the video path survive.
    EXPECT_EQ(rows("SELECT trashed_at, updated_at, video_path FROM lectures WHERE id = 'S'"),
              std::vector<std::string>{"NULL|2020-01-01 00:00:00|/v/s.webm"});
    // Packs four counts into one number, a decimal digit group for each: 3 transcripts, 8
    // artifacts, 1 note and 1 screenshot give 3811. A wrong total therefore shows which table is
    // off, as long as the lower counts stay below 10.
    EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM transcripts WHERE lecture_id = 'S') * 1000 + "
                    "(SELECT COUNT(*) FROM lecture_artifacts WHERE lecture_id = 'S') * 100 + "
                    "(SELECT COUNT(*) FROM notes WHERE lecture_id = 'S') * 10 + "
                    "(SELECT COUNT(*) FROM screenshots WHERE lecture_id = 'S')"),
              3000 + 800 + 10 + 1);
    // Nothing else moves to the primary.
    EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM notes WHERE lecture_id = 'P') + "
                    "(SELECT COUNT(*) FROM screenshots WHERE lecture_id = 'P') + "
                    "(SELECT COUNT(*) FROM timeline_events WHERE lecture_id = 'P') + "
                    "(SELECT COUNT(*) FROM bookmarks WHERE lecture_id = 'P')"),
              0);
}

// Covers a secondary without content, then one that does not exist. Both calls succeed and answer
// with the primary's id.
TEST_F(MergeTest, NoTranscriptMeansNoPiece) {
    EXPECT_EQ(ok("lectures_merge", R"({"primaryId":"P","secondaryId":"S"})"), R"("P")");
    // No row at all, not even one that holds just the separator heading.
    EXPECT_EQ(count("SELECT COUNT(*) FROM transcripts"), 0);
    // The comparison yields 1 or 0 in SQL, so count() reads a truth value here, not a number of
    // rows.
    EXPECT_EQ(count("SELECT deleted_at IS NOT NULL FROM lectures WHERE id = 'S'"), 1);
    // A secondary that names no lecture: nothing to copy, nothing deleted.
    EXPECT_EQ(ok("lectures_merge", R"({"primaryId":"P","secondaryId":"ghost"})"), R"("P")");
    EXPECT_EQ(count("SELECT deleted_at IS NULL FROM lectures WHERE id = 'P'"), 1);
}

// S gets a transcript and a tag first, so a merge that stopped half-way would have something to
// leave behind.
TEST_F(MergeTest, RefusalsChangeNothing) {
    sql("INSERT INTO transcripts (id, lecture_id, content) VALUES ('s1', 'S', 'text')");
    sql("INSERT INTO tags (id, name) VALUES ('t', 'tag')");
    sql("INSERT INTO lecture_tags (lecture_id, tag_id) VALUES ('S', 't')");
    // The lecture exists, so it is the equal ids that cause the refusal.
    EXPECT_EQ(fails("lectures_merge", R"({"primaryId":"S","secondaryId":"S"})"),
              "Internal error: Cannot merge a lecture into itself");
    // A primary that does not exist would leave the secondary's tags nowhere and trash it.
    EXPECT_EQ(fails("lectures_merge", R"({"primaryId":"ghost","secondaryId":"S"})"),
              "Internal error: Primary lecture not found");
    // This count runs after both refusals, so neither of them may have put S in the trash.
    EXPECT_EQ(count("SELECT COUNT(*) FROM lectures WHERE deleted_at IS NOT NULL"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transcripts"), 1);
    // A missing key is reported while the arguments are read, before any lecture is looked up.
    EXPECT_EQ(fails("lectures_merge", R"({"primaryId":"P"})"),
              "invalid args `secondaryId` for command `lectures_merge`: command lectures_merge missing required key "
              "secondaryId");
}

using DuplicateTest = test::DbCommandTest;

TEST_F(DuplicateTest, CopyHasFieldsTranscriptAndNewestNoteOnly) {
    sql("INSERT INTO folders (id, name) VALUES ('f', 'Maths')");
    // The source has a value in each of these columns, so the check can tell a copied field from a
    // reset one. It also has deleted_at set: a lecture in the trash can be duplicated, and the
    // copy is not in the trash.
    sql("INSERT INTO lectures (id, title, course_label, folder_id, duration_ms, source, course, semester, teacher, "
        "video_path, is_favorite, is_pinned, color_label, subject, is_archived, description, deleted_at, "
        "created_at, updated_at) VALUES ('src', 'Algebra', 'MATH 101', 'f', 5000, 'upload', 'Linear algebra', "
        "'Fall', 'Dr. Noether', '/v/a.webm', 1, 1, 'red', 'maths', 1, 'about', 99, '2020-01-01', '2020-01-02')");
    // The later piece is stored first and has no model name. The copy must follow the time stamps
    // and keep the NULL.
    sql("INSERT INTO transcripts (id, lecture_id, content, model_used, generated_at) VALUES "
        "('t2', 'src', 'second', NULL, '2020-01-01 00:00:02'), ('t1', 'src', 'first', 'whisper', '2020-01-01 "
        "00:00:01')");
    // The newest note is stored first, so choosing the last row instead of the latest updated_at
    // would pick the wrong one.
    sql("INSERT INTO notes (id, lecture_id, content, updated_at) VALUES "
        "('n-new', 'src', 'newest note', '2021-01-01 00:00:00'), ('n-old', 'src', 'old note', '2020-01-01 00:00:00')");
    // From here on come the rows that must not reach the copy.
    sql("INSERT INTO note_versions (id, note_id, content, saved_at) VALUES ('v', 'n-new', 'newest note', 1)");
    sql("INSERT INTO tags (id, name) VALUES ('t', 'tag')");
    sql("INSERT INTO lecture_tags (lecture_id, tag_id) VALUES ('src', 't')");
    sql("INSERT INTO summaries (id, lecture_id, content) VALUES ('s', 'src', 'summary')");
    sql("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used) "
        "VALUES ('a', 'src', 'summary', '{}', 1, 'm')");
    sql("INSERT INTO screenshots (id, lecture_id, file_path, captured_at) VALUES ('sc', 'src', '/s.png', 1)");
    sql("INSERT INTO bookmarks (id, lecture_id, timestamp_ms, label) VALUES ('b', 'src', 1, 'x')");

    const auto answer = ok("lectures_duplicate", R"({"id":"src"})");
    // The length is checked first because the id cut out of the answer is pasted into the queries
    // that follow.
    ASSERT_EQ(answer.size(), 38u) << answer;
    const auto copy = answer.substr(1, 36);
    // Labels, folder, source, course, semester and teacher carry over. Duration goes to 0, the
    // video path to NULL, and the flags, colour, subject, description and deletion mark are
    // cleared.
    EXPECT_EQ(rows("SELECT title, course_label, folder_id, duration_ms, source, course, semester, teacher, video_path, "
                   "is_favorite, is_pinned, color_label, subject, is_archived, description, deleted_at "
                   "FROM lectures WHERE id = '" +
                   copy + "'"),
              std::vector<std::string>{
                  "Algebra (Copy)|MATH 101|f|0|upload|Linear algebra|Fall|Dr. Noether|NULL|0|0|NULL|NULL|0|NULL|NULL"});
    // rows() joins the columns of a row with '|', so both stamps arrive in one string and are
    // split at the bar.
    const auto times = rows("SELECT created_at, updated_at FROM lectures WHERE id = '" + copy + "'").at(0);
    const auto bar = times.find('|');
    EXPECT_EQ(times.substr(0, bar), times.substr(bar + 1));
    // The stamp has to be in the T-separated form with an explicit +00:00 offset, unlike the plain
    // stamps inserted by hand above.
    EXPECT_TRUE(std::regex_match(times.substr(0, bar), std::regex(R"(\d{4}-\d\d-\d\dT[0-9:.]+\+00:00)"))) << times;

    // Ordering by rowid shows the order in which the copies were written: by time, although the
    // source rows were stored the other way round.
    EXPECT_EQ(rows("SELECT content, model_used FROM transcripts WHERE lecture_id = '" + copy + "' ORDER BY rowid"),
              (std::vector<std::string>{"first|whisper", "second|NULL"}));
    // Reading through the command proves that the copied pieces also sort correctly under its own
    // ordering.
    EXPECT_EQ(ok("transcript_get", R"({"lectureId":")" + copy + R"("})"), R"("first\n\nsecond")");
    EXPECT_EQ(rows("SELECT content FROM notes WHERE lecture_id = '" + copy + "'"),
              std::vector<std::string>{"newest note"});
    // Adds up the tables that must stay empty for the copy. Saved versions carry a note id, so
    // they are reached through the copy's note.
    EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM lecture_tags WHERE lecture_id = '" + copy +
                    "') + "
                    "(SELECT COUNT(*) FROM summaries WHERE lecture_id = '" +
                    copy +
                    "') + "
                    "(SELECT COUNT(*) FROM lecture_artifacts WHERE lecture_id = '" +
                    copy +
                    "') + "
                    "(SELECT COUNT(*) FROM screenshots WHERE lecture_id = '" +
                    copy +
                    "') + "
                    "(SELECT COUNT(*) FROM bookmarks WHERE lecture_id = '" +
                    copy +
                    "') + "
                    "(SELECT COUNT(*) FROM note_versions WHERE note_id IN (SELECT id FROM notes WHERE lecture_id = '" +
                    copy + "'))"),
              0);

    // A copy is an ordinary lecture that can be copied again, and the suffix is added each time
    // without a look at the title.
    const auto second = ok("lectures_duplicate", R"({"id":")" + copy + R"("})");
    EXPECT_EQ(rows("SELECT title FROM lectures WHERE id = '" + second.substr(1, 36) + "'"),
              std::vector<std::string>{"Algebra (Copy) (Copy)"});
}

TEST_F(DuplicateTest, WithoutNoteAndMissingSource) {
    lecture("plain", "Plain");
    const auto copy = ok("lectures_duplicate", R"({"id":"plain"})").substr(1, 36);
    // A source without a note gives a copy without one, not a copy with an empty note.
    EXPECT_EQ(count("SELECT COUNT(*) FROM notes"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transcripts"), 0);
    EXPECT_EQ(rows("SELECT title, source FROM lectures WHERE id = '" + copy + "'"),
              std::vector<std::string>{"Plain (Copy)|extension"});

    EXPECT_EQ(fails("lectures_duplicate", R"({"id":"ghost"})"),
              "Internal error: no rows returned by a query that expected to return at least one row");
    // Plain and its copy: the failed call for the unknown id left no half-made lecture behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM lectures"), 2);
    // The key is present but null, so the error is about the type, not about a missing key.
    EXPECT_EQ(fails("lectures_duplicate", R"({"id":null})"),
              "invalid args `id` for command `lectures_duplicate`: invalid type: null, expected a string");
}

}  // namespace
}  // namespace lumora
