// Saved prompts through the dispatcher: the list order, create, update, delete and the
// favourite flag, with built-in rows (which only outside writers can add) and the exact texts.
#include <gtest/gtest.h>

#include <thread>

#include "json/codec.hpp"
#include "support/database_commands.hpp"
#include "support/expect_errors.hpp"

namespace lumora {
namespace {

using Lines = std::vector<std::string>;

// Tests create ordinary prompts through the command itself and plant built-in ones with SQL. They
// then read the table directly, so a command's effect is checked apart from what it answers.
class PromptsTest : public test::DbCommandTest {
protected:
    // The name and category are pasted into the JSON unescaped, so they must not contain quotes or
    // backslashes. An empty category leaves the field out altogether, which stores NULL and not an
    // empty string.
    std::string create(std::string_view name, std::string_view category = "") {
        std::string args = R"({"input":{"name":")" + std::string(name) + R"(","body":"b")";
        if (!category.empty()) args += R"(,"category":")" + std::string(category) + "\"";
        return ok_value("create_prompt", args + "}}").at("id").get<std::string>();
    }
    // The id and name go straight into the SQL text, so neither may hold a single quote. The fixed
    // time t0 makes any later write to updated_at visible.
    void builtin(std::string_view id, std::string_view name) {
        sql("INSERT INTO saved_prompts (id, name, body, category, is_favorite, is_builtin, created_at, updated_at) "
            "VALUES ('" +
            std::string(id) + "', '" + std::string(name) + "', 'fixed', 'study', 0, 1, 't0', 't0')");
    }
    std::string row(std::string_view id) {
        // In SQL, joining NULL to text gives NULL, so coalesce keeps a missing category from
        // wiping out the whole line. Keeping updated_at last lets callers compare the start of the
        // line or cut the time off at the last bar.
        auto r = rows("SELECT name || '|' || body || '|' || coalesce(category, 'NULL') || '|' || is_favorite || '|' || "
                      "updated_at FROM saved_prompts WHERE id = '" +
                      std::string(id) + "'");
        return r.empty() ? "(none)" : r.front();
    }
    // Waits until the clock text moves on, so a second write cannot share the first's time.
    static void next_tick() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }
};

// Byte order puts capitals before the underscore, then small letters, then é, whose first byte is
// C3. The built-in is named zz so that only its flag can bring it to the front.
TEST_F(PromptsTest, ListPutsBuiltInsFirstThenNamesInByteOrder) {
    EXPECT_EQ(ok("list_prompts"), "[]");
    for (auto name : {"b", "A", "a", "\xC3\xA9", "Z", "_"}) create(name);
    builtin("B1", "zz built-in");
    const auto list = ok_value("list_prompts");
    Lines names;
    for (const auto& p : list) names.push_back(p.at("name").get<std::string>());
    EXPECT_EQ(names, (Lines{"zz built-in", "A", "Z", "_", "a", "b", "\xC3\xA9"}));
    EXPECT_EQ(list[0].at("isBuiltin"), true);
    EXPECT_EQ(list[1].at("isBuiltin"), false);
    // Flags read as "not 0", whatever the number.
    sql("UPDATE saved_prompts SET is_favorite = 7 WHERE name = 'A'");
    // Position 1 is the prompt A, since the built-in holds position 0.
    EXPECT_EQ(ok_value("list_prompts")[1].at("isFavorite"), true);
}

