// The review schedule through the dispatcher: review_spaced_repetition_item and
// get_spaced_repetition_queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/time.hpp"
#include "json/codec.hpp"
#include "services/learning/schedule.hpp"
#include "support/database_commands.hpp"
#include "support/library_fixture.hpp"
#include "support/schedule_fixture.hpp"
#include "types/records/study.hpp"

namespace lumora::test {
namespace {

// 24 × 60 × 60 × 1000 milliseconds. Days here are fixed spans added to a time, not calendar days.
constexpr std::int64_t kDayMs = 86'400'000;

// One stored row, its fields in the order of the columns selected in schedule_of, since they are
// filled by position. The counts are 64 bits wide, so a value the command failed to hold within 32
// bits would show up instead of being cut on reading.
struct ScheduleRow {
    std::string id;
    std::optional<std::string> lecture_id;
    std::int64_t next_review_at = 0;
    std::int64_t interval_days = 0;
    double ease_factor = 0;
    std::int64_t repetition_count = 0;
    std::int64_t last_reviewed_at = 0;
};

// Drives the review schedule through its two commands and checks it at both ends. A review goes in
// through the dispatcher, and schedule_of then reads the table directly, which shows the exact
// interval, ease and times. For the queue it is the other way round: rows with chosen due times
// are written by SQL or a seeder, and queue reads them back as the page would get them. The two
// lectures made in SetUp are there for items to refer to.
class LearningScheduleTest : public DbCommandTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, because the insert below already uses the database.
        DbCommandTest::SetUp();
        sql("INSERT INTO lectures (id, title, duration_ms) VALUES ('lec-a', 'Signals and Systems', 0), "
            "('lec-b', 'Optics', 0)");
    }

    // The schedule rows of one item, read with their stored types.
    std::vector<ScheduleRow> schedule_of(const std::string& type, const std::string& item) {
        // Returns every matching row instead of the first, so that the tests can assert there is
        // exactly one; a second row for the same item would otherwise stay unseen.
        auto conn = pool().acquire();
        EXPECT_TRUE(conn.ok());
        if (!conn.ok()) return {};
        auto st = (*conn)->prepare(
            "SELECT id, lecture_id, next_review_at, interval_days, ease_factor, repetition_count, last_reviewed_at "
            "FROM spaced_repetition_schedule WHERE item_type = ? AND item_id = ?");
        // Parameters are numbered from 1 in SQLite: the type, then the item id.
        st.bind(1, type).bind(2, item);
        auto rows = st.rows<std::string, std::optional<std::string>, std::int64_t, std::int64_t, double, std::int64_t,
                            std::int64_t>();
        EXPECT_TRUE(rows.ok());
        std::vector<ScheduleRow> out;
        if (rows.ok())
            for (auto& r : *rows) out.push_back(std::make_from_tuple<ScheduleRow>(std::move(r)));
        return out;
    }

    void review(const std::string& type, const std::string& item, int rating, const char* lecture = nullptr) {
        std::string args = R"({"itemType":)" + json::quote(type) + R"(,"itemId":)" + json::quote(item) +
                           R"(,"rating":)" + std::to_string(rating);
        // Without a lecture the key is left out altogether rather than sent as null. The closing
        // brace is added in the call below, after this optional part.
        if (lecture) args += R"(,"lectureId":)" + json::quote(lecture);
        EXPECT_EQ(ok("review_spaced_repetition_item", args + "}"), "null");
    }

    records::SpacedRepetitionQueue queue() {
        const auto a = invoke("get_spaced_repetition_queue");
        EXPECT_TRUE(a.ok) << a.json;
        auto decoded = json::decode_text<records::SpacedRepetitionQueue>(a.json);
        EXPECT_TRUE(decoded.ok()) << (decoded.ok() ? "" : decoded.error()) << "\n" << a.json;
        // Returning here keeps the failed result from being dereferenced in the comparison that
        // follows.
        if (!decoded.ok()) return {};
        // The answer is written by hand in one pass; it must be exactly the record's own form.
        EXPECT_EQ(json::to_json(*decoded), a.json);
        return std::move(*decoded);
    }
};

// The ease rule as written down, evaluated left to right and floored at 1.3.
double written_ease(double ease, int rating) {
    // A rating above 5 counts as 5, so the distance from 5 used below is never negative.
    const int q = rating < 5 ? rating : 5;
    // A 5 adds 0.1, a 4 leaves the ease as it was apart from rounding, a 3 takes 0.14 off and a 1
    // takes 0.54 off. The tests compare the result exactly, so regrouping the terms could change
    // the last bits and fail them.
    const double next = ease + 0.1 - (0.08 + 0.02 * (5 - q)) * (5 - q);
    return next < 1.3 ? 1.3 : next;
}

