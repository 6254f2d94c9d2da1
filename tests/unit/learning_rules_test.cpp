// The learning-progress rules with exact times: review intervals and ease factors, the queue
// buckets at their bounds, fallback titles, topic keys, the walk over study days, hours and
// the weak/strong test.
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "services/learning/rules.hpp"

namespace lumora::learning {
namespace {

constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
// Noon puts twelve hours on each side inside the same UTC date, so the day-based tests below can
// place "today" and "yesterday" without touching a midnight.
constexpr std::int64_t kNow = 1'710'072'000'000;  // 2024-03-10T12:00:00Z

// The ease rule as written down: q = min(rating, 5), then ease + 0.1 - (0.08 + 0.02 × (5 - q))
// × (5 - q), evaluated left to right, floored at 1.3.
double written_ease(double ease, int rating) {
    // Ratings above 5 have to be capped first. With 7 left as it is, 5 - q would be -2 and the
    // last term would add 0.08 to the ease on top of the 0.1.
    const int q = rating < 5 ? rating : 5;
    // Rating 3 at ease 2.5 gives 5 - q = 2, so 0.12 × 2 = 0.24 and 2.6 - 0.24 = 2.36. Keep the
    // grouping and order of operations: the tests compare doubles exactly, and a rearranged but
    // mathematically equal formula may differ in the last bit.
    const double next = ease + 0.1 - (0.08 + 0.02 * (5 - q)) * (5 - q);
    // A NaN fails this comparison and would come back unchanged, so the NaN expectation below is
    // written as a literal 1.3 and not taken from this helper.
    return next < 1.3 ? 1.3 : next;
}

// One review and the state expected right after it. The ease is not listed because the test
// recomputes it step by step.
struct Step {
    int rating;
    std::int32_t interval;
    std::int32_t repetitions;
};

// An empty start stands for an item that has never been reviewed; otherwise the first step
// continues from the stored state.
struct Sequence {
    const char* name;
    std::optional<ScheduleState> start;
    std::vector<Step> steps;
};

TEST(LearningRulesTest, ReviewSequences) {
    // The first pass gives 1 day, the second 6, and later ones multiply the old interval by the
    // ease already updated for this review, then round. In the worked example the ease goes 2.5,
    // 2.6, 2.46, so the third interval is 6 × 2.46 = 14.76, hence 15. The 1 then resets the count
    // and interval but keeps the lowered ease of 1.92, which is why the next third pass yields
    // only 6 × 1.92 = 11.52, hence 12.
    const Sequence sequences[] = {
        {"worked example from a new item",
         std::nullopt,
         {{4, 1, 1}, {5, 6, 2}, {3, 15, 3}, {1, 1, 0}, {4, 1, 1}, {4, 6, 2}, {4, 12, 3}, {5, 24, 4}, {5, 51, 5}}},
        {"five perfect reviews", std::nullopt, {{5, 1, 1}, {5, 6, 2}, {5, 17, 3}, {5, 49, 4}, {5, 147, 5}}},
        {"failures lower the ease down to its floor", std::nullopt, {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}}},
        {"a failed first review, then the first and second passes", std::nullopt, {{2, 1, 0}, {3, 1, 1}, {3, 6, 2}}},
        {"ratings above 5 pass and count as 5 in the ease", std::nullopt, {{7, 1, 1}, {255, 6, 2}, {6, 17, 3}}},
        {"stored state: n >= 3 multiplies the old interval", ScheduleState{10, 2.5, 5}, {{4, 25, 6}, {2, 1, 0}}},
        {"stored state: count 0 means the next pass is the first", ScheduleState{30, 1.3, 0}, {{5, 1, 1}}},
        {"stored state: count 1 means the next pass is the second", ScheduleState{30, 1.3, 1}, {{3, 6, 2}}},
        {"stored state: at the floor a 3 stays at 1.3", ScheduleState{7, 1.3, 4}, {{3, 9, 5}}},
    };
    for (const auto& seq : sequences) {
        SCOPED_TRACE(seq.name);
        std::optional<ScheduleState> state = seq.start;
        // A new item starts at ease 2.5. From here on the expected ease runs in parallel with the
        // reviewed state, so an error in one step also shows in the steps after it.
        double ease = state ? state->ease_factor : 2.5;
        for (std::size_t i = 0; i < seq.steps.size(); ++i) {
            const Step& step = seq.steps[i];
            SCOPED_TRACE("review " + std::to_string(i + 1) + ", rating " + std::to_string(step.rating));
            const ReviewOutcome out = review_item(state, static_cast<std::uint8_t>(step.rating), kNow);
            ease = written_ease(ease, step.rating);
            // Exact equality is intended: both sides must perform the same floating-point
            // operations in the same order.
            EXPECT_EQ(out.ease_factor, ease);
            EXPECT_EQ(out.interval_days, step.interval);
            EXPECT_EQ(out.repetition_count, step.repetitions);
            EXPECT_EQ(out.next_review_at, kNow + step.interval * kDayMs);
            // The outcome becomes the stored state of the next review, so the steps of a sequence
            // cannot be reordered or checked separately.
            state = ScheduleState{out.interval_days, out.ease_factor, out.repetition_count};
        }
    }
}

TEST(LearningRulesTest, EaseFloorAndNotANumber) {
    // The expectation is computed because 2.5 + 0.1 - 0.18 × 5 need not be the same double as the
    // literal 1.7.
    EXPECT_EQ(next_ease_factor(2.5, 0), written_ease(2.5, 0));  // 1.7
    EXPECT_EQ(next_ease_factor(1.7, 0), 1.3);
    EXPECT_EQ(next_ease_factor(1.3, 2), 1.3);
    EXPECT_EQ(next_ease_factor(std::nan(""), 5), 1.3);
}

TEST(LearningRulesTest, ReviewArithmeticSaturates) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        ScheduleState stored;
        std::int64_t now;
        std::int32_t interval;
        std::int32_t repetitions;
        std::int64_t next;
    };
    // Each row pushes one result past its type. 3'000'000'000 × 2.5 is 7.5 billion days, which
    // stops at the 32-bit maximum, and the next review is then computed from that stopped interval
    // and not from the full product. The count stops likewise instead of wrapping round to a
    // negative number. Zero times infinity has no value and becomes an interval of 0, so the item
    // is due at once.
    const Case cases[] = {
        {"interval beyond 32 bits", {3'000'000'000, 2.5, 5}, kNow, kI32Max, 6, kNow + kI32Max * kDayMs},
        {"negative interval", {-3'000'000'000, 2.5, 5}, kNow, kI32Min, 6, kNow + kI32Min * kDayMs},
        {"count at the top of 64 bits", {10, 2.5, kI64Max}, kNow, 25, kI32Max, kNow + 25 * kDayMs},
        {"next review beyond 64 bits", {10, 2.5, 5}, kI64Max - kDayMs, 25, 6, kI64Max},
        {"infinite ease", {10, inf, 5}, kNow, kI32Max, 6, kNow + kI32Max * kDayMs},
        {"zero times infinity is not a number", {0, inf, 5}, kNow, 0, 6, kNow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rating 4 adds 0.1 and takes 0.1 away, which leaves the ease at about 2.5. The rows can
        // therefore expect 10 × 2.5 = 25 days.
        const ReviewOutcome out = review_item(c.stored, 4, c.now);
        EXPECT_EQ(out.interval_days, c.interval);
        EXPECT_EQ(out.repetition_count, c.repetitions);
        EXPECT_EQ(out.next_review_at, c.next);
    }
}

TEST(LearningRulesTest, BucketBounds) {
    const std::int64_t week = 7 * kDayMs;
    struct Case {
        std::int64_t due;
        std::int64_t now;
        Bucket bucket;
    };
    // The windows roll from the present moment and are not calendar days: an item due one
    // millisecond from now is already DueTomorrow, although the date is the same. Each upper bound
    // belongs to the nearer bucket, so exactly 24 hours is still DueTomorrow and exactly 7 days
    // still DueThisWeek. In the row with now at kI64Max - kDayMs - 1 the one-day window ends at
    // kI64Max - 1, just short of the due time, so only the week window, stopped at the maximum,
    // takes it in.
    const Case cases[] = {
        {kNow - 30 * kDayMs, kNow, Bucket::DueToday},
        {kNow - 1, kNow, Bucket::DueToday},
        {kNow, kNow, Bucket::DueToday},
        {kNow + 1, kNow, Bucket::DueTomorrow},
        {kNow + kDayMs - 1, kNow, Bucket::DueTomorrow},
        {kNow + kDayMs, kNow, Bucket::DueTomorrow},
        {kNow + kDayMs + 1, kNow, Bucket::DueThisWeek},
        {kNow + week - 1, kNow, Bucket::DueThisWeek},
        {kNow + week, kNow, Bucket::DueThisWeek},
        {kNow + week + 1, kNow, Bucket::Upcoming},
        {kI64Max, kNow, Bucket::Upcoming},
        // Window ends that would pass the top of the range stop there.
        {kI64Max, kI64Max - 10, Bucket::DueTomorrow},
        {kI64Max, kI64Max - kDayMs - 1, Bucket::DueThisWeek},
        {std::numeric_limits<std::int64_t>::min(), kNow, Bucket::DueToday},
    };
    for (const auto& c : cases) EXPECT_EQ(bucket_of(c.due, c.now), c.bucket) << "due " << c.due << ", now " << c.now;
}

TEST(LearningRulesTest, FallbackTitles) {
    struct Case {
        const char* type;
        std::string id;
        std::string title;
    };
    // The title takes the first six characters of the id, or the whole id when it is shorter. In
    // the last row five letters use up five places and the byte E6 the sixth, so BC is dropped and
    // the title ends in an incomplete sequence. The FF FE literals are separate strings because a
    // hex escape runs on through any hex digits after it and would swallow "abcdef".
    const Case cases[] = {
        {"flashcard", "7f3c9a12-0b4e-4c1d-9a7f-2e6b8d0c1a55", "flashcard #7f3c9a"},
        {"quiz", "abc", "quiz #abc"},
        {"concept", "", "concept #"},
        {"lecture", "abcdef", "lecture #abcdef"},
        // Six code points, whatever their byte lengths.
        {"concept", "\u00E9t\u00E9-\u6F22\u5B57\U0001F600", "concept #\u00E9t\u00E9-\u6F22\u5B57"},
        {"concept", "\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600x",
         "concept #\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"},
        // Bytes that start no valid sequence count one each; a cut sequence is not a character.
        {"quiz", std::string("\xFF\xFE") + "abcdef", std::string("quiz #\xFF\xFE") + "abcd"},
        {"quiz", "abcd\xE6\xBC", "quiz #abcd\xE6\xBC"},
        {"quiz", "abcde\xE6\xBC", "quiz #abcde\xE6"},
    };
    for (const auto& c : cases) EXPECT_EQ(fallback_title(c.type, c.id), c.title) << c.id;
}

// Sets ICU's default locale for one test and restores it.
class DefaultLocale {
public:
    // The old default must be copied in the initializer list, before the body replaces it. The
    // default is shared by the whole process, so an object of this class affects every ICU call
    // that relies on it while it lives.
    explicit DefaultLocale(const char* name) : saved_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
        EXPECT_TRUE(U_SUCCESS(status));
    }
    // Restoring in the destructor also covers a test that leaves early through a failed ASSERT.
    ~DefaultLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }

private:
    // Held by value, so it stays unchanged when the default is replaced.
    icu::Locale saved_;
};

TEST(LearningRulesTest, TopicKeys) {
    struct Case {
        std::string name;
        std::string key;
    };
    // Spaces are replaced one for one, so two spaces give two underscores and "linear  algebra"
    // gets a different key from "Linear Algebra". Lower-casing has to see whole words, not single
    // characters, because the form of the Greek sigma depends on its position.
    const Case cases[] = {
        {"Big O", "topic_big_o"},
        {"Linear Algebra", "topic_linear_algebra"},
        {"linear  algebra", "topic_linear__algebra"},
        {"Tab\tKept", "topic_tab\tkept"},
        {"No\u00A0Break", "topic_no\u00A0break"},  // only U+0020 becomes '_'
        {"\u00C9COLE \u00C9T\u00C9", "topic_\u00E9cole_\u00E9t\u00E9"},
        // ΟΔΟΣ ΣΟΦΟΣ: a capital sigma at the end of a word becomes the final ς, elsewhere σ.
        {"\u039F\u0394\u039F\u03A3 \u03A3\u039F\u03A6\u039F\u03A3",
         "topic_\u03BF\u03B4\u03BF\u03C2_\u03C3\u03BF\u03C6\u03BF\u03C2"},
        {"ISTANBUL", "topic_istanbul"},
        {"", "topic_"},
    };
    for (const auto& c : cases) EXPECT_EQ(topic_key(c.name), c.key) << c.name;

    // A Turkish default locale would map I to the dotless ı; the key does not follow it.
    DefaultLocale turkish("tr_TR");
    // Without this guard the two checks below would also pass if the locale had never been
    // switched, and would prove nothing.
    ASSERT_STREQ(icu::Locale::getDefault().getLanguage(), "tr");
    EXPECT_EQ(topic_key("ISTANBUL"), "topic_istanbul");
    EXPECT_EQ(topic_key("Big O"), "topic_big_o");
}

TEST(LearningRulesTest, DayParsing) {
    using namespace std::chrono;
    // Days are counted from 1970-01-01, which is therefore 0. The text must have exactly four, two
    // and two digits and name a real date. "+024-01-05" has the right length and dashes, so only a
    // check for digits refuses it; a number parser that takes a sign would let it through.
    const struct {
        const char* text;
        std::optional<std::int64_t> day;
    } cases[] = {
        {"2024-03-10", sys_days(2024y / March / 10).time_since_epoch().count()},
        {"2024-02-29", sys_days(2024y / February / 29).time_since_epoch().count()},
        {"1970-01-01", 0},
        {"2023-02-29", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"2024-00-10", std::nullopt},
        {"2024-04-31", std::nullopt},
        {"2024-1-05", std::nullopt},
        {"24-01-05", std::nullopt},
        {"2024-01-05x", std::nullopt},
        {"2024/01/05", std::nullopt},
        {"+024-01-05", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_day(c.text), c.day) << c.text;
}

TEST(LearningRulesTest, StudyDayWalk) {
    struct Case {
        const char* name;
        std::int64_t now;
        std::vector<StudyDay> days;
        std::int32_t current;
        std::int32_t longest;
        std::int64_t total_ms;
    };
    // Twelve hours before kNow; used to show that the date changes exactly here.
    const std::int64_t midnight = 1'710'028'800'000;  // 2024-03-10T00:00:00Z
    // Rows come newest first. The current run counts only if the newest readable day is today or
    // yesterday, while the longest run looks at all of them: in the second row 10, 9 and 8 March
    // give 3, and 5 to 2 March give 4. The times there are powers of two, so 127 proves that each
    // row was added exactly once. Rows without a valid date still add their time but neither
    // extend nor break a run.
    const Case cases[] = {
        {"no days", kNow, {}, 0, 0, 0},
        {"today, two before it, a gap, then four days",
         kNow,
         {{"2024-03-10", 1},
          {"2024-03-09", 2},
          {"2024-03-08", 4},
          {"2024-03-05", 8},
          {"2024-03-04", 16},
          {"2024-03-03", 32},
          {"2024-03-02", 64}},
         3,
         4,
         127},
        {"newest day is yesterday", kNow, {{"2024-03-09", 0}, {"2024-03-08", 0}}, 2, 2, 0},
        {"newest day two days back", kNow, {{"2024-03-08", 0}, {"2024-03-07", 0}, {"2024-03-06", 0}}, 0, 3, 0},
        {"unparsable row adds its time only",
         kNow,
         {{"2024-03-10", 10}, {"not a date", 1000}, {"2024-03-09", 10}},
         2,
         2,
         1020},
        {"unparsable first row", kNow, {{"someday", 5}, {"2024-03-10", 5}}, 1, 1, 10},
        {"an impossible date does not break the run",
         kNow,
         {{"2024-03-10", 0}, {"2024-02-30", 0}, {"2024-03-09", 0}},
         2,
         2,
         0},
        {"a gap after the current run fixes it",
         kNow,
         {{"2024-03-10", 0}, {"2024-03-08", 0}, {"2024-03-07", 0}},
         1,
         2,
         0},
        {"at midnight the day before is yesterday", midnight, {{"2024-03-09", 0}}, 1, 1, 0},
        {"a millisecond before midnight it is today", midnight - 1, {{"2024-03-09", 0}}, 1, 1, 0},
        {"a millisecond before midnight two days back is too old", midnight - 1, {{"2024-03-07", 0}}, 0, 1, 0},
        {"the sum stops at the top of 64 bits", kNow, {{"2024-03-10", kI64Max}, {"2024-03-09", 1}}, 2, 2, kI64Max},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StreakSummary s = walk_study_days(c.days, c.now);
        EXPECT_EQ(s.current_days, c.current);
        EXPECT_EQ(s.longest_days, c.longest);
        EXPECT_EQ(s.total_ms, c.total_ms);
    }
}

TEST(LearningRulesTest, HoursWithOneDecimal) {
    // 180'000 ms is 0.05 hours and becomes 0.1, where rounding halves to even would give 0.0; one
    // millisecond less falls below the half. The negative row shows that halves move away from
    // zero on both sides.
    const struct {
        std::int64_t ms;
        double hours;
    } cases[] = {
        // 1.55 and 0.95 hours round away from zero.
        {0, 0.0},       {5'400'000, 1.5}, {5'580'000, 1.6},   {180'000, 0.1},
        {179'999, 0.0}, {3'420'000, 1.0}, {-5'580'000, -1.6}, {36'000'000'000, 10'000.0},
    };
    for (const auto& c : cases) EXPECT_EQ(hours_studied(c.ms), c.hours) << c.ms;
}

TEST(LearningRulesTest, TopicLevels) {
    // Both bounds belong to the upper level: 0.6 is no longer weak and 0.85 is already strong. NaN
    // fails either comparison and so lands in the middle.
    const struct {
        double score;
        TopicLevel level;
    } cases[] = {
        {0.0, TopicLevel::Weak},
        {0.5999999, TopicLevel::Weak},
        {0.6, TopicLevel::Middle},
        {0.8499999, TopicLevel::Middle},
        {0.85, TopicLevel::Strong},
        {1.0, TopicLevel::Strong},
        {std::nan(""), TopicLevel::Middle},
    };
    for (const auto& c : cases) EXPECT_EQ(topic_level(c.score), c.level) << c.score;
}

}  // namespace
}  // namespace lumora::learning
