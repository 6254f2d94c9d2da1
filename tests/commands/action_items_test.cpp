// The task list gathered from lecture artifacts and the status change of a task, through the
// dispatcher on a migrated database: how documents are read, what is written back (and what
// never is), the compare-and-set write-back, matching rules, and concurrent ticks, live
// decisions and listings.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "json/codec.hpp"
#include "json/writer.hpp"
#include "services/action_items/tasks.hpp"
#include "services/live/action_items.hpp"
#include "support/artifact_seeder.hpp"
#include "support/database.hpp"
#include "support/database_commands.hpp"
#include "support/expect_errors.hpp"

namespace lumora {
namespace {

using test::quote_sql;

// Seeds lecture_artifacts rows with raw JSON, runs the listing and status commands on them, then
// compares both the answer and the text left in the rows. with_artifact creates a lecture and its
// first row, artifact adds further rows to it, stored reads the column back and listed flattens
// the command's answer into comparable lines. The two views are checked together because a listing
// also writes: it adds missing statuses to the documents it reads. A test that needs the untouched
// text must therefore call stored before listed.
class ActionItemsTest : public test::DbCommandTest {
protected:
    // One counter serves both lecture and row ids, so a first with_artifact call gives lecture
    // "L1" and row "a2", and the next gives "L3" and "a4".
    int next_ = 0;
    // A lecture with one artifact row; answers the lecture id.
    std::string with_artifact(std::string_view type, std::string_view content, std::string_view status = "done",
                              std::string lecture_id = "") {
        // Title and id must follow the "Title <id>" pattern, because listed checks each title
        // against it.
        if (lecture_id.empty()) {
            lecture_id = "L" + std::to_string(++next_);
            lecture(lecture_id, "Title " + lecture_id);
        }
        artifact(lecture_id, type, content, status);
        return lecture_id;
    }
    void artifact(std::string_view lecture_id, std::string_view type, std::string_view content,
                  std::string_view status = "done", std::string_view id = "") {
        // A caller passes its own id when the row has to be addressed later, as the trigger on
        // 'blocked' does; otherwise the counter keeps the primary keys distinct.
        const std::string row_id = id.empty() ? "a" + std::to_string(++next_) : std::string(id);
        // The documents are full of quotes, so each text goes through quote_sql before it is
        // joined into the statement.
        sql("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used, "
            "version, status) VALUES (" +
            quote_sql(row_id) + ", " + quote_sql(lecture_id) + ", " + quote_sql(type) + ", " + quote_sql(content) +
            ", 1, 'm', 1, " + quote_sql(status) + ")");
    }
    // Ordering by rowid gives insertion order, and an UPDATE of the content does not move a row,
    // so the n-th text belongs to the n-th artifact call before and after a write-back.
    std::vector<std::string> stored(std::string_view lecture_id) {
        return rows("SELECT content_json FROM lecture_artifacts WHERE lecture_id = " + quote_sql(lecture_id) +
                    " ORDER BY rowid");
    }
    // Each listed item of the lecture as "task|owner|priority|category|status|id|rawQuote|context|timestamp|
    // dueDate|dueDateIso" ("~" for null), in listing order; also checks the lecture's title.
    std::vector<std::string> listed(std::string_view lecture_id) {
        // The command has no lecture filter and answers for the whole library, so items of
        // lectures seeded earlier in the same test are skipped here.
        const auto all = ok_value("get_all_action_items");
        std::vector<std::string> out;
        for (const auto& i : all) {
            if (i.at("lectureId") != lecture_id) continue;
            EXPECT_EQ(i.at("lectureTitle"), "Title " + std::string(lecture_id));
            std::string line;
            for (const char* key : {"task", "owner", "priority", "category", "status", "id", "rawQuote", "context",
                                    "timestamp", "dueDate", "dueDateIso"}) {
                // The separator depends on the key as well as on the line, because an empty task
                // leaves the line empty when the owner comes. Without the second test
                // "|Me|high|..." would lose its leading bar and the fields would shift.
                if (!line.empty() || key != std::string_view("task")) line += '|';
                // Null becomes "~" while an empty text stays empty, which keeps "K||medium" (owner
                // given as "") distinct from a missing value.
                line += i.at(key).is_null() ? "~" : i.at(key).get<std::string>();
            }
            out.push_back(line);
        }
        return out;
    }
};

// Each case becomes a lecture of its own in one shared database, so a case can't see another's
// items through listed, and EXPECT lets the remaining cases run after a mismatch.
TEST_F(ActionItemsTest, CollectionTable) {
    struct Case {
        const char* name;
        const char* type;
        // Kept as raw text rather than built as a value, since repeated keys, escapes, number
        // spelling and broken endings would not survive being built and serialized.
        std::string content;
        // Defaults depend on the entry's form: an object without owner or priority gets Me and
        // medium, a plain decision text gets Me and high. A leading "[Key Decision]" is removed
        // along with copies directly attached to it, so "[Key Decision][Key Decision] Ship the
        // beta" gives "Ship the beta", but a copy after a space stays. An object with an empty
        // task is dropped, whereas a decision whose text is just a no-break space is listed with
        // an empty task.
        std::vector<std::string> items;
        std::string after;  // "" : unchanged
    } cases[] = {
        {"without statuses; no task; non-objects", "lecture_intelligence",
         R"({"crm_metadata": {"action_items": [{"task": "A", "owner": "Bo", "n": 1.50}, {"task": ""}, {"owner": "x"},
            5, "text", {"task": "B", "status": "done"}]}, "z": [], "a": 0})",
         {"A|Bo|medium|general|todo|~|~|~|~|~|~", "B|Me|medium|general|done|~|~|~|~|~|~"},
         R"({"a":0,"crm_metadata":{"action_items":[{"n":1.5,"owner":"Bo","status":"todo","task":"A"},)"
         R"({"status":"todo","task":""},{"owner":"x","status":"todo"},5,"text",{"status":"done","task":"B"}]},"z":[]})"},
        {"alternative keys, empty owner, non-text status", "lecture_intelligence",
         R"({"crm_metadata":{"action_items":[{"task":"K","raw_quote":5,"rawQuote":"q2","timestamp_str":"t2",)"
         R"("dueDate":"d","due_date_iso":"iso","dueDateIso":"iso2","owner":"","status":7,"priority":null,)"
         R"("category":"c","id":"i1","context":"ctx"}]}})",
         {"K||medium|c|todo|i1|~|ctx|t2|d|iso"}, ""},
        {"task not a text", "lecture_intelligence", R"({"crm_metadata":{"action_items":[{"task":3,"status":"x"}]}})",
         {}, ""},
        {"repeated keys: the last one counts", "lecture_intelligence",
         R"({"crm_metadata":{"action_items":[{"task":"A","status":"x"}]},"crm_metadata":{"action_items":[{"task":"B",)"
         R"("status":"y","task":"C"}]}})",
         {"C|Me|medium|general|y|~|~|~|~|~|~"}, ""},
        {"repeated array key ending in a non-array", "lecture_intelligence",
         R"({"crm_metadata":{"action_items":[{"task":"A","status":"x"}],"action_items":5}})", {}, ""},
        {"broken after the items", "lecture_intelligence",
         R"({"crm_metadata":{"action_items":[{"task":"A","status":"x"}]},"tail":[})", {}, ""},
        {"no array", "lecture_intelligence", R"({"crm_metadata":{"action_items":{"task":"X"}}})", {}, ""},
        {"no metadata", "lecture_intelligence", R"([{"task":"X"}])", {}, ""},
        {"unparseable", "lecture_intelligence", R"({"crm_metadata":{"action_items":[{"task":"X"}]})", {}, ""},
        {"decision texts and objects", "action_items",
         R"(["[Key Decision] Ship the beta", "[Key Decision][Key Decision] Ship the beta",
             "[Key Decision] [Key Decision] Twice", "[Decision] Hire two", "[Key Decision] \u00a0",
             {"task": "Obj", "owner": "Al"}, {"task": ""}, 3, null, ["nested"]])",
         {"Ship the beta|Me|high|general|todo|~|~|~|~|~|~", "Ship the beta|Me|high|general|todo|~|~|~|~|~|~",
          "[Key Decision] Twice|Me|high|general|todo|~|~|~|~|~|~", "[Decision] Hire two|Me|high|general|todo|~|~|~|~|~|~",
          "|Me|high|general|todo|~|~|~|~|~|~", "Obj|Al|medium|general|todo|~|~|~|~|~|~"},
         ""},
        {"action items as an object", "action_items", R"({"items":[{"action":"x"}]})", {}, ""},
        {"action items unparseable", "action_items", R"(["a",)", {}, ""},
    };
    // The listing has to run before stored, since it is the listing that performs the write-back
    // being compared.
    for (const auto& c : cases) {
        const std::string id = with_artifact(c.type, c.content);
        EXPECT_EQ(listed(id), c.items) << c.name;
        EXPECT_EQ(stored(id), (std::vector<std::string>{c.after.empty() ? c.content : c.after})) << c.name;
        // A second listing changes nothing more.
        EXPECT_EQ(listed(id), c.items) << c.name;
        // Comparing the text again shows that the added statuses are stable: the second pass finds
        // them present and has nothing to add.
        EXPECT_EQ(stored(id), (std::vector<std::string>{c.after.empty() ? c.content : c.after})) << c.name;
    }
}