TEST_F(LearningScheduleTest, ReviewsOfANewItemFollowTheRule) {
    // The first pass gives 1 day, the second 6, and later ones the last interval times the new
    // ease, rounded. The 3 lowers the ease from 2.6 to 2.46, and 6 × 2.46 = 14.76 gives 15; the
    // old ease would give 16. The 1 sends the item back to 1 day and no repetitions, but its ease
    // of 1.92 stays: 6 × 1.92 = 11.52 gives 12.
    const struct {
        int rating;
        std::int64_t interval;
        std::int64_t repetitions;
    } steps[] = {{4, 1, 1}, {5, 6, 2}, {3, 15, 3}, {1, 1, 0}, {4, 1, 1}, {4, 6, 2}, {4, 12, 3}, {5, 24, 4}, {5, 51, 5}};
    // The ease of an item that has never been reviewed. It is carried from step to step here just
    // as the command carries it in the row.
    double ease = 2.5;
    std::string id;
    for (const auto& s : steps) {
        SCOPED_TRACE("rating " + std::to_string(s.rating));
        const std::int64_t before = timeutil::now_epoch_ms();
        review("concept", "fourier", s.rating, "lec-a");
        const std::int64_t after = timeutil::now_epoch_ms();
        ease = written_ease(ease, s.rating);
        const auto rows = schedule_of("concept", "fourier");
        ASSERT_EQ(rows.size(), 1u);
        const auto& r = rows[0];
        // The first review creates the row and its id is remembered; each later review must update
        // that row and not replace it with a new one.
        if (id.empty()) id = r.id;
        EXPECT_EQ(r.id, id);
        EXPECT_EQ(r.id.size(), 36u);
        EXPECT_EQ(r.lecture_id, "lec-a");
        EXPECT_EQ(r.ease_factor, ease);
        EXPECT_EQ(r.interval_days, s.interval);
        EXPECT_EQ(r.repetition_count, s.repetitions);
        EXPECT_GE(r.last_reviewed_at, before);
        EXPECT_LE(r.last_reviewed_at, after);
        // Measured from the stored review time and not from the test's clock, so it can be an
        // exact comparison although the time of the review is unknown.
        EXPECT_EQ(r.next_review_at, r.last_reviewed_at + s.interval * kDayMs);
    }
}

TEST_F(LearningScheduleTest, ReviewOfAStoredItemKeepsItsRowAndLecture) {
    // The first row has an interval already beyond 32 bits, the second an ease on the floor and no
    // lecture. The commands cannot easily bring about either state, so both are written directly.
    sql("INSERT INTO spaced_repetition_schedule VALUES "
        "('row-1', 'flashcard', 'card-1', 'lec-a', 0, 3000000000, 2.5, 5, 0), "
        "('row-2', 'flashcard', 'card-2', NULL, 0, 10, 1.3, 7, 0)");
    review("flashcard", "card-1", 7, "lec-b");  // the rating counts as 5; the later lecture is ignored
    review("flashcard", "card-2", 3, "lec-b");
    review("flashcard", "card-3", 4, "lec-b");

    auto one = schedule_of("flashcard", "card-1");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].id, "row-1");
    EXPECT_EQ(one[0].lecture_id, "lec-a");
    // A rating of 7 must give the same ease as a 5, which is 2.6.
    EXPECT_EQ(one[0].ease_factor, written_ease(2.5, 5));
    // 3,000,000,000 × 2.6 is far above the limit of 2,147,483,647. The next review is worked out
    // from the held value, and that many days in milliseconds still fits in 64 bits.
    EXPECT_EQ(one[0].interval_days, std::numeric_limits<std::int32_t>::max());  // held within 32 bits
    EXPECT_EQ(one[0].repetition_count, 6);
    EXPECT_EQ(one[0].next_review_at,
              one[0].last_reviewed_at + std::int64_t{std::numeric_limits<std::int32_t>::max()} * kDayMs);

    auto two = schedule_of("flashcard", "card-2");
    ASSERT_EQ(two.size(), 1u);
    // The stored NULL stays although the review named lec-b. A lecture is taken over when the row
    // is created, as with card-3.
    EXPECT_EQ(two[0].lecture_id, std::nullopt);
    // A 3 would bring the ease down to 1.16, so the floor of 1.3 applies.
    EXPECT_EQ(two[0].ease_factor, 1.3);
    EXPECT_EQ(two[0].interval_days, 13);  // round(10 × 1.3)
    EXPECT_EQ(two[0].repetition_count, 8);

    auto three = schedule_of("flashcard", "card-3");
    ASSERT_EQ(three.size(), 1u);
    EXPECT_EQ(three[0].lecture_id, "lec-b");
}

