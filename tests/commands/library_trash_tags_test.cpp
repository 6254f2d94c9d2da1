// Soft delete, restore, permanent deletion and the trash; tags.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/time.hpp"
#include "json/writer.hpp"
#include "support/database_commands.hpp"

namespace lumora {
namespace {

using test::ids_of;
using test::sorted_tags;

using Rows = std::vector<std::string>;

// updated_at holds a distinct marker per lecture instead of a real time, so a command that
// rewrites the column shows up as a changed u1, u2 or u3.
constexpr std::string_view kTagsLectures = R"SQL(
INSERT INTO lectures (id, title, updated_at, duration_ms, video_path) VALUES
  ('L1', 'One', 'u1', 0, NULL), ('L2', 'Two', 'u2', 0, NULL), ('L3', 'Three', 'u3', 0, NULL);
)SQL";

class LibraryTrashTest : public test::DbCommandTest {
protected:
    // The base set-up comes first because the insert needs the database that the base fixture
    // provides.
    void SetUp() override {
        DbCommandTest::SetUp();
        sql(kTagsLectures);
    }
    // Gives one string per lecture with the columns joined by '|'. A trashed L1 whose updated_at
    // was left alone reads "L1|1|u1". The IS NOT NULL test turns the changing deletion time into a
    // fixed 0 or 1.
    Rows state() { return rows("SELECT id, deleted_at IS NOT NULL, updated_at FROM lectures ORDER BY id"); }
};

TEST_F(LibraryTrashTest, DeleteAndRestore) {
    // The clock is real, so the stored time can only be bounded: it must lie between the readings
    // taken just before and just after the call.
    const auto before = timeutil::now_epoch_ms();
    // The unknown id "nope" is skipped without an error, and the answer is null, not a count.
    EXPECT_TRUE(ok_value("lectures_delete", R"({"ids":["L1","L3","nope"]})").is_null());
    const auto after = timeutil::now_epoch_ms();
    // DISTINCT folds L1 and L3 into one row only if both carry the same time. The size check must
    // also stop the test before times[0] is read from an empty result.
    const auto times = rows("SELECT DISTINCT deleted_at FROM lectures WHERE deleted_at IS NOT NULL");
    ASSERT_EQ(times.size(), 1u);  // one time for the whole call
    const auto t = std::stoll(times[0]);
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
    // Trashing must leave updated_at as it was, and L2, which was not named, stays live.
    EXPECT_EQ(state(), (Rows{"L1|1|u1", "L2|0|u2", "L3|1|u3"}));
    EXPECT_EQ(ids_of(ok_value("lectures_list")), Rows{"L2"});

    // Trashing again takes the new time; the newest trash comes first.
    sql("UPDATE lectures SET deleted_at = 5 WHERE id = 'L3'");
    // L3 was just set back to 5, so keeping the old time on a second delete would leave 5, far
    // below t, and fail the next check.
    ok_value("lectures_delete", R"({"ids":["L3"]})");
    EXPECT_GE(count("SELECT deleted_at FROM lectures WHERE id = 'L3'"), t);
    // L3 now has a current time and L1 has 6, so newest first means L3 before L1. That is the
    // reverse of id order, so a list sorted by id would fail.
    sql("UPDATE lectures SET deleted_at = 6 WHERE id = 'L1'");
    EXPECT_EQ(ids_of(ok_value("lectures_list_trash")), (Rows{"L3", "L1"}));

    EXPECT_TRUE(ok_value("lectures_delete", R"({"ids":[]})").is_null());
    // L2 is already live and "nope" does not exist; neither disturbs the restore of L1. L3 is not
    // named and stays in the trash.
    EXPECT_TRUE(ok_value("lectures_restore", R"({"ids":["L1","L2","nope"]})").is_null());
    EXPECT_EQ(state(), (Rows{"L1|0|u1", "L2|0|u2", "L3|1|u3"}));

    // A bare string is not taken as a list of one id; it is refused while the arguments are
    // decoded.
    EXPECT_EQ(fails("lectures_delete", R"({"ids":"L1"})"),
              "invalid args `ids` for command `lectures_delete`: invalid type: string \"L1\", expected a sequence");
    EXPECT_EQ(fails("lectures_restore", "{}"),
              "invalid args `ids` for command `lectures_restore`: command lectures_restore missing required key ids");
}

TEST_F(LibraryTrashTest, AFailureInsideTheCallChangesNoLecture) {
    // The triggers make only L3 fail, one on a change of deleted_at and the other on deletion.
    // RAISE(ABORT) undoes just the statement that hit it, so work already done for L1 by an
    // earlier statement must be rolled back by the command itself. 1811 is SQLite's extended code
    // for a constraint raised by a trigger.
    sql("CREATE TRIGGER refuse_l3 BEFORE UPDATE OF deleted_at ON lectures WHEN old.id = 'L3' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;"
        "CREATE TRIGGER keep_l3 BEFORE DELETE ON lectures WHEN old.id = 'L3' "
        "BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    EXPECT_EQ(fails("lectures_delete", R"({"ids":["L1","L3"]})"),
              "Database error: error returned from database: (code: 1811) refused");
    EXPECT_EQ(fails("lectures_hard_delete", R"({"ids":["L1","L3"]})"),
              "Database error: error returned from database: (code: 1811) kept");
    // L3 is left out because its trigger would refuse this update too. It stays live, yet the
    // restore below still fails on it: the trigger fires when deleted_at is assigned, even if the
    // value does not change.
    sql("UPDATE lectures SET deleted_at = 1 WHERE id <> 'L3'");
    EXPECT_EQ(fails("lectures_restore", R"({"ids":["L1","L3"]})"),
              "Database error: error returned from database: (code: 1811) refused");
    // L1 still being present shows that the hard delete was undone, and its 1 shows that the
    // failed restore did not take it out of the trash.
    EXPECT_EQ(state(), (Rows{"L1|1|u1", "L2|1|u2", "L3|0|u3"}));
}

TEST_F(LibraryTrashTest, HardDeleteCascadesButKeepsTagsAndFiles) {
    // A real file under the test's root, so the check at the end can tell whether deleting the
    // lecture touches the disk.
    const auto video = root() / "Data" / "videos" / "L1.webm";
    std::filesystem::create_directories(video.parent_path());
    std::ofstream(video) << "video";
    // Gives L1 a row in each dependent table. note_versions refers to the note and not to the
    // lecture, so clearing it takes a second step of the cascade. Tag t1 is shared with L2, so one
    // of its links must survive.
    sql("UPDATE lectures SET video_path = '" + video.string() +
        "' WHERE id = 'L1';"
        "INSERT INTO tags (id, name) VALUES ('t1', 'exam');"
        "INSERT INTO lecture_tags VALUES ('L1', 't1'), ('L2', 't1');"
        "INSERT INTO transcripts (id, lecture_id, content) VALUES ('tr1', 'L1', 'hello fourier');"
        "INSERT INTO notes (id, lecture_id, content) VALUES ('n1', 'L1', 'note');"
        "INSERT INTO note_versions (id, note_id, content, saved_at) VALUES ('v1', 'n1', 'old', 1);"
        "INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used) "
        "  VALUES ('a1', 'L1', 'summary', '{}', 1, 'm');"
        "INSERT INTO bookmarks (id, lecture_id, timestamp_ms) VALUES ('b1', 'L1', 5);");
    // Proves that L1 is in the search index beforehand; without this the zero expected after the
    // delete could pass on an index that was never filled.
    ASSERT_EQ(count("SELECT count(*) FROM global_search_index WHERE entity_id = 'L1' OR parent_lecture_id = 'L1'") > 0,
              true);

    // A live lecture goes at once; ids are counted as given.
    EXPECT_EQ(ok_value("lectures_hard_delete", R"({"ids":["L1","nope","L1"]})"), 3);
    EXPECT_EQ(rows("SELECT id FROM lectures ORDER BY id"), (Rows{"L2", "L3"}));
    for (const char* table : {"transcripts", "notes", "note_versions", "lecture_artifacts", "bookmarks"})
        EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + table), 0) << table;
    // Only L1's link goes; L2 keeps its link to the same tag.
    EXPECT_EQ(rows("SELECT lecture_id FROM lecture_tags"), Rows{"L2"});
    EXPECT_EQ(count("SELECT count(*) FROM global_search_index WHERE entity_id = 'L1' OR parent_lecture_id = 'L1'"), 0);
    EXPECT_EQ(rows("SELECT name FROM tags"), Rows{"exam"});
    EXPECT_TRUE(std::filesystem::exists(video));

    // An empty list gives the number 0, while lectures_delete answers null for the same input.
    EXPECT_EQ(ok_value("lectures_hard_delete", R"({"ids":[]})"), 0);
}

