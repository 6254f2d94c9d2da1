// What the co-pilot stores, through the dispatcher on a real migrated database:
// confirm_live_decision (the action-items artifact, its row choice and escaping, failures),
// save_live_scratchpad (one row per lecture, failures that keep the earlier text), and both
// under concurrent callers, the extension's decision writer among them.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/time.hpp"
#include "json/codec.hpp"
#include "services/extension/live_notes.hpp"
#include "support/bridge_host.hpp"
#include "support/database_commands.hpp"

namespace lumora {
namespace {

using Rows = std::vector<std::string>;

// Sends commands as JSON text and then reads lecture_artifacts back with SQL, so that the tests
// compare stored rows as well as answers. Two builders quote the arguments, and the fixture adds
// lecture L, which the table's foreign key needs, plus helpers that insert or list action_items
// rows. Triggers and unknown lecture ids make statements fail inside the database, which shows
// what remains afterwards. The two concurrent tests join their threads before they read, because
// the rows are final only then.
constexpr std::string_view kRecordsForeignKey = "error returned from database: (code: 787) FOREIGN KEY constraint failed";

// Both values go through json::quote, so quotes, control characters and line breaks in a text
// reach the command unchanged. This command spells its key lecture_id while the scratchpad command
// spells it lectureId, so the two builders are not interchangeable.
std::string confirm_args(std::string_view lecture, std::string_view text) {
    return R"({"input":{"lecture_id":)" + json::quote(lecture) + R"(,"decision_text":)" + json::quote(text) + "}}";
}
std::string scratchpad_args(std::string_view lecture, std::string_view notes) {
    return R"({"input":{"lectureId":)" + json::quote(lecture) + R"(,"notes":)" + json::quote(notes) + "}}";
}

class LiveRecordsTest : public test::DbCommandTest {
protected:
    // The base set-up runs first because lecture() writes to its database. Without the row for L,
    // an insert for that lecture would end in the foreign-key error above.
    void SetUp() override {
        test::DbCommandTest::SetUp();
        lecture("L");
    }
    // Success is the JSON literal true, not null as for the scratchpad. The text is printed on a
    // mismatch, which tells apart several confirmations in one test.
    void confirm(std::string_view text, std::string_view lecture_id = "L") {
        EXPECT_EQ(ok("confirm_live_decision", confirm_args(lecture_id, text)), "true") << text;
    }
    // Puts id and content between single quotes as they are, so neither may contain an apostrophe.
    // The columns get 7, 'ai', 3 and 'pending', which differ from what a confirmation writes for a
    // new row ('live_decision', 1, 'done'), so a later check can tell whether an update changed
    // them.
    void artifact(std::string_view id, std::string_view content, std::string_view lecture_id = "L") {
        sql("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used, "
            "version, status) VALUES ('" + std::string(id) + "', '" + std::string(lecture_id) + "', 'action_items', '" +
            std::string(content) + "', 7, 'ai', 3, 'pending')");
    }
    // Rowid order is insertion order here, so expected lists can be written in the order of the
    // inserts. Sorting by id would put a generated UUID at an unpredictable place.
    Rows action_items() {
        return rows("SELECT id, content_json FROM lecture_artifacts WHERE artifact_type = 'action_items' "
                    "ORDER BY rowid");
    }
};

TEST_F(LiveRecordsTest, FirstConfirmationCreatesTheArtifactAndLaterOnesAppend) {
    // The clock is read on both sides of the call because the stored generated_at can't be known
    // exactly; it only has to lie between the two values, ends included.
    const std::int64_t before = timeutil::now_epoch_ms();
    confirm("Launch the API on Tuesday");
    const std::int64_t after = timeutil::now_epoch_ms();
    const auto first = rows("SELECT id, model_used, version, status, generated_at, content_json FROM "
                            "lecture_artifacts");
    ASSERT_EQ(first.size(), 1u);
    // The columns are joined by '|', so the text before the first one is the id. A UUID is 32 hex
    // digits and 4 hyphens, 36 characters, and its version digit follows 8 + 1 + 4 + 1 = 14
    // others, hence index 14.
    const auto id = first[0].substr(0, first[0].find('|'));
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');  // UUID version 4
    EXPECT_EQ(count("SELECT count(*) FROM lecture_artifacts WHERE lecture_id = 'L' AND artifact_type = "
                    "'action_items' AND model_used = 'live_decision' AND version = 1 AND status = 'done' AND "
                    "generated_at BETWEEN " + std::to_string(before) + " AND " + std::to_string(after)),
              1);
    EXPECT_EQ(rows("SELECT content_json FROM lecture_artifacts"), Rows{R"(["[Key Decision] Launch the API on Tuesday"])"});

    // Texts as received: no trimming; only JSON's own escapes; the empty text keeps the blank.
    confirm("  He said \"go\" — ✓\n\ttab\\ \x01 ");
    confirm("");
    const auto later = rows("SELECT id, model_used, version, status, generated_at FROM lecture_artifacts");
    // Cutting the first row at its last '|' drops content_json and leaves
    // id|live_decision|1|done|time. This works because the first decision text has no '|' in it. A
    // list of one row also shows that the later confirmations added no second artifact.
    EXPECT_EQ(later, Rows{first[0].substr(0, first[0].rfind('|'))});  // same id, version and generated_at
    EXPECT_EQ(rows("SELECT content_json FROM lecture_artifacts"),
              Rows{R"(["[Key Decision] Launch the API on Tuesday","[Key Decision]   He said \"go\" — ✓\n\ttab\\ \u0001 ",)"
                   R"("[Key Decision] "])"});
}

// The rule the table of cases pins down: the first row in insertion order whose content parses as
// a JSON array gets the new entry, and if there is none, a new row is added. Content of another
// shape stays byte for byte.
TEST_F(LiveRecordsTest, RowChoiceKeepsEveryElementAndNeverRewritesOtherContent) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> rows;  // stored (id, content) in insertion order
        Rows after;                                             // "id|content" after confirming "Go"
    };
    const std::string items =
        R"([{"owner":"Me","status":"todo","task":"Write \"spec\"","due_date":null,"priority":"high"},"[Decision] Ship"])";
    // The chosen array is parsed and written out again, so the object's keys come back in
    // alphabetical order: owner, status, task, due_date, priority becomes due_date, owner,
    // priority, status, task. Values and element order are kept, and the new entry goes last.
    const std::string items_after =
        R"([{"due_date":null,"owner":"Me","priority":"high","status":"todo","task":"Write \"spec\""},"[Decision] Ship",)"
        R"("[Key Decision] Go"])";
    // In the expected rows '*' stands for a generated id. The 600 nested brackets are well-formed
    // JSON, but the reader refuses that depth, so the row is treated like one that is not JSON: it
    // is left alone and a new row is made.
    const Case cases[] = {
        {"action items and strings kept", {{"a", items}}, {"a|" + items_after}},
        {"an object before an array", {{"a", R"({"items":[1]})"}, {"b", "[]"}},
         {R"(a|{"items":[1]})", R"(b|["[Key Decision] Go"])"}},
        {"not JSON, then nothing", {{"a", "not json ["}}, {"a|not json [", "*|[\"[Key Decision] Go\"]"}},
        {"white space and numbers kept by value", {{"a", "[ 1 , 2.50 ,\n true, \"\\u00e9\" ]"}, {"b", "[]"}},
         {R"(a|[1,2.5,true,"é","[Key Decision] Go"])", "b|[]"}},
        {"a later array is not touched", {{"a", "[]"}, {"b", "[]"}}, {R"(a|["[Key Decision] Go"])", "b|[]"}},
        {"a duplicate key reads as its last value", {{"a", R"([{"k":1,"k":2}])"}},
         {R"(a|[{"k":2},"[Key Decision] Go"])"}},
        {"nested too deep for the reader", {{"a", std::string(600, '[') + std::string(600, ']')}},
         {"a|" + std::string(600, '[') + std::string(600, ']'), "*|[\"[Key Decision] Go\"]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an empty table, since an array left by the case before would be the
        // first candidate and take the entry.
        sql("DELETE FROM lecture_artifacts");
        for (const auto& [id, content] : c.rows) artifact(id, content);
        confirm("Go");
        Rows got;
        for (auto row : action_items()) {
            // The stored ids are single letters, so an id of 36 characters must be a generated
            // one. It is replaced by '*', which turns <uuid>|["[Key Decision] Go"] into *|["[Key
            // Decision] Go"] and makes the row comparable. The loop copies each row because it
            // edits it.
            if (row.substr(0, row.find('|')).size() == 36) row = "*" + row.substr(row.find('|'));
            got.push_back(row);
        }
        EXPECT_EQ(got, c.after);
    }
    // Untouched rows keep their other columns too.
    EXPECT_EQ(rows("SELECT model_used, version, status, generated_at FROM lecture_artifacts WHERE id = 'a'"),
              Rows{"ai|3|pending|7"});
}

TEST_F(LiveRecordsTest, ConfirmationFailuresStoreNothing) {
    // The lecture id is refused by the foreign key itself. Code 787 is SQLite's extended result
    // code for that, 19 + 3 * 256, and the command passes the database's text on behind its own
    // prefix.
    EXPECT_EQ(fails("confirm_live_decision", confirm_args("no-such-lecture", "Go")),
              "Database error: " + std::string(kRecordsForeignKey));
    EXPECT_EQ(count("SELECT count(*) FROM lecture_artifacts"), 0);
    EXPECT_EQ(fails("confirm_live_decision", R"({"input":{"lecture_id":"L"}})"),
              "invalid args `input` for command `confirm_live_decision`: missing field `decision_text`");
    // A failed update leaves the stored array as it was.
    artifact("a", R"(["[Key Decision] first"])");
    // The trigger fires only on updates whose new content contains 'refused', so the row inserted
    // just before is unaffected. ABORT undoes the statement, and 1811 is the extended code for an
    // error raised in a trigger: 19 + 7 * 256.
    sql("CREATE TRIGGER refuse_update BEFORE UPDATE ON lecture_artifacts WHEN new.content_json LIKE '%refused%' "
        "BEGIN SELECT RAISE(ABORT, 'decision refused'); END");
    EXPECT_EQ(fails("confirm_live_decision", confirm_args("L", "refused")),
              "Database error: error returned from database: (code: 1811) decision refused");
    EXPECT_EQ(action_items(), Rows{R"(a|["[Key Decision] first"])"});
    // Without a database: the missing-state text.
    test::CommandHarness bare;
    EXPECT_EQ(bare.invoke("confirm_live_decision", confirm_args("L", "Go")).error_text(),
              "state not managed for field `state` on command `confirm_live_decision`. You must call `.manage()` "
              "before using this command");
}

TEST_F(LiveRecordsTest, ScratchpadIsReplacedWholeAndFailuresKeepTheEarlierText) {
    const std::int64_t before = timeutil::now_epoch_ms();
    EXPECT_EQ(ok("save_live_scratchpad", scratchpad_args("L", "first draft")), "null");
    const auto first = rows("SELECT id FROM lecture_artifacts");
    ASSERT_EQ(first.size(), 1u);
    // The text looks partly like JSON and has outer blanks, a line break and non-ASCII letters, so
    // trimming, parsing or re-encoding on the way to the column would show.
    const std::string notes = "  {\"not\": \"json\"}\n- ünïcode ✓\t";
    EXPECT_EQ(ok("save_live_scratchpad", scratchpad_args("L", notes)), "null");
    const auto stored = rows("SELECT id, lecture_id, artifact_type, status, model_used, version FROM "
                             "lecture_artifacts");
    ASSERT_EQ(stored.size(), 1u);
    // A save gives the row a new id, so the earlier row is replaced and not updated in place. Code
    // that keeps a scratchpad's id across a save would lose the row.
    EXPECT_NE(stored[0].substr(0, 36), first[0]);
    EXPECT_EQ(stored[0].substr(36), "|L|live_scratchpad|done|manual|1");
    EXPECT_EQ(rows("SELECT content_json FROM lecture_artifacts"), Rows{notes});  // as received, not JSON-encoded
    EXPECT_EQ(count("SELECT count(*) FROM lecture_artifacts WHERE generated_at BETWEEN " + std::to_string(before) +
                    " AND " + std::to_string(timeutil::now_epoch_ms())),
              1);
    // The lecture's notes reader sees it (the lecture has no note).
    EXPECT_EQ(ok("notes_get", R"({"lectureId":"L"})"), json::quote(notes));
    // Other artifacts of the lecture and other lectures' scratchpads stay.
    lecture("M");
    ok("save_live_scratchpad", scratchpad_args("M", "other lecture"));
    artifact("a", "[]");
    // Empty notes are a value like others: the row for L stays, with empty content, and is not
    // removed. The rows of M and the action_items row show that the replacement is limited to one
    // lecture and one artifact type.
    ok("save_live_scratchpad", scratchpad_args("L", ""));
    EXPECT_EQ(rows("SELECT lecture_id, artifact_type, content_json FROM lecture_artifacts ORDER BY lecture_id, "
                   "artifact_type"),
              (Rows{"L|action_items|[]", "L|live_scratchpad|", "M|live_scratchpad|other lecture"}));

    // An unknown lecture: Internal with the foreign-key text, nothing written.
    EXPECT_EQ(fails("save_live_scratchpad", scratchpad_args("nope", "x")), "Internal error: " + std::string(kRecordsForeignKey));
    EXPECT_EQ(count("SELECT count(*) FROM lecture_artifacts WHERE lecture_id = 'nope'"), 0);

    // An insert that fails keeps the earlier scratchpad exactly as it was.
    ok("save_live_scratchpad", scratchpad_args("L", "kept"));
    // All columns are taken, id and generated_at included. Comparing only the text would miss a
    // row that was removed and then written again.
    const auto kept = rows("SELECT * FROM lecture_artifacts WHERE lecture_id = 'L' AND artifact_type = "
                           "'live_scratchpad'");
    // Only an insert of exactly 'doomed' is refused. Since a save replaces the row, removal and
    // insert must succeed or fail together; otherwise this refusal would leave the lecture with no
    // scratchpad.
    sql("CREATE TRIGGER refuse_scratchpad BEFORE INSERT ON lecture_artifacts WHEN new.content_json = 'doomed' "
        "BEGIN SELECT RAISE(ABORT, 'scratchpad refused'); END");
    EXPECT_EQ(fails("save_live_scratchpad", scratchpad_args("L", "doomed")),
              "Internal error: error returned from database: (code: 1811) scratchpad refused");
    EXPECT_EQ(rows("SELECT * FROM lecture_artifacts WHERE lecture_id = 'L' AND artifact_type = 'live_scratchpad'"),
              kept);
    EXPECT_EQ(fails("save_live_scratchpad", R"({"input":{"lecture_id":"L","notes":""}})"),
              "invalid args `input` for command `save_live_scratchpad`: missing field `lectureId`");
}

TEST_F(LiveRecordsTest, ConcurrentConfirmationsAndExtensionDecisionsAllLandOnce) {
    // The host gets the same pool as the dispatcher, so both writers work on one database and
    // compete for the same row.
    test::BridgeTestHost host(dir().path() / "bridge", shared_pool());
    constexpr int kThreads = 12;
    constexpr int kEach = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string text = std::to_string(t) + "-" + std::to_string(i);
                // Threads 0, 3, 6 and 9 write through the extension and the other eight through
                // the command. That makes 4 * 8 = 32 entries marked [Decision] and 64 marked [Key
                // Decision], 96 in all.
                if (t % 3 == 0) {
                    extension::save_live_decision(host, pool(), "L", text);
                } else {
                    auto a = invoke("confirm_live_decision", confirm_args("L", text));
                    EXPECT_EQ(a.json, "true") << text;
                }
            }
        });
    for (auto& t : threads) t.join();
    const auto stored = rows("SELECT content_json FROM lecture_artifacts");
    // Both writers append to the same array, so there must be one row at the end. If two callers
    // could read the same array before either wrote it, one entry would be lost or a second row
    // made.
    ASSERT_EQ(stored.size(), 1u);
    auto list = json::parse(stored[0]);
    ASSERT_TRUE(list.ok() && list->is_array());
    // A multiset keeps duplicates, so an entry stored twice makes the comparison fail; a plain set
    // would hide it. Order is left out here, since the threads interleave freely.
    std::multiset<std::string> got;
    for (const auto& e : *list) got.insert(e.get<std::string>());
    std::multiset<std::string> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i)
            expected.insert((t % 3 == 0 ? "[Decision] " : "[Key Decision] ") + std::to_string(t) + "-" +
                            std::to_string(i));
    EXPECT_EQ(got, expected);
    // Each writer's own entries keep its order.
    for (int t = 0; t < kThreads; ++t) {
        std::size_t last = 0;
        for (int i = 0; i < kEach; ++i) {
            // The leading "] " and the closing quote pin the whole text. Searching for just 1-3
            // would also hit the entry 11-3 of another thread.
            const std::string needle = "] " + std::to_string(t) + "-" + std::to_string(i) + "\"";
            const auto at = stored[0].find(needle);
            ASSERT_NE(at, std::string::npos);
            // Starting from 0 is fine for the first entry too, because the array's opening
            // characters come before any needle, so its position is above 0.
            EXPECT_GT(at, last);
            last = at;
        }
    }
}