TEST_F(LearningScheduleTest, RejectedReviewsWriteNothing) {
    // The arguments are well formed here, so it is the database that refuses the row. The three
    // cases below are refused while the arguments are read.
    EXPECT_EQ(fails("review_spaced_repetition_item",
                    R"({"itemType":"concept","itemId":"x","lectureId":"no-such-lecture","rating":4})"),
              "Database error: error returned from database: (code: 787) FOREIGN KEY constraint failed");
    // 255 is the largest value of the type, so 256 is the first one too large. The next case shows
    // that 3.0 is refused for being a floating point number, though its value is whole.
    EXPECT_EQ(fails("review_spaced_repetition_item", R"({"itemType":"concept","itemId":"x","rating":256})"),
              "invalid args `rating` for command `review_spaced_repetition_item`: invalid value: integer `256`, "
              "expected u8");
    EXPECT_EQ(fails("review_spaced_repetition_item", R"({"itemType":"concept","itemId":"x","rating":3.0})"),
              "invalid args `rating` for command `review_spaced_repetition_item`: invalid type: floating point `3.0`, "
              "expected u8");
    EXPECT_EQ(fails("review_spaced_repetition_item", R"({"itemType":"concept","itemId":"x"})"),
              "invalid args `rating` for command `review_spaced_repetition_item`: command "
              "review_spaced_repetition_item missing required key rating");
    EXPECT_EQ(count("SELECT COUNT(*) FROM spaced_repetition_schedule"), 0);
}

TEST_F(LearningScheduleTest, OverlappingFirstReviewsLeaveOneRow) {
    std::vector<std::thread> threads;
    // Each thread writes its own element, which is allowed for a vector of int. A vector of bool
    // packs several flags into one word, and the same writes would be a data race.
    std::vector<int> answered(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const auto a = invoke("review_spaced_repetition_item",
                                  R"({"itemType":"quiz","itemId":"q-1","lectureId":"lec-a","rating":4})");
            answered[t] = a.ok && a.json == "null";
        });
    }
    // The joins come before both the flags and the table are read.
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(answered.begin(), answered.end(), 1), 8);
    const auto rows = schedule_of("quiz", "q-1");
    ASSERT_EQ(rows.size(), 1u);
    // Eight passes in a row: 1, 6, then the rule's growth; the count says every one was applied.
    EXPECT_EQ(rows[0].repetition_count, 8);
}

