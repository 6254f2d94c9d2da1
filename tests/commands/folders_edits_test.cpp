// create_folder, update_folder, rename_folder, the three flags, move_folder, reorder_folders.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/time.hpp"
#include "support/database_commands.hpp"
#include "support/expect_errors.hpp"

namespace lumora {
namespace {

using Rows = std::vector<std::string>;

// Runs the commands that create, change, move and reorder folders, and compares their answers with
// the rows in the folders table. Most tests insert folders with plain SQL, using small numbers for
// sort_order and updated_at, so that a position or time written by a command stands out from a
// seeded one. Many case tables run against the same rows without a reset, so a case's expected
// values include the effects of the cases before it, and their order matters.
class FolderEditsTest : public test::DbCommandTest {
protected:
    // Takes the input object as raw JSON text and returns the new folder's id. An answer that is
    // not an object gives an empty id instead of throwing on the lookup.
    std::string create(std::string_view input) {
        const auto v = ok_value("create_folder", std::string(R"({"input":)") + std::string(input) + "}");
        return v.is_object() ? v.at("id").get<std::string>() : "";
    }
    // id|parent|sort_order|updated_at for every folder, by id.
    Rows placement() { return rows("SELECT id, parent_id, sort_order, updated_at FROM folders ORDER BY id"); }
};

TEST_F(FolderEditsTest, CreatePlacesTheFolderLastAmongItsSiblings) {
    // Folder times are epoch milliseconds. Reading the clock on both sides of the call bounds the
    // stored time without needing a fixed clock.
    const auto before = timeutil::now_epoch_ms();
    const auto first = ok_value("create_folder", R"({"input":{"name":"First","color":"#f00","semester":"2024 S"}})");
    const auto after = timeutil::now_epoch_ms();
    const std::string id = first.at("id").get<std::string>();
    EXPECT_TRUE(
        std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    const auto created = first.at("createdAt").get<std::int64_t>();
    EXPECT_GE(created, before);
    EXPECT_LE(created, after);
    // The answer is built from the written values and agrees with the stored row.
    EXPECT_EQ(first.at("updatedAt"), created);
    EXPECT_TRUE(first.at("trashedAt").is_null());
    EXPECT_EQ(first.at("sortOrder"), 0);
    EXPECT_EQ(first.at("isLocked"), false);
    // This is the sole folder so far, so the first list entry must be it, and comparing whole
    // objects covers each field of the answer.
    EXPECT_EQ(first, ok_value("folders_list").at(0));
    EXPECT_EQ(rows("SELECT is_locked, is_favorite, is_pinned, is_archived, trashed_at, password_hash FROM folders"),
              Rows{"0|0|0|0|NULL|NULL"});

    struct Case {
        std::string input;
        std::int64_t sort_order;
    };
    // The 7 leaves a gap after the first root's 0, so that "highest plus one" can be told from a
    // count of siblings, which would give 2.
    sql("INSERT INTO folders (id, name, sort_order, trashed_at) VALUES ('trashed-root', 'T', 7, 'x')");
    // Each case adds a folder that the next one counts: the roots go 7, 8, 9 and the children of
    // the first folder start again at 0, then 1.
    const Case cases[] = {
        {R"({"name":""})", 8},                                       // after the trashed root's 7
        {R"({"name":"First"})", 9},                                  // a name already in use
        {R"({"name":"Sub","parentId":")" + id + "\"}", 0},           // first child
        {R"({"name":"Sub 2","parentId":")" + id + "\"}", 1},         // second child
        {R"({"name":"Under trash","parentId":"trashed-root"})", 0},  // a trashed parent is accepted
    };
    for (const auto& c : cases)
        EXPECT_EQ(ok_value("create_folder", R"({"input":)" + c.input + "}").at("sortOrder"), c.sort_order) << c.input;
    // Listed under its trashed parent, but absent from the tree.
    EXPECT_EQ(count("SELECT count(*) FROM folders WHERE parent_id = 'trashed-root' AND trashed_at IS NULL"), 1);
    const auto tree = invoke("get_folder_tree").json;
    EXPECT_EQ(tree.find("Under trash"), std::string::npos);
    // Without this check the search in the tree would also pass if the folder had not been created
    // at all.
    EXPECT_NE(invoke("folders_list").json.find("Under trash"), std::string::npos);
}

TEST_F(FolderEditsTest, CreateRefusesParentsThatBreakTheOneLevelRule) {
    const std::string root = create(R"({"name":"Root"})");
    const std::string sub = create(R"({"name":"Sub","parentId":")" + root + "\"}");
    const auto before = count("SELECT count(*) FROM folders");
    // The subfolder's id is generated during the test, so these arguments can't be a literal. The
    // named string must outlive the table that holds its c_str() pointer.
    const std::string nested = R"({"input":{"name":"X","parentId":")" + sub + "\"}}";
    // An empty parentId is looked up like any other id; it does not mean the root level. In the
    // last case the parent is unknown as well, but the missing name is reported because the
    // arguments are decoded first.
    test::expect_errors(*this, {
                                   {"create_folder", R"({"input":{"name":"X","parentId":""}})",
                                    "Internal error: Parent folder does not exist."},
                                   {"create_folder", R"({"input":{"name":"X","parentId":"nope"}})",
                                    "Internal error: Parent folder does not exist."},
                                   {"create_folder", nested.c_str(),
                                    "Internal error: Maximum nesting depth is 1. Cannot nest subfolders."},
                                   {"create_folder", R"({"input":{"parentId":"x"}})",
                                    "invalid args `input` for command `create_folder`: missing field `name`"},
                               });
    EXPECT_EQ(count("SELECT count(*) FROM folders"), before);
}

