// The flashcard commands through the dispatcher: row reading and its defaults, stored
// date-time forms, list and due order, create, edit and delete with their errors, and the
// review rule with its clock readings, boundaries and saturation.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/time.hpp"
#include "services/flashcards/flashcards.hpp"
#include "support/database_commands.hpp"
#include "support/expect_errors.hpp"

namespace lumora {
namespace {

using json::Value;

// Milliseconds in a day, 24 * 60 * 60 * 1000, because next_review_at is held as epoch milliseconds
// and is compared with now_epoch_ms().
constexpr std::int64_t kDay = 86'400'000;
// The answer when a review names an id that has no row. An edit of such an id has its own wording,
// "Flashcard not found", so the two must not be swapped in the tables below.
constexpr const char* kNoRows = "Database error: no rows returned by a query that expected to return at least one row";

// Runs the commands against a database that already holds two lectures. Tests put rows in by SQL
// when they need column values that the create command does not take, then read the result back
// through the commands.
class FlashcardsTest : public test::DbCommandTest {
protected:
    void SetUp() override {
        // The base set-up runs first, as the lectures are written to the database it prepares. The
        // lectures must exist before the cards, since the foreign key refuses a card whose lecture
        // is unknown.
        test::DbCommandTest::SetUp();
        lecture("L1");
        lecture("L2");
    }

    // A card row written directly; `extra` columns and values complete the insert.
    void card(const std::string& id, const std::string& lecture_id, const std::string& columns = "",
              const std::string& values = "") {
        // Both extra strings need their own leading comma, as in ", next_review_at" with ", 5000".
        // The values are pasted in unescaped, so text needs its own quotes and an id must not
        // contain one. Columns left out take the table's defaults, which make the card a new one
        // that has never been reviewed.
        sql("INSERT INTO flashcards (id, lecture_id, question, answer" + columns + ") VALUES ('" + id + "', '" +
            lecture_id + "', 'Q " + id + "', 'A " + id + "'" + values + ")");
    }