TEST_F(LearningScheduleTest, QueueBucketsTitlesAndOrder) {
    EXPECT_EQ(invoke("get_spaced_repetition_queue").json,
              R"({"dueToday":[],"dueTomorrow":[],"dueThisWeek":[],"upcoming":[]})");

    // Margins of an hour keep every row in its bucket whatever the command's own clock reads.
    const std::int64_t now = timeutil::now_epoch_ms();
    const std::int64_t hour = 3'600'000;
    // Marks the lecture as deleted without removing its row, so its title can still be looked up
    // for the item that belongs to it.
    sql("UPDATE lectures SET deleted_at = 1 WHERE id = 'lec-b'");
    // The rows go in out of time order, so the order inside a bucket must come from the command.
    // The interval of s-late is 2 to the power of 40, whose low 32 bits are all zero: plain
    // cutting would yield 0 instead of the limit.
    sql("INSERT INTO spaced_repetition_schedule VALUES "
        "('s-week', 'concept', 'c\u00E9l\u00E8bre-theorem', NULL, " +
        std::to_string(now + 3 * kDayMs) +
        ", 6, 2.5, 2, 0), "
        "('s-late', 'quiz', 'q', 'lec-a', " +
        std::to_string(now + 20 * kDayMs) +
        ", 1099511627776, 2.0, -1099511627776, 0), "
        "('s-old', 'flashcard', '7f3c9a12-0b4e-4c1d-9a7f-2e6b8d0c1a55', NULL, " +
        std::to_string(now - 40 * kDayMs) +
        ", 1, 1.3, 0, 0), "
        "('s-due', 'lecture', 'lec-b', 'lec-b', " +
        std::to_string(now - hour) +
        ", 1, 2.5, 1, 0), "
        "('s-soon', 'concept', 'ab', NULL, " +
        std::to_string(now + hour) + ", 1, 2.5, 1, 0)");

    const auto q = queue();
    ASSERT_EQ(q.dueToday.size(), 2u);
    ASSERT_EQ(q.dueTomorrow.size(), 1u);
    ASSERT_EQ(q.dueThisWeek.size(), 1u);
    ASSERT_EQ(q.upcoming.size(), 1u);

    EXPECT_EQ(q.dueToday[0].id, "s-old");  // oldest first
    // An item without a lecture is titled by its type and the first six characters of its id. A
    // shorter id, like "ab" below, is used whole.
    EXPECT_EQ(q.dueToday[0].title, "flashcard #7f3c9a");
    EXPECT_TRUE(q.dueToday[0].isDue);
    EXPECT_EQ(q.dueToday[1].id, "s-due");
    EXPECT_EQ(q.dueToday[1].title, "Optics");  // a deleted lecture still names its items
    EXPECT_EQ(q.dueToday[1].lectureId, "lec-b");

    // Due in an hour, this item is not yet counted under today; the two items there are both past
    // their time.
    EXPECT_EQ(q.dueTomorrow[0].title, "concept #ab");
    EXPECT_FALSE(q.dueTomorrow[0].isDue);
    // Both accented letters take two bytes in UTF-8, so a cut after six bytes would end at the
    // second of them, two letters too early.
    EXPECT_EQ(q.dueThisWeek[0].title, "concept #c\u00E9l\u00E8br");  // six code points
    EXPECT_EQ(q.dueThisWeek[0].intervalDays, 6);
    EXPECT_EQ(q.dueThisWeek[0].repetitionCount, 2);

    const auto& late = q.upcoming[0];
    EXPECT_EQ(late.title, "Signals and Systems");
    EXPECT_EQ(late.nextReviewAt, now + 20 * kDayMs);
    EXPECT_EQ(late.easeFactor, 2.0);
    // A hand-edited row is held within the record's 32 bits instead of wrapping.
    EXPECT_EQ(late.intervalDays, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(late.repetitionCount, std::numeric_limits<std::int32_t>::min());
}

TEST_F(LearningScheduleTest, SeededScheduleFillsEveryBucket) {
    const std::int64_t now = timeutil::now_epoch_ms();
    // The library comes first because the schedule rows are given its lecture ids.
    auto lib = seed_library(pool(), {.lectures = 10, .folders = 0, .tags = 0});
    ASSERT_TRUE(lib.ok());
    ASSERT_TRUE(seed_schedule(pool(), {.rows = 600, .now = now, .lecture_ids = lib->lecture_ids}).ok());
    const auto q = queue();
    // The sizes add up to the number of seeded rows, so no row is dropped and none is put in two
    // buckets in place of another.
    EXPECT_EQ(q.dueToday.size() + q.dueTomorrow.size() + q.dueThisWeek.size() + q.upcoming.size(), 600u);
    EXPECT_GT(q.dueTomorrow.size(), 0u);
    EXPECT_GT(q.dueThisWeek.size(), 0u);
    EXPECT_GT(q.upcoming.size(), 0u);
    for (const auto* bucket : {&q.dueToday, &q.dueTomorrow, &q.dueThisWeek, &q.upcoming}) {
        // Starts at the second element to compare each with the one before; equal times are
        // allowed, and a bucket with fewer than two items passes.
        for (std::size_t i = 1; i < bucket->size(); ++i)
            EXPECT_LE((*bucket)[i - 1].nextReviewAt, (*bucket)[i].nextReviewAt);
    }
    EXPECT_EQ(q.dueToday[0].title, "Lecture 0: Fourier series");  // row 0 belongs to the first lecture
    EXPECT_EQ(q.dueToday[1].title, "concept #item-0");
}

TEST_F(LearningScheduleTest, FailingQueueAnswersEmptyListsAndLogsOnce) {
    sql("INSERT INTO spaced_repetition_schedule VALUES ('s', 'quiz', 'q', NULL, 0, 1, 2.5, 0, 0)");
    sql("ALTER TABLE spaced_repetition_schedule RENAME TO schedule_elsewhere");
    testing::internal::CaptureStderr();
    const auto a = invoke("get_spaced_repetition_queue");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json, R"({"dueToday":[],"dueTomorrow":[],"dueThisWeek":[],"upcoming":[]})");
    // The comparison takes in the whole of standard error, so a second line for the same failure
    // would break it.
    EXPECT_EQ(log,
              "[SpacedRepetition] Failed to read the review queue: Database error: error returned from database: "
              "(code: 1) no such table: spaced_repetition_schedule\n");
}

TEST_F(LearningScheduleTest, CommandsNeedTheDatabase) {
    // A harness of its own, without the database that the fixture sets up. The command answers
    // with an error here, unlike the failing query above, which gives empty lists.
    CommandHarness bare;
    EXPECT_EQ(bare.invoke("get_spaced_repetition_queue").error_text(),
              "state not managed for field `state` on command `get_spaced_repetition_queue`. You must call "
              "`.manage()` before using this command");
}

}  // namespace
}  // namespace lumora::test