TEST_F(FolderEditsTest, UpdateSetsTheGivenFieldsWithOneTime) {
    // The folder has a parent, a position and a trash time, so that an update touching any of them
    // would show. Any real clock reading is far above the seeded 5.
    sql("INSERT INTO folders (id, name, parent_id, color, description, sort_order, created_at, updated_at, trashed_at) "
        "VALUES ('p', 'Parent', NULL, NULL, NULL, 0, 1, 5, NULL), "
        "       ('f', 'Old', 'p', 'red', 'old text', 3, 1, 5, '2024-01-01T00:00:00+00:00')");
    // Empty input: nothing written, the stored folder answered (a trashed one included).
    const auto same = ok_value("update_folder", R"({"id":"f","input":{}})");
    EXPECT_EQ(same.at("updatedAt"), 5);
    EXPECT_EQ(same.at("trashedAt"), "2024-01-01T00:00:00+00:00");

    const auto before = timeutil::now_epoch_ms();
    // parentId and sortOrder are ignored without an error, since placement changes through
    // move_folder and reorder_folders instead.
    const auto v = ok_value("update_folder",
                            R"({"id":"f","input":{"name":"New","description":"new text","color":null,"subject":"",)"
                            R"("parentId":"elsewhere","sortOrder":99}})");
    EXPECT_EQ(v.at("name"), "New");
    EXPECT_EQ(v.at("description"), "new text");
    EXPECT_EQ(v.at("color"), "red");  // null leaves the column
    EXPECT_EQ(v.at("subject"), "");   // the empty text is stored
    EXPECT_EQ(v.at("parentId"), "p");
    EXPECT_EQ(v.at("sortOrder"), 3);
    EXPECT_EQ(v.at("createdAt"), 1);
    EXPECT_GE(v.at("updatedAt").get<std::int64_t>(), before);
    // The empty middle part is the stored empty subject; a NULL would read "NULL" here.
    EXPECT_EQ(rows("SELECT name, description, subject, updated_at >= 5 FROM folders WHERE id = 'f'"),
              Rows{"New|new text||1"});
}