    // Keeps the order of the answer, so comparing with an Ids list checks the sorting as well as
    // the selection. It suits both listing commands, which answer with an array of card records.
    std::vector<std::string> ids(const std::string& command, const std::string& args) {
        std::vector<std::string> out;
        for (const auto& c : ok_value(command, args)) out.push_back(c.at("id").get<std::string>());
        return out;
    }
};

using Ids = std::vector<std::string>;

TEST_F(FlashcardsTest, CreatedCardReadsBackWithTheNewSchedule) {
    // The difficulty is free text: an empty string and an unknown word must come back exactly as
    // sent, without an error and without turning into the default "medium".
    for (const char* difficulty : {"hard", "", "tricky"}) {
        // The stored time has no fraction, so the lower bound loses its own too: a reading of
        // 1,700,000,000,950 becomes 1,700,000,000,000. Otherwise a card created later in the same
        // second could seem older than the bound.
        const std::int64_t before = timeutil::now_epoch_ms() / 1000 * 1000;
        Value c = ok_value("flashcards_create", R"({"lectureId":"L1","question":"What is 2+2?","answer":"4",)"
                                                R"("difficulty":")" +
                                                    std::string(difficulty) + "\"}");
        const std::string created = c.at("createdAt").get<std::string>();
        EXPECT_EQ(c.at("difficulty"), difficulty);
        EXPECT_EQ(c.at("lectureId"), "L1");
        EXPECT_EQ(c.at("question"), "What is 2+2?");
        EXPECT_EQ(c.at("answer"), "4");
        EXPECT_EQ(c.at("easeFactor"), 2.5);
        EXPECT_EQ(c.at("intervalDays"), 1);
        EXPECT_TRUE(c.at("nextReviewAt").is_null());
        EXPECT_TRUE(c.at("lastReviewedAt").is_null());
        // The column default: UTC, to the second, no fraction.
        EXPECT_GE(created,
                  timeutil::sqlite_utc(std::chrono::system_clock::time_point(std::chrono::milliseconds(before))));
        // Text comparison is enough here: the fields have fixed widths and run from year to
        // second, so text order is time order.
        EXPECT_LE(created, timeutil::sqlite_utc(std::chrono::system_clock::now()));
        // "YYYY-MM-DD HH:MM:SS" is 19 characters, so a fraction or an offset would show up as a
        // longer text.
        EXPECT_EQ(created.size(), 19u) << created;
        // The id is a new UUID version 4; the key order is the record's.
        const std::string id = c.at("id").get<std::string>();
        EXPECT_EQ(id.size(), 36u);
        // Index 14 opens the third group, after 8 digits, a dash, 4 digits and a dash. That is
        // where a UUID carries its version.
        EXPECT_EQ(id[14], '4');
        EXPECT_EQ(ok("flashcards_list", R"({"lectureId":"L2"})"), "[]");
    }
    // The raw answer is checked from here on, because looking fields up by key says nothing about
    // their order. The id and the creation time differ on every run, so the text is matched in
    // three pieces around them.
    const std::string text =
        ok("flashcards_create", R"({"lectureId":"L2","question":"q","answer":"a","difficulty":"x"})");
    EXPECT_TRUE(text.starts_with(R"({"id":")")) << text;
    EXPECT_NE(text.find(R"(","lectureId":"L2","question":"q","answer":"a","difficulty":"x","easeFactor":2.5,)"
                        R"("intervalDays":1,"nextReviewAt":null,"createdAt":")"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with(R"(","lastReviewedAt":null})")) << text;
}

TEST_F(FlashcardsTest, NullColumnsReadAsTheirDefaults) {
    // The NULLs are written out because a column default applies only when the column is left out
    // of the insert. This way the defaults seen below must come from the reading code.
    sql("INSERT INTO flashcards (id, lecture_id, question, answer, difficulty, ease_factor, interval_days, "
        "created_at) VALUES ('n1', 'L1', 'q', 'a', NULL, NULL, NULL, NULL)");
    // A card of no lecture reads with an empty lecture id.
    sql("INSERT INTO flashcards (id, lecture_id, question, answer, ease_factor, next_review_at, created_at) "
        "VALUES ('n2', NULL, 'q2', 'a2', 3, 0, '2025-01-01 00:00:00')");
    // Only n1 appears: a NULL lecture_id equals no filter value, so n2 can be reached only through
    // the unfiltered due query.
    EXPECT_EQ(ok("flashcards_list", R"({"lectureId":"L1"})"),
              R"([{"id":"n1","lectureId":"L1","question":"q","answer":"a","difficulty":"medium","easeFactor":2.5,)"
              R"("intervalDays":1,"nextReviewAt":null,"createdAt":"","lastReviewedAt":null}])");
    // Both cards are due, n1 because it has no review time and n2 because 0 lies in the past. NULL
    // sorts first, which puts n2 at index 1.
    const Value due = ok_value("flashcards_due");
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[1].at("id"), "n2");
    EXPECT_EQ(due[1].at("lectureId"), "");
    EXPECT_EQ(due[1].at("easeFactor"), 3.0);
    // A stored 0 is a real time and must stay 0, not be taken for "never reviewed" and answered as
    // null.
    EXPECT_EQ(due[1].at("nextReviewAt"), 0);
}

// Two rules show in the pairs. The offset is dropped without shifting the clock, so 21:15:00+02:00
// reads as 21:15:00 and not 19:15:00. A fraction is written with 3, 6 or 9 digits, whichever is
// the shortest that loses nothing, so .1234567 becomes .123456700.
TEST_F(FlashcardsTest, StoredDateTimeForms) {
    struct Case {
        const char* created;
        const char* last_reviewed;  // nullptr: NULL
        const char* created_read;
        const char* last_read;
    };
    const Case cases[] = {
        {"2025-03-01 09:30:00", nullptr, "2025-03-01 09:30:00", nullptr},
        {"2025-03-01T09:30:00+00:00", "2025-03-01T09:30:00.250+00:00", "2025-03-01 09:30:00",
         "2025-03-01 09:30:00.250"},
        {"2025-03-01T09:30:00.123456+00:00", "2025-03-01T12:34:56.1234567+00:00", "2025-03-01 09:30:00.123456",
         "2025-03-01 12:34:56.123456700"},
        {"2025-03-01T09:30:00.987654321Z", "2025-03-01 10:00:00.500", "2025-03-01 09:30:00.987654321",
         "2025-03-01 10:00:00.500"},
        {"2025-03-01T21:15:00+02:00", "2025-03-01T23:59:59.100-07:30", "2025-03-01 21:15:00",
         "2025-03-01 23:59:59.100"},
    };
    for (const auto& c : cases) {
        // The same id is inserted on each pass, so the previous row has to go first.
        sql("DELETE FROM flashcards");
        // A null pointer becomes the bare word NULL, while a text gets quotes. Quoting both would
        // store the four letters instead of a NULL.
        sql(std::string("INSERT INTO flashcards (id, lecture_id, question, answer, created_at, last_reviewed_at) "
                        "VALUES ('d', 'L1', 'q', 'a', '") +
            c.created + "', " + (c.last_reviewed ? std::string("'") + c.last_reviewed + "'" : "NULL") + ")");
        const Value list = ok_value("flashcards_list", R"({"lectureId":"L1"})");
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].at("createdAt"), c.created_read) << c.created;
        if (c.last_read)
            EXPECT_EQ(list[0].at("lastReviewedAt"), c.last_read) << c.last_reviewed;
        else
            EXPECT_TRUE(list[0].at("lastReviewedAt").is_null());
    }
}

