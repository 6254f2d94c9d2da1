// create_folder_note, get_folder_notes, update_folder_note, delete_folder_note.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/database_commands.hpp"
#include "support/expect_errors.hpp"

namespace lumora {
namespace {

using Rows = std::vector<std::string>;

// Runs the four folder note commands with JSON arguments and checks both their answers and the
// rows they leave in folder_notes. SetUp seeds two folders, and the helpers wrap the create and
// list calls so that a test can pass plain values. Several tests insert rows with plain SQL
// instead, because a command would not let them choose the ids or times they compare.
class FolderNotesTest : public test::DbCommandTest {
protected:
    void SetUp() override {
        DbCommandTest::SetUp();
        // Notes reference a folder, so both must exist before a note is created. The second one
        // shows that a limit, a list or a deletion is confined to one folder.
        sql("INSERT INTO folders (id, name) VALUES ('f', 'F'), ('g', 'G')");
    }
    // The values are spliced into the JSON unescaped, so they must not contain quotes or
    // backslashes. The title has a default because the command requires the key, even where a test
    // doesn't care about it.
    json::Value create(std::string_view folder, std::string_view kind, std::string_view title = "T") {
        return ok_value("create_folder_note", R"({"folderId":")" + std::string(folder) + R"(","kind":")" +
                                                  std::string(kind) + R"(","title":")" + std::string(title) + "\"}");
    }
    std::string create_fails(std::string_view folder, std::string_view kind) {
        return fails("create_folder_note", R"({"folderId":")" + std::string(folder) + R"(","kind":")" +
                                               std::string(kind) + R"(","title":"T"})");
    }
    json::Value list(std::string_view folder) {
        return ok_value("get_folder_notes", R"({"folderId":")" + std::string(folder) + "\"}");
    }
};

TEST_F(FolderNotesTest, ANewNoteHasAnEmptyBodyAndOneTime) {
    const auto n = create("f", "note", "");
    const std::string id = n.at("id").get<std::string>();
    // The fixed 4 and the [89ab] are the version and variant digits of a random (version 4) UUID;
    // upper-case hex would not match.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(n.at("folderId"), "f");
    EXPECT_EQ(n.at("title"), "");
    EXPECT_EQ(n.at("bodyMd"), "");
    EXPECT_EQ(n.at("kind"), "note");
    // Equal texts mean that one clock reading fills both fields; two readings could differ in the
    // fraction.
    EXPECT_EQ(n.at("createdAt"), n.at("updatedAt"));
    EXPECT_TRUE(std::regex_match(n.at("createdAt").get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)")));
    EXPECT_EQ(list("f"), json::Value::array({n}));  // the answer is what the list reads back
}

TEST_F(FolderNotesTest, OneStudyGuideAndOneScratchpadPerFolder) {
    create("f", "study_guide");
    create("f", "scratchpad");
    EXPECT_EQ(create_fails("f", "study_guide"), "Internal error: Folder already has a note of kind 'study_guide'");
    EXPECT_EQ(create_fails("f", "scratchpad"), "Internal error: Folder already has a note of kind 'scratchpad'");
    // Other folders, other kinds (letter case counts, the empty kind too) are not limited.
    create("g", "study_guide");
    for (const char* kind : {"note", "note", "Study_Guide", "SCRATCHPAD", "", "study_guide "}) create("f", kind);
    // Two notes from the start plus six from the loop; the refused ones left no row, and g's guide
    // is not counted.
    EXPECT_EQ(count("SELECT count(*) FROM folder_notes WHERE folder_id = 'f'"), 8);
    // After a deletion the kind can be created again.
    const auto guide = rows("SELECT id FROM folder_notes WHERE folder_id = 'f' AND kind = 'study_guide'");
    ASSERT_EQ(guide.size(), 1u);
    EXPECT_EQ(ok("delete_folder_note", R"({"id":")" + guide[0] + "\"}"), "null");
    create("f", "study_guide");

    // An unknown folder fails on its reference, for every kind; nothing is written.
    const std::string fk = "Database error: error returned from database: (code: 787) FOREIGN KEY constraint failed";
    EXPECT_EQ(create_fails("nope", "note"), fk);
    // The folder has no earlier guide to collide with, so the kind limit stays silent and the
    // foreign key answers here too.
    EXPECT_EQ(create_fails("nope", "study_guide"), fk);
    EXPECT_EQ(count("SELECT count(*) FROM folder_notes WHERE folder_id = 'nope'"), 0);
}