TEST_F(ActionItemsTest, TrashedListedNonDoneNot) {
    const std::string trashed = with_artifact("action_items", R"(["[Decision] Keep"])");
    // Both trash columns are set, and the item is still expected, so the listing does not leave
    // out lectures in the trash.
    sql("UPDATE lectures SET deleted_at = 1, trashed_at = '2024-01-01T00:00:00+00:00' WHERE id = " +
        quote_sql(trashed));
    EXPECT_EQ(listed(trashed), (std::vector<std::string>{"[Decision] Keep|Me|high|general|todo|~|~|~|~|~|~"}));

    const std::string doc = R"({"crm_metadata":{"action_items":[{"task":"Pending"}]}})";
    const std::string pending = with_artifact("lecture_intelligence", doc, "pending");
    artifact(pending, "lecture_intelligence", doc, "error");
    artifact(pending, "action_items", R"(["x"])", "generating");
    EXPECT_TRUE(listed(pending).empty());
    EXPECT_EQ(stored(pending), (std::vector<std::string>{doc, doc, R"(["x"])"}));
    // Compares the raw answers of two calls, so the order and spelling of the JSON have to repeat
    // as well as the items.
    EXPECT_EQ(ok("get_all_action_items"), ok("get_all_action_items"));
}

// Both rows share lecture and type, so a write-back addressed by those two columns would put one
// document into both rows. P1 and P2 staying apart shows that each row is updated on its own.
TEST_F(ActionItemsTest, TwoDoneDocumentsOfOneLectureKeepTheirOwnItems) {
    const std::string id = with_artifact("lecture_intelligence", R"({"crm_metadata":{"action_items":[{"task":"P1"}]}})");
    artifact(id, "lecture_intelligence", R"({"crm_metadata":{"action_items":[{"task":"P2"}]}})");
    const std::vector<std::string> expected = {"P1|Me|medium|general|todo|~|~|~|~|~|~",
                                               "P2|Me|medium|general|todo|~|~|~|~|~|~"};
    EXPECT_EQ(listed(id), expected);
    EXPECT_EQ(listed(id), expected);
    EXPECT_EQ(stored(id), (std::vector<std::string>{R"({"crm_metadata":{"action_items":[{"status":"todo","task":"P1"}]}})",
                                                    R"({"crm_metadata":{"action_items":[{"status":"todo","task":"P2"}]}})"}));
}