TEST_F(FlashcardsTest, AnUnreadableStoredDateTimeFailsTheCommand) {
    // One bad row is enough to fail the whole listing: the commands report the column and do not
    // skip the card.
    card("bad", "L1", ", created_at", ", 'last Tuesday'");
    const std::string expected =
        "Database error: error occurred while decoding column created_at: not a date-time (YYYY-MM-DD HH:MM:SS or RFC "
        "3339)";
    EXPECT_EQ(fails("flashcards_list", R"({"lectureId":"L1"})"), expected);
    EXPECT_EQ(fails("flashcards_due"), expected);
    // created_at is repaired so that the error can move on to last_reviewed_at. The new value has
    // the right shape but names 30 February, which shows that the calendar is checked and not just
    // the layout.
    sql("UPDATE flashcards SET created_at = '2025-03-01 09:30:00', last_reviewed_at = '2025-02-30T00:00:00Z'");
    EXPECT_EQ(fails("flashcards_due", R"({"lectureId":"L1"})"),
              "Database error: error occurred while decoding column last_reviewed_at: not a date-time (YYYY-MM-DD "
              "HH:MM:SS or RFC 3339)");
    // A number fails on its storage type, before any attempt to parse it as a date, hence the
    // different message.
    sql("UPDATE flashcards SET last_reviewed_at = 17");
    EXPECT_EQ(fails("flashcards_list", R"({"lectureId":"L1"})"),
              "Database error: error occurred while decoding column last_reviewed_at: mismatched types; expected "
              "TEXT, found INTEGER");
}

TEST_F(FlashcardsTest, ListOrdersByTheStoredText) {
    // A space sorts before "T": the pipeline's card of the same second comes after.
    card("pipeline", "L1", ", created_at", ", '2025-03-01T09:30:00.250+00:00'");
    card("command", "L1", ", created_at", ", '2025-03-01 09:30:00'");
    card("older", "L1", ", created_at", ", '2024-12-31T23:00:00+00:00'");
    card("other", "L2");
    // The first ten characters of "command" and "pipeline" are equal, so the eleventh decides,
    // space against "T". The sort uses the stored text and not the rendered form, in which both
    // have a space.
    EXPECT_EQ(ids("flashcards_list", R"({"lectureId":"L1"})"), (Ids{"older", "command", "pipeline"}));
    // An unknown lecture gives an empty array, not an error.
    EXPECT_EQ(ok("flashcards_list", R"({"lectureId":"nobody"})"), "[]");
}

TEST_F(FlashcardsTest, DueCardsNeverReviewedFirstThenMostOverdue) {
    const std::int64_t now = timeutil::now_epoch_ms();
    // The cards go in out of due order, so that insertion order cannot pass for the sort.
    card("late", "L1", ", next_review_at", ", " + std::to_string(now - 10 * kDay));
    card("new1", "L1");
    card("later", "L2", ", next_review_at", ", " + std::to_string(now - 20 * kDay));
    card("future", "L1", ", next_review_at", ", " + std::to_string(now + kDay));
    card("new2", "L2");
    // A lecture with an empty id has to exist, or the foreign key would refuse the "blank" card.
    lecture("");
    card("blank", "", ", next_review_at", ", " + std::to_string(now - 5 * kDay));

    const auto due_all = ids("flashcards_due", "{}");
    ASSERT_EQ(due_all.size(), 5u);
    // The first two places belong to new1 and new2. Both have a NULL review time and so tie, and
    // their order is left unchecked. The rest run from 20 to 10 to 5 days overdue, and "future" is
    // absent.
    EXPECT_EQ(Ids(due_all.begin() + 2, due_all.end()), (Ids{"later", "late", "blank"}));
    // An explicit null means the same as leaving the key out: no filter.
    EXPECT_EQ(ids("flashcards_due", R"({"lectureId":null})"), due_all);
    EXPECT_EQ(ids("flashcards_due", R"({"lectureId":"L1"})"), (Ids{"new1", "late"}));
    EXPECT_EQ(ids("flashcards_due", R"({"lectureId":""})"), (Ids{"blank"}));  // "" is a filter like any other
    EXPECT_EQ(ids("flashcards_due", R"({"lectureId":"nobody"})"), Ids{});
}

