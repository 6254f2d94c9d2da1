// lectures_update and move_lectures on a real database.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "database/connection.hpp"
#include "support/database_commands.hpp"

namespace lumora {
namespace {

using Rows = std::vector<std::string>;

// L1 has a value other than NULL in each column the update can set, and its flags are 1, so a
// column that is wrongly cleared or reset shows up. L2 and L3 are mostly NULL. The short
// updated_at values u, u2 and u3 are markers that no real timestamp could equal.
constexpr std::string_view kLectures = R"SQL(
INSERT INTO folders (id, name) VALUES ('F1', 'One'), ('F2', 'Two');
INSERT INTO lectures (id, title, course_label, folder_id, created_at, updated_at, duration_ms, is_favorite,
                      is_pinned, color_label, course, semester, teacher, subject, is_archived, description,
                      workspace_type, video_path)
VALUES ('L1', 'Old title', 'CL', 'F1', 'c', 'u', 1, 1, 1, 'red', 'Course', 'Sem', 'Teach', 'Subj', 1, 'Desc',
        'lecture', '/v/L1.webm'),
       ('L2', 'Second', NULL, 'F1', 'c', 'u2', 1, 0, 0, NULL, NULL, NULL, NULL, NULL, 0, NULL, 'lecture', NULL),
       ('L3', 'Third', NULL, NULL, 'c', 'u3', 1, 0, 0, NULL, NULL, NULL, NULL, NULL, 0, NULL, 'lecture', NULL);
)SQL";

// Every column the update can set, in table order, then updated_at.
constexpr std::string_view kColumns =
    "SELECT title, course_label, folder_id, is_favorite, is_pinned, color_label, course, semester, teacher, "
    "subject, is_archived, description, workspace_type, video_path FROM lectures WHERE id = 'L1'";

class LibraryEditsTest : public test::DbCommandTest {
protected:
    void SetUp() override {
        // Must come first, since the insert below needs the database that the base class prepares.
        DbCommandTest::SetUp();
        sql(kLectures);
    }
    // One string holds all the columns, joined by "|". NULL appears as the word NULL and empty
    // text as nothing, so the two can be told apart. at(0) throws if the row is gone.
    std::string l1() { return rows(kColumns).at(0); }
    std::string updated_at(std::string_view id) {
        return rows("SELECT updated_at FROM lectures WHERE id = '" + std::string(id) + "'").at(0);
    }
};

// "2026-01-02T03:04:05.123+00:00" with 0, 3, 6 or 9 fraction digits, close to now.
void expect_fresh_rfc3339(const std::string& text) {
    static const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
    ASSERT_TRUE(std::regex_match(text, form)) << text;
    std::tm tm{};
    // The first 19 characters run up to the seconds, as in 2026-01-02T03:04:05. The fraction and
    // the offset were already checked by the pattern.
    ASSERT_TRUE(strptime(text.substr(0, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &tm));
    // timegm reads the fields as UTC, which the +00:00 offset calls for; mktime would shift them
    // by the machine's time zone.
    const auto stored = std::chrono::system_clock::from_time_t(timegm(&tm));
    const auto age = std::chrono::system_clock::now() - stored;
    // Dropping the fraction makes the stored time look up to a second older than it is, which the
    // five-second window absorbs. The absolute value also rejects a stamp too far in the future.
    EXPECT_LT(std::chrono::abs(age), std::chrono::seconds(5)) << text;
}

TEST_F(LibraryEditsTest, OnlyIdRefreshesUpdatedAtAlone) {
    const std::string before = l1();
    EXPECT_TRUE(ok_value("lectures_update", R"({"input":{"id":"L1"}})").is_null());
    EXPECT_EQ(l1(), before);
    expect_fresh_rfc3339(updated_at("L1"));
    EXPECT_EQ(updated_at("L2"), "u2");
    // Null, absent and unknown keys (column names included) change nothing either.
    EXPECT_TRUE(ok_value("lectures_update", R"({"input":{"id":"L1","title":null,"isFavorite":null,"folderId":null,
        "course_label":"x","folder_id":"","updated_at":"y"}})")
                    .is_null());
    // folder_id is still F1: the empty string that would clear it came under the column's name,
    // which is not a key the command knows.
    EXPECT_EQ(l1(), before);
}