TEST_F(LiveRecordsTest, ConcurrentScratchpadSavesLeaveOneRow) {
    constexpr int kThreads = 16;
    std::vector<std::thread> threads;
    std::set<std::string> texts;
    for (int t = 0; t < kThreads; ++t) texts.insert("notes of writer " + std::to_string(t) + std::string(2000, 'x'));
    // The 16 texts differ in their number, so the set keeps them all and ordered[t] is in range
    // for each thread. The copy gives access by index, while the set serves for the lookup at the
    // end.
    std::vector<std::string> ordered(texts.begin(), texts.end());
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Four rounds in 16 threads give 64 saves on one lecture, each replacing the row left
            // by another. If removal and insert could interleave between callers, several rows
            // could remain.
            for (int round = 0; round < 4; ++round)
                EXPECT_EQ(invoke("save_live_scratchpad", scratchpad_args("L", ordered[t])).json, "null");
        });
    for (auto& t : threads) t.join();
    const auto stored = rows("SELECT content_json FROM lecture_artifacts WHERE artifact_type = 'live_scratchpad'");
    ASSERT_EQ(stored.size(), 1u);
    // Which writer comes last is not fixed, so the stored text only has to be one of the 16 in
    // full; a mixture or a cut text is not in the set.
    EXPECT_TRUE(texts.contains(stored[0]));
}

}  // namespace
}  // namespace lumora