TEST_F(FlashcardsTest, ACardDueExactlyNowIsDue) {
    card("now", "L1", ", next_review_at", ", 5000");
    card("next", "L1", ", next_review_at", ", 5001");
    // The service is called directly because it takes the clock as an argument. With now fixed at
    // 5000 the limit can be tested to the millisecond: 5000 is due and 5001 is not, so the
    // comparison is "at or before".
    auto due = flashcards::due_flashcards_json(pool(), std::nullopt, 5000);
    ASSERT_TRUE(due.ok());
    const Value v = Value::parse(due->text);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].at("id"), "now");
}

// The listings write each row straight from the statement; the answer must be the text that
// the card record and its writer give for the same rows, whatever the columns hold.
TEST_F(FlashcardsTest, ListingsWriteEveryRowAsTheCardRecordDoes) {
    const std::int64_t now = timeutil::now_epoch_ms();
    // The rows cover the edges of each column: NULLs, the smallest and largest 64-bit integers,
    // and an ease of 1e999 that overflows to infinity, which JSON can only show as null. The dates
    // add a lower-case "t", a one-digit fraction and one of ten digits, which is cut to nine.
    sql("INSERT INTO flashcards (id, lecture_id, question, answer, difficulty, ease_factor, interval_days, "
        "next_review_at, created_at, last_reviewed_at) VALUES "
        "('plain', 'L1', 'Q', 'A', 'easy', 2.36, 6, 10, '2025-03-01 09:30:00', '2025-03-01T09:30:00.250+00:00'),"
        "('nulls', NULL, 'q', 'a', NULL, NULL, NULL, NULL, NULL, NULL),"
        "('ints', 'L1', '', '', '', 3, 0, -5, '2025-03-01T21:15:00.000000001-07:30', '2025-12-31t23:59:59.123456Z'),"
        "('big', 'L1', 'q', 'a', 'hard', 1e300, 9223372036854775807, -9223372036854775808, "
        "'2024-02-29 00:00:00.5', '2025-03-01T09:30:00.1234567891+02:00'),"
        "('inf', 'L1', 'q', 'a', 'x', 1e999, 1, 1, '2025-03-01 09:30:00', NULL),"
        "('zero', 'L1', 'q', 'a', 'x', -0.0, 1, 1, '2025-03-01 09:30:00.000', NULL),"
        "('small', 'L1', 'q', 'a', 'x', 1.5e-7, 1, 1, '2025-03-01 09:30:00', NULL)");
    // Texts that need escaping, other scripts, and bytes that are not UTF-8.
    sql("INSERT INTO flashcards (id, lecture_id, question, answer, difficulty, next_review_at, created_at) VALUES "
        "('esc', 'L1', 'say \"hi\" \\ ' || char(9) || char(10) || char(1) || char(31) || char(127), "
        "'Grüße, ελληνικά, 日本語, 😀', 'méd', 20, '2025-03-01 09:30:00'),"
        "(CAST(X'6964FF' AS TEXT), 'L1', CAST(X'C3' AS TEXT), CAST(X'E282' AS TEXT) || 'x', "
        "CAST(X'EDA080' AS TEXT), 30, '2025-03-01 09:30:00')");
    // A card of the other lecture and one not yet due.
    card("other", "L2", ", next_review_at", ", 40");
    // This card must be absent from the due answers and present in the listing of L1, which does
    // not look at the review time.
    card("future", "L1", ", next_review_at", ", " + std::to_string(now + kDay));

    // The expected text: every row of the same statement read into the record and written.
    auto expected = [&](const std::string& where, const std::string& order, auto&& bind) {
        // Declared before the statement, so the statement is destroyed first and the connection is
        // still held while the rows are read.
        auto conn = pool().acquire();
        EXPECT_TRUE(conn.ok());
        auto st = (*conn)->prepare(
            "SELECT id, lecture_id, question, answer, difficulty, ease_factor, interval_days, next_review_at, "
            "created_at, last_reviewed_at FROM flashcards WHERE " +
            where + " ORDER BY " + order);
        // The caller fills in the placeholders, since the number and types of the parameters
        // change with the condition.
        bind(st);
        std::string out;
        json::Writer w(out);
        w.begin_array();
        // A row that cannot be read returns its error from the lambda and fails this check, so a
        // partly read result does not pass unnoticed as the expected text.
        EXPECT_TRUE(st.each_row([&](const db::Statement& row) -> AppResult<void> {
                          LUMORA_TRY(auto card, flashcards::read_flashcard(row));
                          json::write(w, card);
                          return {};
                      }).ok());
        w.end_array();
        return out;
    };
    // The clock here was read earlier than the one the command will use. That does no harm, as the
    // only card still to come due is a day away and both readings select the same rows.
    const std::string due = expected("next_review_at IS NULL OR next_review_at <= ?", "next_review_at ASC NULLS FIRST",
                                     [&](db::Statement& st) { st.bind(1, now); });
    // Ten of the eleven cards, "future" being the one left out. The count guards against two empty
    // answers agreeing with each other.
    EXPECT_EQ(Value::parse(due).size(), 10u);
    // The fixture reaches the writer's special cases: escapes, replaced bytes, an ease with no JSON form.
    for (const char* piece :
         {R"(say \"hi\" \\ \t\n\u0001\u001f)", "\xEF\xBF\xBD", R"("easeFactor":null)", R"("easeFactor":0.0)",
          R"("easeFactor":1.5e-7)", R"("lectureId":"")", ".000000001", ".123456789"})
        EXPECT_NE(due.find(piece), std::string::npos) << piece << " in " << due;
    EXPECT_EQ(ok("flashcards_due"), due);
    // The lecture filter drops the card of L2 and the one with a NULL lecture. The brackets around
    // the OR matter: without them AND would bind first, and overdue cards of other lectures would
    // get in.
    EXPECT_EQ(ok("flashcards_due", R"({"lectureId":"L1"})"),
              expected("lecture_id = ? AND (next_review_at IS NULL OR next_review_at <= ?)",
                       "next_review_at ASC NULLS FIRST", [&](db::Statement& st) { st.bind(1, "L1").bind(2, now); }));
    EXPECT_EQ(ok("flashcards_list", R"({"lectureId":"L1"})"),
              expected("lecture_id = ?", "created_at ASC", [&](db::Statement& st) { st.bind(1, "L1"); }));
}