TEST_F(LibraryEditsTest, EveryFieldSetsItsColumn) {
    ok_value("lectures_update",
             R"({"input":{"id":"L1","title":"","courseLabel":"CL2","folderId":"F2","isFavorite":false,
        "isPinned":false,"colorLabel":"blue","course":"C2","semester":"S2","teacher":"T2","subject":"Sub2",
        "isArchived":false,"description":"","workspaceType":"meeting","videoPath":"/anywhere/else.mp4"}})");
    // The leading "|" is the empty title, and the gap before `meeting` is the empty description.
    // Empty text is stored as a value here and not taken for an absent field.
    EXPECT_EQ(l1(), "|CL2|F2|0|0|blue|C2|S2|T2|Sub2|0||meeting|/anywhere/else.mp4");
    expect_fresh_rfc3339(updated_at("L1"));
    ok_value("lectures_update", R"({"input":{"id":"L1","isFavorite":true,"isArchived":true}})");
    EXPECT_EQ(l1(), "|CL2|F2|1|0|blue|C2|S2|T2|Sub2|1||meeting|/anywhere/else.mp4");
    // The array form of the input, in declaration order.
    ok_value("lectures_update",
             R"({"input":["L1","Array",null,null,null,true,null,null,null,null,null,null,null,null,null]})");
    // The sixth entry, isPinned, is true, so the flag goes from 0 to 1. The nulls leave their
    // columns as the two updates before set them.
    EXPECT_EQ(l1(), "Array|CL2|F2|1|1|blue|C2|S2|T2|Sub2|1||meeting|/anywhere/else.mp4");
}

TEST_F(LibraryEditsTest, EmptyFolderIdLeavesTheFolder) {
    ok_value("lectures_update", R"({"input":{"id":"L1","folderId":""}})");
    // An empty string clears the folder, since null already means "leave it as it is".
    EXPECT_EQ(rows("SELECT folder_id FROM lectures WHERE id = 'L1'"), Rows{"NULL"});
    ok_value("lectures_update", R"({"input":{"id":"L1","folderId":"F1"}})");
    EXPECT_EQ(rows("SELECT folder_id FROM lectures WHERE id = 'L1'"), Rows{"F1"});
}

TEST_F(LibraryEditsTest, FailuresAndUnknownIds) {
    // An unknown id is no error: the answer is null as usual, and the count below shows that no
    // row was created.
    EXPECT_TRUE(ok_value("lectures_update", R"({"input":{"id":"nope","title":"x"}})").is_null());
    EXPECT_EQ(count("SELECT count(*) FROM lectures WHERE title = 'x'"), 0);

    const std::string before = l1();
    const std::string stamp = updated_at("L1");
    // The new title is valid by itself, but the unknown folder makes the whole update fail, so
    // neither the title nor updated_at may change.
    EXPECT_EQ(fails("lectures_update", R"({"input":{"id":"L1","title":"t","folderId":"no-such-folder"}})"),
              "Database error: error returned from database: (code: 787) FOREIGN KEY constraint failed");
    EXPECT_EQ(l1(), before);
    EXPECT_EQ(updated_at("L1"), stamp);

    // The id is the one required field. Null, which other fields accept as "no change", is refused
    // for it.
    struct Case {
        const char* args;
        const char* error;
    } cases[] = {
        {R"({})",
         "invalid args `input` for command `lectures_update`: command lectures_update missing required key input"},
        {R"({"input":{"title":"x"}})", "invalid args `input` for command `lectures_update`: missing field `id`"},
        {R"({"input":{"id":null}})",
         "invalid args `input` for command `lectures_update`: invalid type: null, expected a string"},
        {R"({"input":{"id":"L1","isFavorite":"true"}})",
         "invalid args `input` for command `lectures_update`: invalid type: string \"true\", expected a boolean"},
    };
    for (const auto& c : cases) EXPECT_EQ(fails("lectures_update", c.args), c.error) << c.args;
}

