// The fixed rules of the learning-progress model, free of the database and the clock: the
// review rule of a scheduled study item, the queue buckets, an item's fallback title, the key
// of a topic, the walk over the study days and the weak/strong test of a topic. The services
// read the clock once per command and pass it in as `now` (milliseconds since the epoch, UTC).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::learning {

inline constexpr std::int64_t kDayMs = 86'400'000;
inline constexpr double kEaseStart = 2.5;
inline constexpr double kEaseFloor = 1.3;

// `a + b`, held within the signed 64-bit range instead of wrapping.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);

// The stored schedule of an item, as its row holds it.
struct ScheduleState {
    std::int64_t interval_days = 1;
    double ease_factor = kEaseStart;
    std::int64_t repetition_count = 0;
};

// What a review writes.
struct ReviewOutcome {
    std::int32_t interval_days = 1;
    double ease_factor = kEaseStart;
    std::int32_t repetition_count = 0;
    std::int64_t next_review_at = 0;  // now + interval days, held within 64 bits
};

// The new ease factor: q = min(rating, 5), d = 5 - q,
// (ease + 0.1) - ((0.08 + 0.02 * d) * d), raised to 1.3 when below it or not a number. It
// changes on failed reviews too.
double next_ease_factor(double ease, std::uint8_t rating);

// One review of an item (`stored` is none for its first review). A rating below 3 fails:
// interval 1, count 0. Otherwise with n = stored count + 1 (1 for a new item): n = 1 gives
// interval 1, n = 2 interval 6, any other n the old interval times the new ease factor,
// rounded half away from zero; count n. Intervals and counts are held within the signed
// 32-bit range (a result that is not a number gives interval 0).
ReviewOutcome review_item(const std::optional<ScheduleState>& stored, std::uint8_t rating, std::int64_t now);

// The queue bucket of an item due at `next_review_at`: at or before now, within one day
// after now, within seven days after now, or later. The window ends saturate at the top of
// the 64-bit range.
enum class Bucket { DueToday, DueTomorrow, DueThisWeek, Upcoming };
Bucket bucket_of(std::int64_t next_review_at, std::int64_t now);

// "flashcard #7f3c9a": the item type, " #" and the first six characters of the item id (the
// whole id when shorter). Never cuts inside a UTF-8 sequence; a byte that starts no valid
// sequence counts as one character.
std::string fallback_title(std::string_view item_type, std::string_view item_id);

// "topic_" + the name in full Unicode lower case (root locale, whatever the process locale
// is; a final capital sigma becomes ς), with every U+0020 then replaced by '_'.
std::string topic_key(std::string_view topic_name);

// One row of the study days, newest first.
struct StudyDay {
    std::string date_str;  // "YYYY-MM-DD"
    std::int64_t duration_ms = 0;
};

struct StreakSummary {
    std::int32_t current_days = 0;  // the run that reaches today or yesterday (UTC)
    std::int32_t longest_days = 0;
    std::int64_t total_ms = 0;  // every row's duration, held within 64 bits
};

// The calendar day of "YYYY-MM-DD" (four, two and two digits, a real date) as days since the
// epoch; none otherwise.
std::optional<std::int64_t> parse_day(std::string_view date_str);

// The walk over the days in the given order (newest first). Every row adds its duration; a
// row whose date does not parse does nothing else. The first parsed row starts the run, and
// counts as the current streak when its text equals today's or yesterday's UTC date; each
// later parsed row continues the run when it is exactly one day before the previous parsed
// row, else starts a new run. The current streak follows the first run until its first gap.
StreakSummary walk_study_days(const std::vector<StudyDay>& days_newest_first, std::int64_t now);

// Hours with one decimal: ms / 3,600,000, times 10, rounded half away from zero, over 10.
double hours_studied(std::int64_t total_ms);

// Topic assessment by mastery: below 0.6 weak, 0.85 and above strong, anything else (a score
// that is not a number included) neither.
enum class TopicLevel { Weak, Middle, Strong };
TopicLevel topic_level(double mastery_score);

// The signed 32-bit value nearest to `v`.
std::int32_t clamp_to_i32(std::int64_t v);

}  // namespace lumora::learning