TEST_F(FlashcardsTest, EditAndDelete) {
    // The schedule values differ from the defaults (2.5, 1 and NULL), so an edit that reset them
    // would be noticed.
    card("c", "L1", ", ease_factor, interval_days, next_review_at, last_reviewed_at",
         ", 1.9, 16, 123, '2025-03-01T12:00:00+00:00'");
    const Value edited = ok_value("flashcards_update", R"({"id":"c","question":"New Q","answer":"New A"})");
    EXPECT_EQ(edited.at("question"), "New Q");
    EXPECT_EQ(edited.at("answer"), "New A");
    // An edit replaces the question and answer only. Ease, interval and both review times stay as
    // they were.
    EXPECT_EQ(edited.at("easeFactor"), 1.9);
    EXPECT_EQ(edited.at("intervalDays"), 16);
    EXPECT_EQ(edited.at("nextReviewAt"), 123);
    EXPECT_EQ(edited.at("lastReviewedAt"), "2025-03-01 12:00:00");

    EXPECT_EQ(ok("flashcards_delete", R"({"id":"c"})"), "null");
    // Deleting an id that is already gone succeeds with the same answer, so a repeated request is
    // harmless.
    EXPECT_EQ(ok("flashcards_delete", R"({"id":"c"})"), "null");
    EXPECT_EQ(count("SELECT COUNT(*) FROM flashcards"), 0);
}