TEST_F(LibraryTrashTest, EmptyTrash) {
    EXPECT_EQ(ok_value("lectures_empty_trash"), 0);
    sql("UPDATE lectures SET deleted_at = 7 WHERE id IN ('L1', 'L3');"
        "INSERT INTO transcripts (id, lecture_id, content) VALUES ('tr1', 'L3', 'x');");
    // The count covers lectures only: L1 and L3 make 2, and the transcript removed along with L3
    // adds nothing.
    EXPECT_EQ(ok_value("lectures_empty_trash"), 2);
    EXPECT_EQ(state(), Rows{"L2|0|u2"});
    EXPECT_EQ(count("SELECT count(*) FROM transcripts"), 0);
    EXPECT_EQ(ok_value("lectures_empty_trash"), 0);
}

// --- tags ------------------------------------------------------------------------------------------

using LibraryTagsTest = LibraryTrashTest;

TEST_F(LibraryTagsTest, AddCreatesOnFirstUseAndReuses) {
    EXPECT_TRUE(ok_value("lecture_add_tag", R"({"lectureId":"L1","tagName":"exam"})").is_null());
    const auto tag = rows("SELECT id FROM tags WHERE name = 'exam'");
    ASSERT_EQ(tag.size(), 1u);
    // The pattern is a lower-case version 4 UUID: the third group starts with 4 and the fourth
    // with 8, 9, a or b.
    EXPECT_TRUE(
        std::regex_match(tag[0], std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << tag[0];
    ok_value("lecture_add_tag", R"({"lectureId":"L2","tagName":"exam"})");
    ok_value("lecture_add_tag", R"({"lectureId":"L1","tagName":"exam"})");  // already there: no second link
    EXPECT_EQ(count("SELECT count(*) FROM tags"), 1);
    // The comparison yields 1 when a link points at the tag made by the first call. One row per
    // lecture also shows that the repeated add for L1 made no second link.
    EXPECT_EQ(rows("SELECT lecture_id, tag_id = '" + tag[0] + "' FROM lecture_tags ORDER BY lecture_id"),
              (Rows{"L1|1", "L2|1"}));
    EXPECT_EQ(sorted_tags(ok_value("lectures_get", R"({"id":"L1"})")), Rows{"exam"});

    // Names are exact bytes: case, blanks and the empty name make other tags.
    for (const char* name : {"Physics", "physics", " Physics", ""})
        ok_value("lecture_add_tag", std::string(R"({"lectureId":"L3","tagName":)") + json::quote(name) + "}");
    // In byte order the empty name comes first, then the blank (0x20), 'P' (0x50) and 'p' (0x70).
    EXPECT_EQ(sorted_tags(ok_value("lectures_get", R"({"id":"L3"})")), (Rows{"", " Physics", "Physics", "physics"}));
    // Tagging never touches the lecture row.
    EXPECT_EQ(state(), (Rows{"L1|0|u1", "L2|0|u2", "L3|0|u3"}));
}

// Adding a tag may need two inserts, the tag and then its link. When the link breaks the foreign
// key, the new tag must be undone with it, so "fresh" may not remain in the table.
TEST_F(LibraryTagsTest, AddToAMissingLectureKeepsNoNewTag) {
    EXPECT_EQ(fails("lecture_add_tag", R"({"lectureId":"nope","tagName":"fresh"})"),
              "Database error: error returned from database: (code: 787) FOREIGN KEY constraint failed");
    EXPECT_EQ(count("SELECT count(*) FROM tags"), 0);
    EXPECT_EQ(fails("lecture_add_tag", R"({"lectureId":"L1"})"),
              "invalid args `tagName` for command `lecture_add_tag`: command lecture_add_tag missing required key "
              "tagName");
    EXPECT_EQ(
        fails("lecture_remove_tag", R"({"lectureId":5,"tagName":"x"})"),
        "invalid args `lectureId` for command `lecture_remove_tag`: invalid type: integer `5`, expected a string");
}

TEST_F(LibraryTagsTest, RemoveLeavesTheTagAndListIsInByteOrder) {
    EXPECT_EQ(ok_value("tags_list").dump(), "[]");
    for (const char* name : {"algebra", "Zoology", "exam"})
        ok_value("lecture_add_tag", std::string(R"({"lectureId":"L1","tagName":")") + name + "\"}");
    EXPECT_TRUE(ok_value("lecture_remove_tag", R"({"lectureId":"L1","tagName":"exam"})").is_null());
    // Removing a tag that was never linked, or naming an unknown lecture, succeeds with null and
    // changes nothing.
    EXPECT_TRUE(ok_value("lecture_remove_tag", R"({"lectureId":"L1","tagName":"never"})").is_null());
    EXPECT_TRUE(ok_value("lecture_remove_tag", R"({"lectureId":"nope","tagName":"algebra"})").is_null());
    // Upper case sorts before lower case by bytes, 'Z' (0x5A) before 'a' (0x61), so Zoology leads.
    EXPECT_EQ(sorted_tags(ok_value("lectures_get", R"({"id":"L1"})")), (Rows{"Zoology", "algebra"}));

    // The raw JSON text is compared here, which also fixes the key order and the absence of
    // blanks. Ids are generated, so they are read back in name order: ids[0] is Zoology, ids[1]
    // algebra and ids[2] exam, which is still listed though no lecture uses it.
    const auto a = invoke("tags_list");
    ASSERT_TRUE(a.ok);
    const auto ids = rows("SELECT id FROM tags ORDER BY name");
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(a.json, R"([{"id":")" + ids[0] + R"(","name":"Zoology"},{"id":")" + ids[1] + R"(","name":"algebra"},)" +
                          R"({"id":")" + ids[2] + R"(","name":"exam"}])");
    EXPECT_EQ(state(), (Rows{"L1|0|u1", "L2|0|u2", "L3|0|u3"}));
}

}  // namespace
}  // namespace lumora