TEST_F(FolderEditsTest, UpdateReadsBackAfterItsCommit) {
    // An UPDATE that matches no row is not an error in SQL, so an unknown id is noticed when the
    // folder is read back. That is why the result is the same with and without fields to set.
    test::expect_errors(*this,
                        {
                            {"update_folder", R"({"id":"nope","input":{"name":"X"}})",
                             "Database error: no rows returned by a query that expected to return at least one row"},
                            {"update_folder", R"({"id":"nope","input":{}})",
                             "Database error: no rows returned by a query that expected to return at least one row"},
                            {"update_folder", R"({"input":{}})",
                             "invalid args `id` for command `update_folder`: command update_folder missing required "
                             "key id"},
                        });
    // A row that cannot be read back: the update is stored although the command fails.
    sql("INSERT INTO folders (id, name, color) VALUES ('f', 'Old', X'00')");
    // The blob in color is not touched by the rename, but it stops the answer from being decoded.
    // A caller therefore can't take an error from this command as proof that nothing was written.
    EXPECT_EQ(
        fails("update_folder", R"({"id":"f","input":{"name":"New"}})"),
        "Database error: error occurred while decoding column color: mismatched types; expected TEXT, found BLOB");
    EXPECT_EQ(rows("SELECT name FROM folders"), Rows{"New"});
}