TEST_F(FlashcardsTest, Failures) {
    card("c", "L1");
    // Each entry holds a command, its arguments and the full error text. The prefixes differ by
    // where the request stops: "invalid args" while the arguments are read, "Database error" from
    // a query, "Internal error" from the command's own check.
    test::expect_errors(
        *this,
        {
            {"flashcards_create", R"({"lectureId":"nobody","question":"q","answer":"a","difficulty":"easy"})",
             "Database error: error returned from database: (code: 787) FOREIGN KEY constraint failed"},
            {"flashcards_create", R"({"lectureId":"L1","question":"q","answer":"a"})",
             "invalid args `difficulty` for command `flashcards_create`: command flashcards_create missing required "
             "key "
             "difficulty"},
            {"flashcards_update", R"({"id":"missing","question":"q","answer":"a"})",
             "Internal error: Flashcard not found"},
            {"flashcards_review", R"({"id":"missing","rating":3})", kNoRows},
            {"flashcards_list", "{}",
             "invalid args `lectureId` for command `flashcards_list`: command flashcards_list missing required key "
             "lectureId"},
            {"flashcards_due", R"({"lectureId":7})",
             "invalid args `lectureId` for command `flashcards_due`: invalid type: integer `7`, expected a string"},
        });
    // Still the one card from the start: neither refused create left a row behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM flashcards"), 1);
}

TEST_F(FlashcardsTest, ReReadFailuresAfterTheWrite) {
    // Inserted before the triggers exist, as vanish_insert would otherwise delete it at once.
    card("c", "L1");
    // The triggers remove a row as soon as it is written. The write itself succeeds, and the
    // command finds nothing when it reads the card back for its answer.
    sql("CREATE TRIGGER vanish_insert AFTER INSERT ON flashcards BEGIN DELETE FROM flashcards WHERE id = NEW.id; END;"
        "CREATE TRIGGER vanish_update AFTER UPDATE ON flashcards BEGIN DELETE FROM flashcards WHERE id = NEW.id; END;");
    EXPECT_EQ(fails("flashcards_create", R"({"lectureId":"L1","question":"q","answer":"a","difficulty":"easy"})"),
              "Internal error: Failed to retrieve created flashcard");
    EXPECT_EQ(fails("flashcards_review", R"({"id":"c","rating":4})"),
              "Internal error: Flashcard not found after update");
    card("d", "L1");
    EXPECT_EQ(fails("flashcards_update", R"({"id":"d","question":"q","answer":"a"})"),
              "Internal error: Flashcard not found");
}

// --- review --------------------------------------------------------------------------------------

struct Stored {
    // An empty optional stands for a NULL column, which the rule treats as an ease of 2.5.
    std::optional<double> ease;
    // Empty means NULL here too, and counts as an interval of 1.
    std::optional<std::int64_t> interval;
};

// The rule as written, evaluated in its own order.
std::pair<double, std::int64_t> expected_schedule(Stored s, int rating) {
    const double ef = s.ease.value_or(2.5);
    const std::int64_t i = s.interval.value_or(1);
    // A failed card starts again at one day and loses 0.2 of its ease, but not below 1.3: 2.5
    // becomes 2.3, while 1.4 would become 1.2 and is held at 1.3.
    if (rating < 3) {
        double e = ef + (-0.2);
        return {e < 1.3 ? 1.3 : e, 1};
    }
    // d is the distance from a rating of 5. Rating 3 gives d = 2 and t = (0.04 + 0.08) * 2 = 0.24,
    // so the ease changes by 0.1 - 0.24 = -0.14. Rating 4 leaves it as it is and 5 adds 0.1. Above
    // 5, d turns negative: 6 adds 0.16, but 20 gives t = 3.3 and drives the ease down to the
    // floor.
    const double d = 5.0 - rating;
    const double t = (0.02 * d + 0.08) * d;
    double e = (0.1 - t) + ef;
    if (e < 1.3) e = 1.3;
    // The interval grows by the ease from before this review, not the new one. An interval of 1
    // jumps to 6 whatever the ease. Halves round away from zero, so 5 days at 2.5 give 12.5 and
    // then 13, and an interval of 0 stays 0.
    return {e, i == 1 ? 6 : static_cast<std::int64_t>(std::round(ef * static_cast<double>(i)))};
}