TEST_F(ActionItemsTest, RowRewrittenBeforeTheWriteBackKeepsItsContent) {
    const std::string id = with_artifact("lecture_intelligence", R"({"crm_metadata":{"action_items":[{"task":"A"}]}})");
    const std::string other = with_artifact("lecture_intelligence", R"({"crm_metadata":{"action_items":[{"task":"B"}]}})");
    // Differs from the text that was read in two ways, a changed status and an extra task, so
    // either kind of loss would be visible.
    const std::string theirs = R"({"crm_metadata":{"action_items":[{"task":"A","status":"done"},{"task":"New"}]}})";
    // The callback runs between reading the rows and writing the statuses back, which makes the
    // race repeatable without threads. The write-back for this row must then find a content other
    // than the one it read and leave it alone.
    auto items = action_items::collect_action_items(pool(), [&] {
        sql("UPDATE lecture_artifacts SET content_json = " + quote_sql(theirs) + " WHERE lecture_id = " + quote_sql(id));
    });
    ASSERT_TRUE(items.ok());
    // The answer reflects the moment of reading: A and B make two items, and "New", stored by the
    // callback, is not among them.
    EXPECT_EQ(items->size(), 2u);
    EXPECT_EQ(stored(id), (std::vector<std::string>{theirs}));
    // The skipped row does not hold up the others: the second lecture's status is still written.
    EXPECT_EQ(stored(other),
              (std::vector<std::string>{R"({"crm_metadata":{"action_items":[{"status":"todo","task":"B"}]}})"}));
}

