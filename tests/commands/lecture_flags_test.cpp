// set_pinned, set_favorite, set_archived: one statement over the whole list.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "support/database_commands.hpp"
#include "support/expect_errors.hpp"

namespace lumora {
namespace {

using Rows = std::vector<std::string>;

// Checks the three commands that set a flag on a list of lectures: the rows they change, the text
// of the UPDATE they prepare, and the longest list they accept. The fixture seeds four lectures on
// a pool of one connection, the tests run commands through the dispatcher, and flags reads back
// the columns that may or may not change. To see the statement, updates_of hooks a SQLite trace on
// that one connection before the command runs and removes it afterwards. The id array built here,
// ["L0","L1"] for n = 2, feeds the test of the parameter limit.
std::string flags_id_array(std::size_t n) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += (i ? ",\"L" : "\"L") + std::to_string(i) + '"';
    return out + "]";
}

// One connection, so that the statements a command prepares can be watched on it.
class LectureFlagsTest : public test::DbCommandTest {
protected:
    LectureFlagsTest() : DbCommandTest(test::DbOptions{.max_connections = 1}) {}

    void SetUp() override {
        DbCommandTest::SetUp();
        // The rows differ on purpose: "b" starts with all flags set, "c" is deleted and trashed,
        // and the updated_at texts are distinct, so a command that touched a neighbouring column
        // or row would show in flags().
        sql(R"SQL(INSERT INTO lectures (id, title, duration_ms, updated_at, is_pinned, is_favorite, is_archived,
                                        deleted_at, trashed_at, folder_id) VALUES
            ('a', 'A', 1, 'ua', 0, 0, 0, NULL, NULL, NULL),
            ('b', 'B', 1, 'ub', 1, 1, 1, NULL, NULL, NULL),
            ('c', 'C', 1, 'uc', 0, 0, 0, 7, 'trashed', NULL),
            ('d', 'D', 1, 'ud', 0, 0, 0, NULL, NULL, NULL))SQL");
    }
    Rows flags() {
        return rows("SELECT id, is_pinned, is_favorite, is_archived, updated_at, deleted_at, trashed_at FROM lectures "
                    "ORDER BY id");
    }

    // The SQL text (sqlite3_sql) of every UPDATE the command prepared.
    Rows updates_of(std::string_view command, std::string_view args) {
        Rows seen;
        {
            // The inner block gives the connection back before the command runs; holding it would
            // keep the pool's only connection from the command.
            auto conn = pool().acquire();
            EXPECT_TRUE(conn.ok());
            sqlite3_trace_v2((*conn)->handle(), SQLITE_TRACE_STMT, &LectureFlagsTest::record, &seen);
        }
        ok(command, args);
        auto conn = pool().acquire();
        EXPECT_TRUE(conn.ok());
        // The trace must end here: its context points at the local seen, which is gone once the
        // caller has finished with the result.
        sqlite3_trace_v2((*conn)->handle(), 0, nullptr, nullptr);
        return seen;
    }
    // Called when a statement starts (`x`: its text) and when each of its trigger programs
    // starts (`x`: "-- TRIGGER …"); only the starts are kept.
    static int record(unsigned, void* context, void* statement, void* x) {
        const char* started = static_cast<const char*>(x);
        // sqlite3_sql gives the statement as prepared, with its ? marks and without the bound
        // values, so the expected texts can be fixed strings.
        const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (started && !std::string_view(started).starts_with("--") && text &&
            std::string_view(text).starts_with("UPDATE lectures"))
            static_cast<Rows*>(context)->push_back(text);
        return 0;
    }
};