// The ease goes into the SQL in its JSON form because the test compares doubles exactly.
// std::to_string would keep only six decimals.
std::string sql_value(std::optional<double> v) { return v ? json::to_compact(Value(*v)) : "NULL"; }
std::string sql_value(std::optional<std::int64_t> v) { return v ? std::to_string(*v) : "NULL"; }

TEST_F(FlashcardsTest, ReviewFollowsTheRule) {
    struct Case {
        Stored stored;
        int rating;
    };
    // Ratings 2 and 3 lie on either side of the pass mark, and those from 6 to 255 show that
    // values above 5 are accepted and follow the same formula. The remaining rows cover the ease
    // floor, rounding, an interval of 0 and NULL in either column or both.
    const Case cases[] = {
        {{2.5, 1}, 0},          {{2.5, 1}, 1},
        {{2.5, 1}, 2},          {{2.5, 1}, 3},
        {{2.5, 1}, 4},          {{2.5, 1}, 5},
        {{2.5, 1}, 6},          {{2.5, 1}, 10},
        {{2.5, 1}, 11},         {{2.5, 1}, 20},
        {{2.5, 1}, 255},        {{2.6, 6}, 5},
        {{2.5, 5}, 5},          {{1.4, 9}, 0},
        {{1.3, 9}, 2},          {{1.3, 9}, 3},
        {{2.36, 6}, 3},         {{std::nullopt, std::nullopt}, 5},
        {{std::nullopt, 6}, 4}, {{1.7, std::nullopt}, 2},
        {{2.5, 0}, 5},          {{2.7, 16}, 5},
        {{2.1, 3}, 4},
    };
    for (const auto& c : cases) {
        sql("DELETE FROM flashcards");
        sql("INSERT INTO flashcards (id, lecture_id, question, answer, ease_factor, interval_days) VALUES ('r', "
            "'L1', 'q', 'a', " +
            sql_value(c.stored.ease) + ", " + sql_value(c.stored.interval) + ")");
        const auto [ease, interval] = expected_schedule(c.stored, c.rating);
        // The command reads its own clock, so the review time cannot be known exactly. Readings
        // before and after the call give the range it must fall in.
        const std::int64_t before = timeutil::now_epoch_ms();
        const Value r = ok_value("flashcards_review", R"({"id":"r","rating":)" + std::to_string(c.rating) + "}");
        const std::int64_t after = timeutil::now_epoch_ms();
        const std::string label =
            sql_value(c.stored.ease) + "/" + sql_value(c.stored.interval) + " rated " + std::to_string(c.rating);
        // Exact equality, with no tolerance: the command has to do its arithmetic in the same
        // order as expected_schedule, since regrouping the sums could change the last bit.
        EXPECT_EQ(r.at("easeFactor").get<double>(), ease) << label;
        EXPECT_EQ(r.at("intervalDays").get<std::int64_t>(), interval) << label;
        const auto next = r.at("nextReviewAt").get<std::int64_t>();
        EXPECT_GE(next, interval * kDay + before) << label;
        EXPECT_LE(next, interval * kDay + after) << label;
    }
}

TEST_F(FlashcardsTest, ReviewOfANewCardByRating) {
    // The rule's own table for a new card, and four passes in a row.
    const std::pair<int, double> expected[] = {{0, 2.3},  {3, 2.36}, {4, 2.5}, {5, 2.6},
                                               {6, 2.66}, {10, 2.5}, {20, 1.3}};
    for (const auto& [rating, ease] : expected) {
        sql("DELETE FROM flashcards");
        // With no extra columns the card has the default ease of 2.5 and an interval of 1.
        card("n", "L1");
        const Value r = ok_value("flashcards_review", R"({"id":"n","rating":)" + std::to_string(rating) + "}");
        // The table holds rounded decimals such as 2.36, which the sums may miss by a last bit,
        // hence the small tolerance.
        EXPECT_NEAR(r.at("easeFactor").get<double>(), ease, 1e-12) << rating;
    }
    sql("DELETE FROM flashcards");
    card("n", "L1");
    std::vector<std::int64_t> intervals;
    for (int i = 0; i < 4; ++i)
        intervals.push_back(ok_value("flashcards_review", R"({"id":"n","rating":5})").at("intervalDays"));
    // Each step uses the ease left by the one before: 1 goes to the fixed 6, then 6 * 2.6 = 15.6
    // gives 16, 16 * 2.7 = 43.2 gives 43, and 43 * 2.8 = 120.4 gives 120.
    EXPECT_EQ(intervals, (std::vector<std::int64_t>{6, 16, 43, 120}));
}