// A long list is read in batches, partly by helper tasks, and joined: the answer is the one
// the records' single reader gives, documents without statuses in every batch are written
// back, and later listings (now without write-backs, with and without helpers) answer the same.
TEST_F(ActionItemsTest, LongListReadInBatchesAnswersAsOneReader) {
    // Ten items with statuses need no write-back, six without do, so batches mix rows that are
    // only read with rows that are also updated.
    const std::string with_status = test::textbook_summary(10, true);
    const std::string without_status = test::textbook_summary(6, false, "Open");
    // Mixes an escaped and a raw non-ASCII letter, quotes, a newline and an owner that is not a
    // text, so that joined batches have to escape exactly as the single reader does.
    const std::string escaped = R"({"crm_metadata":{"action_items":[{"task":"Caf\u00e9 \"q\"","status":"done"},)"
                                R"({"task":"Zürich\n","status":"todo","owner":5}]}})";
    for (int i = 0; i < 600; ++i) {
        const std::string id = "B" + std::to_string(i);
        // Every seventh title carries quotes and a non-ASCII sign, because titles are written into
        // the answer too and need the same escaping.
        lecture(id, "Title " + id + (i % 7 ? "" : " \"quoted\" ✓"));
        // Six kinds of 100 lectures each, interleaved so that neighbouring rows differ. The last
        // kind has two rows, a pending one that must not be counted and a done one without
        // statuses.
        switch (i % 6) {
            case 0: artifact(id, "lecture_intelligence", with_status); break;
            case 1: artifact(id, "lecture_intelligence", without_status); break;
            case 2: artifact(id, "action_items", R"(["[Key Decision] Ship","[Decision] Hire",{"task":"Obj"}])"); break;
            case 3: artifact(id, "lecture_intelligence", escaped); break;
            case 4: artifact(id, "lecture_intelligence", "{not json"); break;
            default:
                artifact(id, "lecture_intelligence", with_status, "pending");
                artifact(id, "lecture_intelligence", without_status);
        }
    }
    // B12 is of kind 0 (12 % 6), so it holds ten items. Stored as a BLOB instead of TEXT it is
    // left out of the listing, which is the "- 10u" in the expected size.
    sql("UPDATE lecture_artifacts SET content_json = CAST(content_json AS BLOB) WHERE lecture_id = 'B12'");
    // Counts done documents that have a task starting with "Open " and no status key at all: the
    // 100 of kind 1 and the 100 done rows of the last kind.
    const std::string unwritten =
        "SELECT count(*) FROM lecture_artifacts WHERE status = 'done' AND content_json LIKE '%\"Open %' "
        "AND content_json NOT LIKE '%\"status\"%'";
    // Shows that the seeding really left 200 documents to write back; otherwise the zero after the
    // listing would prove nothing.
    ASSERT_EQ(rows(unwritten), (std::vector<std::string>{"200"}));

    const std::string first = ok("get_all_action_items");
    EXPECT_EQ(rows(unwritten), (std::vector<std::string>{"0"}));

    auto items = action_items::collect_action_items(pool());
    ASSERT_TRUE(items.ok());
    // 1000 + 1200 + 300 + 200 - 10 = 2690 items; the unparseable kind and the pending rows add
    // none.
    ASSERT_EQ(items->size(), 100u * 10 + 200u * 6 + 100u * 3 + 100u * 2 - 10u);
    // Builds the array by hand from the single reader's items, so the comparison is byte for byte
    // and covers order, key order and escaping.
    std::string one_reader = "[";
    for (std::size_t k = 0; k < items->size(); ++k) {
        if (k) one_reader.push_back(',');
        json::Writer w(one_reader);
        json::write(w, (*items)[k]);
    }
    one_reader.push_back(']');
    EXPECT_EQ(first, one_reader);

    for (int round = 0; round < 3; ++round) EXPECT_EQ(ok("get_all_action_items"), first);
    auto alone = action_items::collect_action_items_json(pool());
    ASSERT_TRUE(alone.ok());
    EXPECT_EQ(alone->text, first);
}

