// create_workspace_note, get_workspace_notes, update_workspace_note, delete_workspace_note.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/time.hpp"
#include "json/writer.hpp"
#include "support/database_commands.hpp"
#include "support/expect_errors.hpp"
#include "types/records/folder_texts.hpp"

namespace lumora {
namespace {

using Rows = std::vector<std::string>;

class WorkspaceNotesTest : public test::DbCommandTest {
protected:
    json::Value create(std::string_view title, std::string_view content = "<p>x</p>") {
        return ok_value("create_workspace_note",
                        R"({"title":)" + json::quote(title) + R"(,"content":)" + json::quote(content) + "}");
    }
    json::Value update(std::string_view args) { return ok_value("update_workspace_note", args); }
    // Gives one string per row, its columns joined by |. updated_at has to stay last, because the
    // first test cuts the time off after the final |.
    Rows stored(std::string_view id) {
        return rows("SELECT title, content_html, is_pinned, tags_json, created_at, updated_at FROM workspace_notes "
                    "WHERE id = '" + std::string(id) + "'");
    }
};

TEST_F(WorkspaceNotesTest, ANewNoteIsAnsweredAsTheListReadsIt) {
    // The two clock readings enclose the call. The bounds are inclusive, since all three times may
    // fall in the same millisecond.
    const auto before = timeutil::now_epoch_ms();
    const auto n = create("Plan", "<h1>Plan</h1>");
    const auto after = timeutil::now_epoch_ms();
    const std::string id = n.at("id").get<std::string>();
    EXPECT_EQ(n.at("isPinned"), false);
    EXPECT_EQ(n.at("tags"), json::Value::array());
    EXPECT_EQ(n.at("createdAt"), n.at("updatedAt"));
    EXPECT_GE(n.at("createdAt").get<std::int64_t>(), before);
    EXPECT_LE(n.at("createdAt").get<std::int64_t>(), after);
    // The stored text and the answered milliseconds are one instant.
    const auto row = stored(id);
    ASSERT_EQ(row.size(), 1u);
    const std::string stamp = row[0].substr(row[0].rfind('|') + 1);
    EXPECT_EQ(row[0], "Plan|<h1>Plan</h1>|0|[]|" + stamp + "|" + stamp);
    EXPECT_EQ(records::read_note_time_ms(stamp), n.at("createdAt").get<std::int64_t>());
    EXPECT_EQ(ok_value("get_workspace_notes"), json::Value::array({n}));
}

TEST_F(WorkspaceNotesTest, PinnedNotesComeFirstThenTheNewestChange) {
    // All three share created_at, so only the pin and updated_at can decide: b leads although its
    // change is the oldest, then a (3 January) comes before c (2 January).
    sql(R"SQL(INSERT INTO workspace_notes (id, title, content_html, is_pinned, tags_json, created_at, updated_at) VALUES
        ('a', 'A', '', 0, '[]', '2024-01-01T00:00:00+00:00', '2024-01-03T00:00:00+00:00'),
        ('b', 'B', '', 1, '[]', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00'),
        ('c', 'C', '', 0, '[]', '2024-01-01T00:00:00+00:00', '2024-01-02T00:00:00+00:00'))SQL");
    EXPECT_EQ(test::ids_of(ok_value("get_workspace_notes")), (Rows{"b", "a", "c"}));
    // Pinning sets updated_at too: the note leads the pinned ones.
    const auto c = update(R"({"id":"c","isPinned":true})");
    EXPECT_EQ(c.at("isPinned"), true);
    EXPECT_EQ(test::ids_of(ok_value("get_workspace_notes")), (Rows{"c", "b", "a"}));
    // Unpinning a note that is not pinned still writes the flag and the time.
    const auto a = update(R"({"id":"a","isPinned":false})");
    EXPECT_GT(a.at("updatedAt").get<std::int64_t>(), records::read_note_time_ms("2024-01-03T00:00:00+00:00"));
    // The update has just made a the latest of the unpinned notes. The new note is written later
    // still, so it goes ahead of a but stays behind both pinned ones.
    const auto fresh = create("New");
    EXPECT_EQ(test::ids_of(ok_value("get_workspace_notes")), (Rows{"c", "b", fresh.at("id").get<std::string>(), "a"}));
}

TEST_F(WorkspaceNotesTest, UpdatesWriteTheGivenFieldsWithOneTime) {
    // The time 'u' is no readable date but a marker: if it is still there after an update, the
    // time was not written.
    sql(R"SQL(INSERT INTO workspace_notes (id, title, content_html, is_pinned, tags_json, created_at, updated_at) VALUES
        ('n', 'T', 'C', 0, '["keep"]', '2024-01-01T00:00:00+00:00', 'u'))SQL");
    struct Case {
        const char* args;
        const char* row;  // title|content|pinned|tags_json, then updated_at checked apart
        bool touched;
    };
    // Absent and null fields both leave the column alone, and with nothing to set even the time
    // stays. An empty tag list is a value and replaces the stored one. Tags keep their order and
    // duplicates; é is stored as it is, while quotes and newlines are escaped.
    const Case cases[] = {
        {R"({"id":"n"})", "T|C|0|[\"keep\"]", false},
        {R"({"id":"n","title":null,"content":null,"isPinned":null,"tags":null})", "T|C|0|[\"keep\"]", false},
        {R"({"id":"n","title":"New","content":"<b>x</b>"})", "New|<b>x</b>|0|[\"keep\"]", true},
        {R"({"id":"n","tags":[]})", "T|C|0|[]", true},
        {R"({"id":"n","tags":["folder:f","a\"b","folder:f","é\n"]})", "T|C|0|[\"folder:f\",\"a\\\"b\",\"folder:f\",\"é\\n\"]",
         true},
        {R"({"id":"n","isPinned":true,"tags":["x"]})", "T|C|1|[\"x\"]", true},
    };
    for (const auto& c : cases) {
        // Restores the row so that no case depends on the one before. The last case leaves the
        // title at T, which the check at the end of the test relies on.
        sql(R"(UPDATE workspace_notes SET title = 'T', content_html = 'C', is_pinned = 0, tags_json = '["keep"]', )"
            "updated_at = 'u'");
        const auto n = update(c.args);
        const auto row = rows("SELECT title, content_html, is_pinned, tags_json FROM workspace_notes");
        EXPECT_EQ(row, Rows{c.row}) << c.args;
        const auto updated = rows("SELECT updated_at FROM workspace_notes").at(0);
        EXPECT_EQ(updated != "u", c.touched) << c.args;
        // An untouched row still holds 'u', which reads as 0; a touched one must answer the
        // instant that was stored.
        EXPECT_EQ(n.at("updatedAt"), c.touched ? records::read_note_time_ms(updated) : 0) << c.args;
        // The stored list is the compact writer's text of the answered tags.
        EXPECT_EQ(rows("SELECT tags_json FROM workspace_notes").at(0), json::to_compact(n.at("tags"))) << c.args;
    }
    // Unlike deletion, updating an unknown id is an error. Argument types are strict: isPinned
    // refuses 1, although the column itself holds 0 or 1.
    test::expect_errors(*this,
                        {
                            {"update_workspace_note", R"({"id":"nope","title":"x"})",
                             "Database error: no rows returned by a query that expected to return at least one row"},
                            {"update_workspace_note", R"({"id":"n","tags":"a"})",
                             "invalid args `tags` for command `update_workspace_note`: invalid type: string \"a\", "
                             "expected a sequence"},
                            {"update_workspace_note", R"({"id":"n","isPinned":1})",
                             "invalid args `isPinned` for command `update_workspace_note`: invalid type: integer `1`, "
                             "expected a boolean"},
                            {"create_workspace_note", R"({"title":"t"})",
                             "invalid args `content` for command `create_workspace_note`: command "
                             "create_workspace_note missing required key content"},
                        });
    // A single row still titled T shows that the unknown id changed no title and the incomplete
    // create added no note.
    EXPECT_EQ(rows("SELECT title FROM workspace_notes"), Rows{"T"});
}

TEST_F(WorkspaceNotesTest, StoredTextsThatDoNotReadGiveEmptyTagsAndZeroTimes) {
    struct Case {
        const char* tags_json;
        const char* time;
        const char* tags;
        std::int64_t ms;
    };
    // The first three times fall in the same second: 09:30 at +02:00 is 07:30 UTC, and .1234 is
    // cut to 123 milliseconds. A space or a lower-case t and z are accepted, but a missing offset
    // or 30 February gives 0. Half a second before 1970 gives -500. Tags are all or nothing: one
    // number among the strings, or text after the list, empties the whole list.
    const Case cases[] = {
        {R"(["a","b"])", "2024-05-01T09:30:00.1234+02:00", R"(["a","b"])", 1714548600123},
        {R"({"a":1})", "2024-05-01 07:30:00Z", "[]", 1714548600000},
        {R"(["a",1])", "2024-05-01t07:30:00z", "[]", 1714548600000},
        {"not json", "2024-05-01T07:30:00", "[]", 0},
        {R"(["a"] x)", "1969-12-31T23:59:59.5-00:00", "[]", -500},
        {"", "2024-02-30T00:00:00+00:00", "[]", 0},
    };
    for (const auto& c : cases) {
        // Each case inserts the same id and reads entry 0 of the list, so the previous row has to
        // go first.
        sql("DELETE FROM workspace_notes");
        sql(std::string("INSERT INTO workspace_notes (id, title, content_html, tags_json, created_at, updated_at) "
                        "VALUES ('n', 't', 'c', '") +
            c.tags_json + "', '" + c.time + "', '" + c.time + "')");
        const auto n = ok_value("get_workspace_notes").at(0);
        EXPECT_EQ(json::to_compact(n.at("tags")), c.tags) << c.tags_json;
        EXPECT_EQ(n.at("createdAt"), c.ms) << c.time;
        EXPECT_EQ(n.at("updatedAt"), c.ms) << c.time;
    }
}

TEST_F(WorkspaceNotesTest, DeletionAnswersNull) {
    const auto n = create("Gone");
    // An unknown id is answered just like a real deletion, so only the row counts tell the two
    // apart.
    EXPECT_EQ(ok("delete_workspace_note", R"({"id":"nope"})"), "null");
    EXPECT_EQ(count("SELECT count(*) FROM workspace_notes"), 1);
    EXPECT_EQ(ok("delete_workspace_note", R"({"id":")" + n.at("id").get<std::string>() + "\"}"), "null");
    EXPECT_EQ(count("SELECT count(*) FROM workspace_notes"), 0);
}

}  // namespace
}  // namespace lumora