TEST_F(FlashcardsTest, ReviewWritesTheTimesAndNothingElse) {
    card("c", "L1");
    const auto before = std::chrono::system_clock::now();
    const Value r = ok_value("flashcards_review", R"({"id":"c","rating":4})");
    const auto after = std::chrono::system_clock::now();
    // Read by SQL, because the command's answer shows the time re-rendered and would hide the
    // stored form.
    const auto stored = rows("SELECT last_reviewed_at FROM flashcards");
    ASSERT_EQ(stored.size(), 1u);
    // RFC 3339 UTC text with "+00:00", between the two readings.
    EXPECT_TRUE(stored[0].ends_with("+00:00")) << stored[0];
    // The lower bound is cut to whole seconds. If the stored time of that same second has a
    // fraction, it still compares as later, because "." sorts after "+".
    EXPECT_GE(stored[0], timeutil::rfc3339_utc(std::chrono::time_point_cast<std::chrono::seconds>(before)));
    // Only the first 19 characters are compared, down to the second, so that fractions and offsets
    // play no part in the text order.
    EXPECT_LE(stored[0].substr(0, 19), timeutil::rfc3339_utc(after).substr(0, 19));
    // The record shows it in the rendered form.
    const std::string shown = r.at("lastReviewedAt").get<std::string>();
    // The shown time is the stored one with a space in place of the "T" at index 10.
    EXPECT_EQ(shown.substr(0, 19), stored[0].substr(0, 10) + " " + stored[0].substr(11, 8));
    // A review changes the card row alone and leaves no trace in these two tables.
    EXPECT_EQ(count("SELECT COUNT(*) FROM learning_events"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM spaced_repetition_schedule"), 0);
}

TEST_F(FlashcardsTest, ReviewSaturatesInsteadOfOverflowing) {
    // The product is about 4.6e318, beyond the range of a double, so it becomes infinity before it
    // is turned into an integer. The interval must then stop at the 64-bit maximum, and so must
    // the review time computed from it.
    card("big", "L1", ", ease_factor, interval_days", ", 1e300, 4611686018427387904");
    const Value r = ok_value("flashcards_review", R"({"id":"big","rating":5})");
    EXPECT_EQ(r.at("intervalDays"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(r.at("nextReviewAt"), std::numeric_limits<std::int64_t>::max());
    // A large interval whose product with the day fits no longer does once the clock is added.
    sql("UPDATE flashcards SET ease_factor = 1.0, interval_days = " +
        std::to_string(std::numeric_limits<std::int64_t>::max() / kDay));
    EXPECT_EQ(ok_value("flashcards_review", R"({"id":"big","rating":4})").at("nextReviewAt"),
              std::numeric_limits<std::int64_t>::max());
}

TEST_F(FlashcardsTest, RatingIsAnUnsignedByte) {
    card("c", "L1");
    // The accepted range is 0 to 255, so -1 and 256 are the nearest values outside it. These fail
    // as an invalid value, whereas 3.0 and "3" fail as an invalid type: a whole number written
    // with a fraction is not converted.
    test::expect_errors(
        *this,
        {
            {"flashcards_review", R"({"id":"c","rating":-1})",
             "invalid args `rating` for command `flashcards_review`: invalid value: integer `-1`, expected u8"},
            {"flashcards_review", R"({"id":"c","rating":256})",
             "invalid args `rating` for command `flashcards_review`: invalid value: integer `256`, expected u8"},
            {"flashcards_review", R"({"id":"c","rating":3.0})",
             "invalid args `rating` for command `flashcards_review`: invalid type: floating point `3.0`, expected u8"},
            {"flashcards_review", R"({"id":"c","rating":"3"})",
             "invalid args `rating` for command `flashcards_review`: invalid type: string \"3\", expected u8"},
            {"flashcards_review", R"({"id":"c"})",
             "invalid args `rating` for command `flashcards_review`: command flashcards_review missing required key "
             "rating"},
        });
    // The arguments are checked before the card is touched, so none of the refused ratings left a
    // review time.
    EXPECT_EQ(count("SELECT COUNT(*) FROM flashcards WHERE last_reviewed_at IS NOT NULL"), 0);
}

}  // namespace
}  // namespace lumora