TEST_F(PromptsTest, CreateAnswersWhatItWrote) {
    // The raw text is kept beside the parsed value because the comparisons further down are byte
    // for byte.
    const std::string text = ok("create_prompt", R"({"input":{"name":"","body":"  spaced  "}})");
    const auto made = json::parse(text).value();
    const std::string id = made.at("id").get<std::string>();
    EXPECT_EQ(id.size(), 36u);
    // A UUID in text form has 36 characters, and the one at index 14 is its version digit, here 4
    // for a random id.
    EXPECT_EQ(id[14], '4');
    EXPECT_EQ(made.at("category"), nullptr);
    EXPECT_EQ(made.at("createdAt"), made.at("updatedAt"));
    EXPECT_TRUE(made.at("createdAt").get<std::string>().ends_with("+00:00"));
    // The answer is the listed row, byte for byte.
    EXPECT_TRUE(text.starts_with(R"({"id":")" + id + R"(","name":"","body":"  spaced  ","category":null,)"
                                 R"("isFavorite":false,"isBuiltin":false,"createdAt":")"))
        << text;
    // This works only while the table holds a single row, so it has to come before the second
    // create.
    EXPECT_EQ(ok("list_prompts"), "[" + text + "]");
    EXPECT_EQ(rows("SELECT category IS NULL, is_builtin FROM saved_prompts"), Lines{"1|0"});
    // The same name twice makes two prompts.
    create("");
    EXPECT_EQ(count("SELECT COUNT(*) FROM saved_prompts WHERE name = ''"), 2);
}

TEST_F(PromptsTest, UpdateSetsOnlyTheGivenFields) {
    const std::string id = create("Name", "math");
    const std::string before = row(id);
    // Without this wait both writes could carry the same time, and the check that updated_at moved
    // could fail.
    next_tick();
    // An update that names only the id is still a success and still renews updated_at.
    EXPECT_EQ(ok("update_prompt", R"({"input":{"id":")" + id + R"("}})"), "null");
    const std::string after = row(id);
    EXPECT_EQ(after.substr(0, after.rfind('|')), "Name|b|math|0");
    EXPECT_NE(after, before);  // updated_at moved

    // An empty category is a given value, so it is stored as an empty string: the row shows
    // nothing between the bars, where a NULL would print as NULL. The name was not sent and stays.
    EXPECT_EQ(ok("update_prompt", R"({"input":{"id":")" + id + R"(","body":"new body","category":""}})"), "null");
    EXPECT_TRUE(row(id).starts_with("Name|new body||0|"));
    // A value with SQL in it stays a value.
    EXPECT_EQ(ok("update_prompt", R"({"input":{"id":")" + id + R"(","name":"x', is_builtin = 1 --"}})"), "null");
    EXPECT_TRUE(row(id).starts_with("x', is_builtin = 1 --|new body|"));
    // With one row in the table, this query reads that row's flag and is no tally.
    EXPECT_EQ(count("SELECT is_builtin FROM saved_prompts"), 0);
}

TEST_F(PromptsTest, RefusalsAndBuiltIns) {
    builtin("B1", "Fixed");
    const std::string fixed = row("B1");
    // Update and delete give one message for both an unknown id and a built-in. The toggle's
    // message has no read-only part, since it accepts built-ins. The last three rows fail on their
    // arguments; a favourite of 1 is refused although the table stores the flag as a number.
    test::expect_errors(*this, {
        {"update_prompt", R"({"input":{"id":"nope","name":"n"}})", "Internal error: Prompt not found or is read-only"},
        {"update_prompt", R"({"input":{"id":"B1","name":"n"}})", "Internal error: Prompt not found or is read-only"},
        {"delete_prompt", R"({"id":"nope"})", "Internal error: Prompt not found or is read-only"},
        {"delete_prompt", R"({"id":"B1"})", "Internal error: Prompt not found or is read-only"},
        {"toggle_prompt_favorite", R"({"id":"nope","favorite":true})", "Internal error: Prompt not found"},
        {"create_prompt", R"({"input":{"name":"n"}})",
         "invalid args `input` for command `create_prompt`: missing field `body`"},
        {"update_prompt", R"({"input":{"name":"n"}})",
         "invalid args `input` for command `update_prompt`: missing field `id`"},
        {"toggle_prompt_favorite", R"({"id":"B1","favorite":1})",
         "invalid args `favorite` for command `toggle_prompt_favorite`: invalid type: integer `1`, expected a "
         "boolean"},
    });
    // The compared text includes updated_at, so a refused update may not even touch the time.
    EXPECT_EQ(row("B1"), fixed);

    // The favourite flag is set on a built-in too.
    EXPECT_EQ(ok("toggle_prompt_favorite", R"({"id":"B1","favorite":true})"), "null");
    EXPECT_TRUE(row("B1").starts_with("Fixed|fixed|study|1|"));
    EXPECT_NE(row("B1"), fixed);
}

TEST_F(PromptsTest, ToggleSetsRatherThanFlipsAndDeleteRemoves) {
    const std::string id = create("P");
    EXPECT_EQ(ok("toggle_prompt_favorite", R"({"id":")" + id + R"(","favorite":true})"), "null");
    const std::string first = row(id);
    next_tick();
    // Sending true a second time is the point: a flip would turn the flag back to 0.
    EXPECT_EQ(ok("toggle_prompt_favorite", R"({"id":")" + id + R"(","favorite":true})"), "null");
    EXPECT_TRUE(row(id).starts_with("P|b|NULL|1|"));
    EXPECT_NE(row(id), first);  // still a favourite, updated_at moved
    EXPECT_EQ(ok("toggle_prompt_favorite", R"({"id":")" + id + R"(","favorite":false})"), "null");
    EXPECT_TRUE(row(id).starts_with("P|b|NULL|0|"));

    EXPECT_EQ(ok("delete_prompt", R"({"id":")" + id + R"("})"), "null");
    EXPECT_EQ(row(id), "(none)");
    // A repeated delete finds no row and is an error, not a silent success.
    EXPECT_EQ(fails("delete_prompt", R"({"id":")" + id + R"("})"), "Internal error: Prompt not found or is read-only");
}

// All the arguments here are valid, so each command gets as far as its SQL statement and fails
// there. Update, delete and toggle must report the database's own error and not mistake the
// failure for a prompt that was not found.
TEST_F(PromptsTest, StatementFailuresAreDatabaseErrors) {
    sql("DROP TABLE saved_prompts");
    const std::string missing = "Database error: error returned from database: (code: 1) no such table: saved_prompts";
    EXPECT_EQ(fails("list_prompts"), missing);
    EXPECT_EQ(fails("create_prompt", R"({"input":{"name":"n","body":"b"}})"), missing);
    EXPECT_EQ(fails("update_prompt", R"({"input":{"id":"x"}})"), missing);
    EXPECT_EQ(fails("delete_prompt", R"({"id":"x"})"), missing);
    EXPECT_EQ(fails("toggle_prompt_favorite", R"({"id":"x","favorite":false})"), missing);
}

}  // namespace
}  // namespace lumora