TEST_F(FolderEditsTest, RenameAndFlagsWriteOneRow) {
    // f starts with its flags off. g starts with them on and in the trash, for the check that a
    // repeated value is still written.
    sql("INSERT INTO folders (id, name, is_favorite, is_pinned, is_archived, updated_at, trashed_at) VALUES "
        "('f', 'F', 0, 0, 0, 5, NULL), ('g', 'G', 1, 1, 1, 5, 'x')");
    struct Case {
        const char* command;
        const char* args;
        // The state after this case and the ones before it, since f is not reset.
        const char* row_f;  // name|favorite|pinned|archived of f afterwards
    };
    // The first rename empties the name, which is why the later rows begin with "|". An unknown id
    // answers null like a success and must leave f as it was.
    const Case cases[] = {
        {"rename_folder", R"({"id":"f","name":""})", "|0|0|0"},
        {"rename_folder", R"({"id":"nope","name":"X"})", "|0|0|0"},
        {"set_folder_favorite", R"({"id":"f","favorite":true})", "|1|0|0"},
        {"set_folder_pinned", R"({"id":"f","pinned":true})", "|1|1|0"},
        {"archive_folder", R"({"id":"f","archived":true})", "|1|1|1"},
        {"archive_folder", R"({"id":"f","archived":false})", "|1|1|0"},
        {"set_folder_favorite", R"({"id":"nope","favorite":false})", "|1|1|0"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(ok_value(c.command, c.args).is_null()) << c.command;
        // Reading all four columns after each command also catches a flag written to the wrong
        // column.
        EXPECT_EQ(rows("SELECT name, is_favorite, is_pinned, is_archived FROM folders WHERE id = 'f'"), Rows{c.row_f})
            << c.command << " " << c.args;
    }
    // A flag set to the value it has still stamps the time; the trash does not matter.
    EXPECT_TRUE(ok_value("set_folder_pinned", R"({"id":"g","pinned":true})").is_null());
    EXPECT_EQ(rows("SELECT is_pinned, updated_at > 5 FROM folders WHERE id = 'g'"), Rows{"1|1"});
    // The column stores 0 and 1, but the argument must be a JSON boolean.
    test::expect_errors(*this, {
                                   {"archive_folder", R"({"id":"f","archived":1})",
                                    "invalid args `archived` for command `archive_folder`: invalid type: integer `1`, "
                                    "expected a boolean"},
                                   {"rename_folder", R"({"id":"f"})",
                                    "invalid args `name` for command `rename_folder`: command rename_folder missing "
                                    "required key name"},
                               });
}

TEST_F(FolderEditsTest, MoveRunsItsChecksInOrder) {
    // Both a and b have a child, so neither may be nested; lone has none and can fail only because
    // of its target.
    sql(R"SQL(
        INSERT INTO folders (id, name, parent_id, sort_order, trashed_at) VALUES
          ('a', 'A', NULL, 0, NULL), ('b', 'B', NULL, 4, NULL), ('t', 'T', NULL, 9, 'x'),
          ('a1', 'A1', 'a', 0, NULL), ('b1', 'B1', 'b', 0, 'x'), ('lone', 'L', NULL, 1, NULL);
    )SQL");
    const Rows before = placement();
    // The order is: not itself, the parent exists, the parent is a root, the moved folder has no
    // children. Moving b under a1 breaks the last two rules and must report the earlier one.
    // Moving a under its own child needs no separate cycle check, because a child is not a root.
    test::expect_errors(
        *this,
        {
            // The self check comes first, even for an id that names nothing.
            {"move_folder", R"({"id":"nope","newParentId":"nope"})",
             "Internal error: Cannot move a folder into itself"},
            {"move_folder", R"({"id":"lone","newParentId":""})", "Internal error: Parent folder does not exist."},
            // A subfolder target is refused before the moved folder's children are looked at.
            {"move_folder", R"({"id":"b","newParentId":"a1"})",
             "Internal error: Maximum nesting depth is 1. Cannot move subfolder into another subfolder."},
            {"move_folder", R"({"id":"a","newParentId":"a1"})",
             "Internal error: Maximum nesting depth is 1. Cannot move subfolder into another subfolder."},
            // b's only child is in the trash and still counts.
            {"move_folder", R"({"id":"b","newParentId":"a"})",
             "Internal error: Cannot nest a folder that already contains subfolders."},
            {"move_folder", R"({"newParentId":"a"})",
             "invalid args `id` for command `move_folder`: command move_folder missing required key id"},
        });
    // The snapshot includes updated_at, so a refused move may not even stamp a time.
    EXPECT_EQ(placement(), before);
}

TEST_F(FolderEditsTest, MovePlacesTheFolderLastUnderItsNewParent) {
    // The highest root position belongs to the trashed t, and a's children sit at 0 and 3, so
    // "highest plus one" differs from a count of live siblings.
    sql(R"SQL(
        INSERT INTO folders (id, name, parent_id, sort_order, trashed_at, updated_at) VALUES
          ('a', 'A', NULL, 0, NULL, 5), ('b', 'B', NULL, 4, NULL, 5), ('t', 'T', NULL, 9, 'x', 5),
          ('a1', 'A1', 'a', 0, NULL, 5), ('a2', 'A2', 'a', 3, NULL, 5), ('b1', 'B1', 'b', 0, NULL, 5),
          ('lone', 'L', NULL, 1, NULL, 5), ('empty', 'E', NULL, 2, NULL, 5);
    )SQL");
    struct Case {
        const char* args;
        const char* id;
        // Empty when the id names no folder, as the query then returns no rows.
        Rows row;  // id|parent|sort_order afterwards
    };
    // The moves build on each other. The root level goes from 9 to 10 with a1 and to 11 with b; b
    // then counts its own 11 and lands on 12. A missing newParentId means the root, just like
    // null. a2 also counts itself, so its 3 becomes 4 under the same parent.
    const Case cases[] = {
        {R"({"id":"a1","newParentId":null})", "a1", {"a1|NULL|10"}},           // to the root: after the trashed 9
        {R"({"id":"b","newParentId":null})", "b", {"b|NULL|11"}},              // a root with children may go there
        {R"({"id":"b"})", "b", {"b|NULL|12"}},                                 // counting itself
        {R"({"id":"lone","newParentId":"empty"})", "lone", {"lone|empty|0"}},  // into an empty parent
        {R"({"id":"a2","newParentId":"a"})", "a2", {"a2|a|4"}},                // its own parent: to the end
        {R"({"id":"nope","newParentId":"a"})", "nope", {}},                    // nothing to move
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(ok_value("move_folder", c.args).is_null()) << c.args;
        EXPECT_EQ(rows(std::string("SELECT id, parent_id, sort_order FROM folders WHERE id = '") + c.id + "'"), c.row)
            << c.args;
    }
    // Only moved folders get a new time: b1 keeps its 5 although its parent moved, and so do the
    // targets a and empty.
    EXPECT_EQ(rows("SELECT id FROM folders WHERE updated_at = 5 ORDER BY id"), (Rows{"a", "b1", "empty", "t"}));
}

TEST_F(FolderEditsTest, ReorderWritesListPositionsToMatchingSiblings) {
    // The seeded positions are all above the list positions used below, so a written value can't
    // be mistaken for an old one.
    sql(R"SQL(
        INSERT INTO folders (id, name, parent_id, sort_order, updated_at) VALUES
          ('r1', 'R1', NULL, 10, 5), ('r2', 'R2', NULL, 11, 5), ('r3', 'R3', NULL, 12, 5), ('r4', 'R4', NULL, 13, 5),
          ('c1', 'C1', 'r1', 7, 5), ('c2', 'C2', 'r1', 8, 5);
    )SQL");
    // The last column is 1 once a reorder has stamped the row, which tells a skipped folder from
    // one written with the same position.
    auto orders = [&] { return rows("SELECT id, sort_order, updated_at > 5 FROM folders ORDER BY id"); };
    // An empty list succeeds and stamps no folder, not even the siblings at that level.
    EXPECT_TRUE(ok_value("reorder_folders", R"({"orderedIds":[]})").is_null());
    EXPECT_EQ(count("SELECT count(*) FROM folders WHERE updated_at = 5"), 6);

    // Root level: a child's id and an unknown id are skipped but keep their positions; a repeated
    // id ends at its last position; r4 is not listed and keeps its order.
    EXPECT_TRUE(
        ok_value("reorder_folders", R"({"parentId":null,"orderedIds":["r3","c1","r1","nope","r2","r3"]})").is_null());
    // The positions are r3 0, c1 1, r1 2, nope 3, r2 4, r3 5. c1 belongs to another parent, so it
    // keeps its 7 and its time, and the gaps at 0, 1 and 3 stay.
    EXPECT_EQ(orders(), (Rows{"c1|7|0", "c2|8|0", "r1|2|1", "r2|4|1", "r3|5|1", "r4|13|0"}));

    EXPECT_TRUE(ok_value("reorder_folders", R"({"parentId":"r1","orderedIds":["c2","r2","c1"]})").is_null());
    // Under r1, c2 takes 0 and c1 takes 2; r2 uses up position 1 but is not a child of r1. The
    // root rows still show the result of the first call.
    EXPECT_EQ(orders(), (Rows{"c1|2|1", "c2|0|1", "r1|2|1", "r2|4|1", "r3|5|1", "r4|13|0"}));
    // A parentId of the wrong type is refused even though the empty list would leave nothing to
    // do.
    test::expect_errors(*this, {
                                   {"reorder_folders", R"({"parentId":"r1"})",
                                    "invalid args `orderedIds` for command `reorder_folders`: command reorder_folders "
                                    "missing required key orderedIds"},
                                   {"reorder_folders", R"({"parentId":5,"orderedIds":[]})",
                                    "invalid args `parentId` for command `reorder_folders`: invalid type: integer `5`, "
                                    "expected a string"},
                               });
}

TEST_F(FolderEditsTest, AFailedReorderOrMoveChangesNothing) {
    // RAISE(ABORT) undoes just the statement that fired the trigger. Rows updated earlier in the
    // same command go back only if the command's whole transaction is rolled back, which is what
    // this test needs to see.
    sql(R"SQL(
        INSERT INTO folders (id, name, parent_id, sort_order, updated_at) VALUES
          ('r1', 'R1', NULL, 10, 5), ('r2', 'R2', NULL, 11, 5), ('r3', 'R3', NULL, 12, 5);
        CREATE TRIGGER refuse_r3 BEFORE UPDATE ON folders WHEN old.id = 'r3'
        BEGIN SELECT RAISE(ABORT, 'refused'); END;
    )SQL");
    const Rows before = placement();
    // r3 comes last in the list, so that r1 and r2 can already have been given 0 and 1 when the
    // trigger refuses. 1811 is SQLite's extended code for a constraint raised by a trigger.
    EXPECT_EQ(fails("reorder_folders", R"({"orderedIds":["r1","r2","r3"]})"),
              "Database error: error returned from database: (code: 1811) refused");
    EXPECT_EQ(fails("move_folder", R"({"id":"r3"})"),
              "Database error: error returned from database: (code: 1811) refused");
    // Positions and times must both match the snapshot: r1 back at 10 and r2 at 11, each still
    // with time 5.
    EXPECT_EQ(placement(), before);
}

}  // namespace
}  // namespace lumora