TEST_F(FolderNotesTest, TheListIsNewestFirst) {
    // 'old' has the latest updated_at but must come last, so creation time decides. 'mid' follows
    // 'old' by half a second, and as text '.' also sorts after '+'.
    sql(R"SQL(INSERT INTO folder_notes (id, folder_id, title, body_md, kind, created_at, updated_at) VALUES
        ('old', 'f', NULL, 'b', 'note', '2024-01-01T00:00:00+00:00', '2030-01-01T00:00:00+00:00'),
        ('mid', 'f', 'M', 'b', 'note', '2024-01-01T00:00:00.5+00:00', 'u'),
        ('other', 'g', 'O', 'b', 'note', '2025-01-01T00:00:00+00:00', 'u'))SQL");
    const auto fresh = create("f", "note");
    const auto notes = list("f");
    EXPECT_EQ(test::ids_of(notes), (Rows{fresh.at("id").get<std::string>(), "mid", "old"}));
    EXPECT_TRUE(notes.at(2).at("title").is_null());
    EXPECT_EQ(list("nope"), json::Value::array());
}

TEST_F(FolderNotesTest, UpdatesSetWhatIsGivenWithOneTime) {
    sql(R"SQL(INSERT INTO folder_notes (id, folder_id, title, body_md, kind, created_at, updated_at) VALUES
        ('n', 'f', 'Title', 'Body', 'note', 'c', 'u'))SQL");
    // Reads without a WHERE, which works because this test keeps a single note in the table.
    auto stored = [&] { return rows("SELECT title, body_md, kind, created_at, updated_at FROM folder_notes"); };
    struct Case {
        const char* args;
        const char* title;
        const char* body;
        bool touched;
    };
    // A null counts as not given, while an empty text is a value to store. A call that gives
    // nothing must leave updated_at at 'u'.
    const Case cases[] = {
        {R"({"id":"n"})", "Title", "Body", false},
        {R"({"id":"n","title":null,"bodyMd":null})", "Title", "Body", false},
        {R"({"id":"n","title":"New"})", "New", "Body", true},
        {R"({"id":"n","title":null,"bodyMd":"# Text"})", "Title", "# Text", true},
        {R"({"id":"n","title":"","bodyMd":""})", "", "", true},
    };
    for (const auto& c : cases) {
        // Each case starts from the same row, so no result depends on the case before it.
        sql("UPDATE folder_notes SET title = 'Title', body_md = 'Body', updated_at = 'u'");
        const auto n = ok_value("update_folder_note", c.args);
        const auto row = stored();
        ASSERT_EQ(row.size(), 1u);
        const std::string updated = n.at("updatedAt").get<std::string>();
        // The answer's own time is part of the expected row, so answer and table must agree: the
        // third case expects "New|Body|note|c|" followed by that time.
        EXPECT_EQ(row[0], std::string(c.title) + "|" + c.body + "|note|c|" + updated) << c.args;
        EXPECT_EQ(updated != "u", c.touched) << c.args;
        EXPECT_EQ(n.at("title"), c.title);
        EXPECT_EQ(n.at("bodyMd"), c.body);
        EXPECT_EQ(n.at("createdAt"), "c");
    }
    // A title set to NULL elsewhere reads back as null.
    sql("UPDATE folder_notes SET title = NULL");
    EXPECT_TRUE(ok_value("update_folder_note", R"({"id":"n","bodyMd":"x"})").at("title").is_null());

    // The title column may hold NULL, yet create_folder_note insists on the key. An unknown id in
    // an update is an error, unlike in a deletion.
    test::expect_errors(*this,
                        {
                            {"update_folder_note", R"({"id":"nope","title":"x"})",
                             "Database error: no rows returned by a query that expected to return at least one row"},
                            {"update_folder_note", R"({"id":"n","title":5})",
                             "invalid args `title` for command `update_folder_note`: invalid type: integer `5`, "
                             "expected a string"},
                            {"create_folder_note", R"({"folderId":"f","kind":"note"})",
                             "invalid args `title` for command `create_folder_note`: command create_folder_note "
                             "missing required key title"},
                        });
}

TEST_F(FolderNotesTest, DeletionAnswersNullAndTheFolderTakesItsNotes) {
    create("f", "note");
    create("g", "note");
    EXPECT_EQ(ok("delete_folder_note", R"({"id":"nope"})"), "null");
    EXPECT_EQ(count("SELECT count(*) FROM folder_notes"), 2);
    // Plain SQL removes the folder, so the schema, not a command, has to clear its notes from the
    // list.
    sql("DELETE FROM folders WHERE id = 'f'");
    EXPECT_EQ(list("f"), json::Value::array());
    EXPECT_EQ(list("g").size(), 1u);
}

}  // namespace
}  // namespace lumora