TEST_F(ActionItemsTest, StatusUpdateTable) {
    // Two tasks with the same name, one with a status and one without, must both change, while the
    // bare text "Ship" in this kind of document is not a task and stays.
    const std::string intelligence =
        R"({"crm_metadata":{"action_items":[{"task":"Ship","status":"todo"},{"task":"Ship"},{"task":"Other"},"Ship"]}})";
    // The first entry matches by its text after the prefix is removed, the second keeps
    // "[Decision]" as part of its text and so does not match "Ship".
    const std::string decisions = R"(["[Key Decision] Ship", "[Decision] Ship", {"task":"Ship","owner":"Z"}, 4])";
    const std::string id = with_artifact("lecture_intelligence", intelligence);
    artifact(id, "action_items", decisions);
    // A pending row is hidden from the listing but still receives the update, so its task is
    // already done when the row becomes visible.
    artifact(id, "lecture_intelligence", R"({"crm_metadata":{"action_items":[{"task":"Ship"}]}})", "pending");
    // These two rows hold a matching task in a place where it doesn't count: an object instead of
    // an array, and another artifact type.
    artifact(id, "action_items", R"({"items":[{"task":"Ship"}]})");
    artifact(id, "summary", R"({"task":"Ship"})");
    const std::string other = with_artifact("action_items", R"(["Ship"])");
    const auto before = stored(id);

    // Matching is exact, with no trimming and no case folding. A task that matches nothing still
    // answers null, and the documents keep their original spacing, so they are not serialized
    // again.
    for (const char* task : {"Ship ", "ship", " Ship", "Nothing", ""}) {
        EXPECT_EQ(ok("update_action_item_status",
                      R"({"lectureId":")" + id + R"(","task":)" + json::quote(task) + R"(,"status":"done"})"),
                  "null");
        EXPECT_EQ(stored(id), before) << task;
    }
    EXPECT_EQ(ok("update_action_item_status", R"({"lectureId":")" + id + R"(","task":"Ship","status":"done"})"), "null");
    EXPECT_EQ(stored(id),
              (std::vector<std::string>{
                  R"({"crm_metadata":{"action_items":[{"status":"done","task":"Ship"},{"status":"done","task":"Ship"},)"
                  R"({"task":"Other"},"Ship"]}})",
                  R"([{"owner":"Me","priority":"high","status":"done","task":"Ship"},"[Decision] Ship",)"
                  R"({"owner":"Z","status":"done","task":"Ship"},4])",
                  R"({"crm_metadata":{"action_items":[{"status":"done","task":"Ship"}]}})",
                  R"({"items":[{"task":"Ship"}]})", R"({"task":"Ship"})"}));
    EXPECT_EQ(stored(other), (std::vector<std::string>{R"(["Ship"])"}));
    // Six lines, not seven: the pending row's "Ship" was updated but is not listed.
    EXPECT_EQ(listed(id), (std::vector<std::string>{"Ship|Me|medium|general|done|~|~|~|~|~|~",
                                                    "Ship|Me|medium|general|done|~|~|~|~|~|~",
                                                    "Other|Me|medium|general|todo|~|~|~|~|~|~",
                                                    "Ship|Me|high|general|done|~|~|~|~|~|~",
                                                    "[Decision] Ship|Me|high|general|todo|~|~|~|~|~|~",
                                                    "Ship|Z|medium|general|done|~|~|~|~|~|~"}));
    // Back to todo; a status of any text is stored as given.
    EXPECT_EQ(ok("update_action_item_status", R"({"lectureId":")" + id + R"(","task":"Other","status":"Later \u00e9"})"),
              "null");
    EXPECT_EQ(listed(id)[2], "Other|Me|medium|general|Later \u00e9|~|~|~|~|~|~");
}