TEST_F(LectureFlagsTest, EachCommandSetsItsColumnWhateverTheLectureHolds) {
    // An unknown id and a repeated one do no harm, the trashed "c" is pinned like the others, and
    // updated_at stays as it was.
    EXPECT_EQ(ok("set_pinned", R"({"lectureIds":["a","b","c","nope","a"],"pinned":true})"), "null");
    EXPECT_EQ(flags(), (Rows{"a|1|0|0|ua|NULL|NULL", "b|1|1|1|ub|NULL|NULL", "c|1|0|0|uc|7|trashed",
                             "d|0|0|0|ud|NULL|NULL"}));
    EXPECT_EQ(ok("set_favorite", R"({"lectureIds":["b","d"],"favorite":false})"), "null");
    EXPECT_EQ(ok("set_archived", R"({"lectureIds":["c","d"],"archived":true})"), "null");
    EXPECT_EQ(flags(), (Rows{"a|1|0|0|ua|NULL|NULL", "b|1|0|1|ub|NULL|NULL", "c|1|0|1|uc|7|trashed",
                             "d|0|0|1|ud|NULL|NULL"}));
    // A list that matches no row and an empty list both succeed and change nothing: "a", "b" and
    // "c" remain pinned, hence 3.
    EXPECT_EQ(ok("set_pinned", R"({"lectureIds":["nope"],"pinned":false})"), "null");
    EXPECT_EQ(ok("set_pinned", R"({"lectureIds":[],"pinned":false})"), "null");
    EXPECT_EQ(count("SELECT count(*) FROM lectures WHERE is_pinned = 1"), 3);

    test::expect_errors(*this,
                        {
                            {"set_pinned", R"({"lectureIds":["a"]})",
                             "invalid args `pinned` for command `set_pinned`: command set_pinned missing required key "
                             "pinned"},
                            {"set_archived", R"({"lectureIds":["a"],"archived":"yes"})",
                             "invalid args `archived` for command `set_archived`: invalid type: string \"yes\", "
                             "expected a boolean"},
                            {"set_favorite", R"({"lectureIds":[1],"favorite":true})",
                             "invalid args `lectureIds` for command `set_favorite`: invalid type: integer `1`, "
                             "expected a string"},
                        });
}

TEST_F(LectureFlagsTest, TheStatementIsOneOfThreeFixedForms) {
    struct Case {
        const char* command;
        const char* args;
        const char* sql;
    };
    // The ids decide just the number of ? marks. The third id of the last case is itself SQL text,
    // yet it shows up as one more mark, and the table still has its four rows afterwards.
    const Case cases[] = {
        {"set_pinned", R"({"lectureIds":["a"],"pinned":true})", "UPDATE lectures SET is_pinned = ? WHERE id IN (?)"},
        {"set_favorite", R"({"lectureIds":["a","b"],"favorite":true})",
         "UPDATE lectures SET is_favorite = ? WHERE id IN (?, ?)"},
        {"set_archived", R"({"lectureIds":["a","b","'); DROP TABLE lectures; --"],"archived":false})",
         "UPDATE lectures SET is_archived = ? WHERE id IN (?, ?, ?)"},
    };
    for (const auto& c : cases) EXPECT_EQ(updates_of(c.command, c.args), Rows{c.sql}) << c.command;
    EXPECT_EQ(count("SELECT count(*) FROM lectures"), 4);
}

TEST_F(LectureFlagsTest, TheParameterLimitAllowsOneLessIdThanParameters) {
    // The recursion starts at 0 and stops at 32765, which adds 32,766 lectures, L0 to L32765.
    sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 32765) "
        "INSERT INTO lectures (id, title, duration_ms) SELECT 'L' || i, 't', 1 FROM n");
    // The flag takes one parameter as well: 32,766 ids make 32,767, one above SQLite's default
    // limit of 32,766.
    EXPECT_EQ(fails("set_favorite", R"({"lectureIds":)" + flags_id_array(32'766) + R"(,"favorite":true})"),
              "Database error: error returned from database: (code: 1) too many SQL variables");
    EXPECT_EQ(count("SELECT count(*) FROM lectures WHERE is_favorite = 1"), 1);  // "b" only
    // With 32,765 ids the statement has exactly 32,766 parameters. It sets L0 to L32764, and "b"
    // was set before, so the count is 32,765 + 1.
    EXPECT_EQ(ok("set_favorite", R"({"lectureIds":)" + flags_id_array(32'765) + R"(,"favorite":true})"), "null");
    EXPECT_EQ(count("SELECT count(*) FROM lectures WHERE is_favorite = 1"), 32'766);
}

}  // namespace
}  // namespace lumora