TEST_F(LibraryEditsTest, MoveAnswersEveryIdAsGiven) {
    const auto moved = invoke("move_lectures", R"({"lectureIds":["L1","nope","L3","L1"],"targetFolderId":"F2"})");
    ASSERT_TRUE(moved.ok) << moved.json;
    // The list repeats the request word for word, with the duplicate L1 and the unknown id in
    // their places, so `succeeded` doesn't prove that a row was moved.
    EXPECT_EQ(moved.json, R"({"succeeded":["L1","nope","L3","L1"],"failed":[]})");
    EXPECT_EQ(rows("SELECT id, folder_id, updated_at FROM lectures ORDER BY id"),
              (Rows{"L1|F2|u", "L2|F1|u2", "L3|F2|u3"}));  // updated_at untouched

    for (const char* args : {R"({"lectureIds":["L1","L2"]})", R"({"lectureIds":["L1","L2"],"targetFolderId":null})"}) {
        // Puts all three into F1 for each round, so that L1 and L2 have a folder to leave and L3,
        // which is not in the request, has one to keep.
        sql("UPDATE lectures SET folder_id = 'F1'");
        EXPECT_EQ(ok_value("move_lectures", args).dump(), R"({"failed":[],"succeeded":["L1","L2"]})");
        EXPECT_EQ(rows("SELECT id, folder_id FROM lectures ORDER BY id"), (Rows{"L1|NULL", "L2|NULL", "L3|F1"}));
    }
}

TEST_F(LibraryEditsTest, MoveIsAllOrNothing) {
    // Unlike in lectures_update, an empty string is not turned into NULL here. It is taken as a
    // folder id, and no folder has it.
    for (const char* target : {R"("no-such-folder")", R"("")"}) {
        EXPECT_EQ(fails("move_lectures", std::string(R"({"lectureIds":["L1","L3"],"targetFolderId":)") + target + "}"),
                  "Database error: error returned from database: (code: 787) FOREIGN KEY constraint failed")
            << target;
        // The rows are as they were seeded, so the second target is tried from the same start.
        EXPECT_EQ(rows("SELECT id, folder_id FROM lectures ORDER BY id"), (Rows{"L1|F1", "L2|F1", "L3|NULL"}));
    }
    // One entry of the wrong type refuses the whole list, although the first id is valid.
    EXPECT_EQ(fails("move_lectures", R"({"lectureIds":["L1",2]})"),
              "invalid args `lectureIds` for command `move_lectures`: invalid type: integer `2`, expected a string");
    EXPECT_EQ(fails("move_lectures", R"({"lectureIds":["L1"],"targetFolderId":false})"),
              "invalid args `targetFolderId` for command `move_lectures`: invalid type: boolean `false`, expected a "
              "string");
}

TEST_F(LibraryEditsTest, EmptyMoveOpensNoTransaction) {
    // Another connection holds the write lock: a transaction would wait out the busy timeout
    // and fail, an empty move answers at once.
    auto other = db::Connection::open(database_file());
    ASSERT_TRUE(other.ok());
    // Kept in a variable up to the end of the test, because the lock has to be held while the
    // command runs.
    auto tx = (*other)->begin();
    ASSERT_TRUE(tx.ok());
    const auto start = std::chrono::steady_clock::now();
    const auto a = invoke("move_lectures", R"({"lectureIds":[],"targetFolderId":"F2"})");
    // A monotonic clock, so a change of the system time can't distort the measurement. The limit
    // has to stay below the busy timeout, or a command that waited for the lock could pass this
    // check.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, R"({"succeeded":[],"failed":[]})");
}

}  // namespace
}  // namespace lumora