TEST_F(ActionItemsTest, FailingUpdateRollsBackAloneAndErrors) {
    const std::string id = with_artifact("lecture_intelligence", R"({"crm_metadata":{"action_items":[{"task":"T"}]}})");
    // The fixed id lets the trigger refuse this one row while the other row of the lecture stays
    // writable.
    artifact(id, "action_items", R"(["T"])", "done", "blocked");
    sql("CREATE TRIGGER no_blocked BEFORE UPDATE ON lecture_artifacts WHEN OLD.id = 'blocked' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // One refused row does not fail the command: it answers null, the first document is done and
    // the refused one keeps its text.
    EXPECT_EQ(ok("update_action_item_status", R"({"lectureId":")" + id + R"(","task":"T","status":"done"})"), "null");
    EXPECT_EQ(stored(id), (std::vector<std::string>{R"({"crm_metadata":{"action_items":[{"status":"done","task":"T"}]}})",
                                                    R"(["T"])"}));

    test::expect_errors(*this, {
        {"update_action_item_status", R"({"lectureId":"x","task":"T"})",
         "invalid args `status` for command `update_action_item_status`: command update_action_item_status missing "
         "required key status"},
    });
    // With the table gone the rows can't even be read, and that does fail the command, unlike a
    // single refused write. Later steps of this test can't use the table, so this comes last.
    sql("ALTER TABLE lecture_artifacts RENAME TO gone");
    test::expect_errors(*this, {
        {"get_all_action_items", "{}",
         "Database error: error returned from database: (code: 1) no such table: lecture_artifacts"},
        {"update_action_item_status", R"({"lectureId":"x","task":"T","status":"done"})",
         "Database error: error returned from database: (code: 1) no such table: lecture_artifacts"},
    });
    // A harness without a managed database: the arguments are complete, so the error comes from
    // the missing state and not from a missing key.
    test::CommandHarness bare;
    test::expect_errors(bare, {
        {"get_all_action_items", "{}",
         "state not managed for field `state` on command `get_all_action_items`. You must call `.manage()` before "
         "using this command"},
        {"update_action_item_status", R"({"lectureId":"x","task":"T","status":"done"})",
         "state not managed for field `state` on command `update_action_item_status`. You must call `.manage()` "
         "before using this command"},
    });
}

// Ticks of different items of one lecture, live decisions appended to it and listings, all at
// once: every tick and every decision is there at the end.
TEST_F(ActionItemsTest, ConcurrentTicksDecisionsAndListingsLoseNothing) {
    constexpr int kItems = 12;
    constexpr int kDecisions = 12;
    lecture("C", "Title C");
    // All twelve ticks rewrite this one document, so a read-modify-write that overlapped another
    // would drop a status. The tasks start without one, which makes the listings compete for the
    // same row too.
    artifact("C", "lecture_intelligence", test::textbook_summary(kItems, false, "Task", 200));
    artifact("C", "action_items", R"(["[Key Decision] Seed"])");
    // The threads just raise this flag and the check happens after the joins, so a failure in any
    // of them is reported once from the test's own thread.
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    // The index is captured by value because the loop moves on while the thread is still starting.
    for (int i = 0; i < kItems; ++i)
        threads.emplace_back([&, i] {
            const auto a = invoke("update_action_item_status",
                                  R"({"lectureId":"C","task":"Task )" + std::to_string(i) + R"(","status":"done"})");
            if (!a.ok) failed = true;
        });
    threads.emplace_back([&] {
        for (int i = 0; i < kDecisions; ++i)
            if (!invoke("confirm_live_decision",
                        R"({"input":{"lecture_id":"C","decision_text":"D)" + std::to_string(i) + R"("}})")
                     .ok)
                failed = true;
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 6; ++i)
            if (!invoke("get_all_action_items").ok) failed = true;
    });
    // Ticks the seed over and over while decisions are appended to the same row. The first tick
    // turns the text into an object, the later ones must find it by its task.
    threads.emplace_back([&] {
        for (int i = 0; i < kDecisions; ++i)
            if (!invoke("update_action_item_status", R"({"lectureId":"C","task":"Seed","status":"done"})").ok)
                failed = true;
    });
    // Joining comes before the flag and the rows are read, and before the locals that the threads
    // hold by reference go away.
    for (auto& t : threads) t.join();
    EXPECT_FALSE(failed);

    const auto items = listed("C");
    int done = 0, decisions = 0;
    // "Seed" begins with neither "Task " nor "D", so it enters neither count and is checked by
    // position below.
    for (const auto& line : items) {
        if (line.starts_with("Task ") && line.find("|done|") != std::string::npos) ++done;
        if (line.starts_with("D")) ++decisions;
    }
    EXPECT_EQ(done, kItems);
    EXPECT_EQ(decisions, kDecisions);
    // The twelve tasks fill positions 0 to 11, so the seed is item 12 and the decisions appended
    // after it follow. The size 12 + 1 + 12 = 25 rules out duplicates as well as losses.
    EXPECT_EQ(items[kItems], "Seed|Me|high|general|done|~|~|~|~|~|~");
    EXPECT_EQ(items.size(), static_cast<std::size_t>(kItems + 1 + kDecisions));
}

}  // namespace
}  // namespace lumora
