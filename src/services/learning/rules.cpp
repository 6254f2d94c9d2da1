/*
 * Holds the arithmetic of the learning features as functions without database access:
 * spaced-repetition scheduling, due buckets, topic keys and levels, and study streaks. The current
 * time comes in as a parameter in milliseconds, so a result depends on the arguments alone. Sums
 * that could leave the 64-bit range go through saturating_add, and values headed for 32-bit fields
 * are clamped, so extreme stored numbers end at a limit instead of wrapping.
 */
#include "services/learning/rules.hpp"

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "core/time.hpp"
#include "core/utf8.hpp"

namespace lumora::learning {
namespace {

constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

// The nearest signed 32-bit whole number (halves away from zero); 0 for a value that is not
// a number.
std::int32_t round_to_i32(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    // The limits are tested before the cast because converting an out-of-range double to an
    // integer is undefined behaviour in C++.
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

// Byte length of the UTF-8 sequence that `lead` would start (1 for a byte that starts none).
std::size_t sequence_length(unsigned char lead) {
    // 0xC0, 0xC1 and bytes above 0xF4 start no valid UTF-8 sequence, so they count as single
    // bytes, as do stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

// "YYYY-MM-DD" of the UTC day of `ms`.
std::string utc_date_text(std::int64_t ms) {
    const std::chrono::system_clock::time_point t{std::chrono::milliseconds(ms)};
    return timeutil::sqlite_utc(t).substr(0, 10);
}

// True for an empty text as well; parse_day passes slices of fixed length.
bool is_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int digits_value(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

}  // namespace

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // A sum overflows only when both operands have the same sign, so the sign of `b` alone tells
    // which limit was crossed.
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kI64Max : kI64Min;
    return r;
}

std::int32_t clamp_to_i32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// From an ease of 2.5, rating 5 gives 2.6, rating 4 leaves 2.5, rating 3 gives 2.36 and rating 0
// gives 1.7 before the floor applies. Ratings above 5 count as 5, and a NaN ends at the floor.
double next_ease_factor(double ease, std::uint8_t rating) {
    const double q = static_cast<double>(std::min<std::uint8_t>(rating, 5));
    const double d = 5.0 - q;
    const double next = (ease + 0.1) - ((0.08 + 0.02 * d) * d);
    if (std::isnan(next) || next < kEaseFloor) return kEaseFloor;
    return next;
}

// Passing reviews in a row give 1 day, then 6 days, then the old interval times the new ease: 6
// days at 2.5 with rating 4 become 15. An item without stored state is treated as its first
// repetition.
ReviewOutcome review_item(const std::optional<ScheduleState>& stored, std::uint8_t rating, std::int64_t now) {
    const std::int64_t old_interval = stored ? stored->interval_days : 1;
    const double old_ease = stored ? stored->ease_factor : kEaseStart;
    const std::int64_t n = stored ? saturating_add(stored->repetition_count, 1) : 1;

    ReviewOutcome out;
    out.ease_factor = next_ease_factor(old_ease, rating);
    // A failed review restarts the sequence: the count goes to 0, so the next pass counts as the
    // first again. The ease lowered above is kept.
    if (rating < 3) {
        out.interval_days = 1;
        out.repetition_count = 0;
    } else if (n == 1) {
        out.interval_days = 1;
        out.repetition_count = 1;
    } else if (n == 2) {
        out.interval_days = 6;
        out.repetition_count = 2;
    } else {
        out.interval_days = round_to_i32(static_cast<double>(old_interval) * out.ease_factor);
        out.repetition_count = clamp_to_i32(n);
    }
    // |interval| < 2^31 and a day < 2^27 ms: the product fits; only the sum can overflow.
    out.next_review_at = saturating_add(now, static_cast<std::int64_t>(out.interval_days) * kDayMs);
    return out;
}

// The windows are rolling spans of 24 hours and 7 days from `now`, not calendar days, and their
// upper ends are inclusive. The tests run from nearest to farthest, so each one needs only its
// upper bound.
Bucket bucket_of(std::int64_t next_review_at, std::int64_t now) {
    if (next_review_at <= now) return Bucket::DueToday;
    if (next_review_at <= saturating_add(now, kDayMs)) return Bucket::DueTomorrow;
    if (next_review_at <= saturating_add(now, 7 * kDayMs)) return Bucket::DueThisWeek;
    return Bucket::Upcoming;
}

// Cuts the id after six characters, not bytes, so no valid multi-byte character is split: "quiz"
// and "abcdefgh" give "quiz #abcdef". A byte that belongs to no valid sequence counts as one
// character and is copied as it is.
std::string fallback_title(std::string_view item_type, std::string_view item_id) {
    std::size_t end = 0;
    for (int chars = 0; chars < 6 && end < item_id.size(); ++chars) {
        const std::size_t len = sequence_length(static_cast<unsigned char>(item_id[end]));
        const bool whole = len > 1 && end + len <= item_id.size() && utf8::is_valid(item_id.substr(end, len));
        end += whole ? len : 1;
    }
    std::string out;
    out.reserve(item_type.size() + 2 + end);
    out.append(item_type).append(" #").append(item_id.substr(0, end));
    return out;
}

std::string topic_key(std::string_view topic_name) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(topic_name.data(), static_cast<int32_t>(topic_name.size())));
    // The root locale makes the key independent of the machine's language; Turkish rules, for
    // example, would lower "I" to a dotless letter and yield a second key for the same topic.
    u.toLower(icu::Locale::getRoot());
    std::string lower;
    u.toUTF8String(lower);
    std::replace(lower.begin(), lower.end(), ' ', '_');
    return "topic_" + lower;
}

// Returns days since 1970-01-01, so "1970-01-02" gives 1 and neighbouring dates differ by exactly
// 1 across month and year ends. A date missing from the calendar, such as 2023-02-29, gives
// nothing.
std::optional<std::int64_t> parse_day(std::string_view s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    const auto y = s.substr(0, 4), m = s.substr(5, 2), d = s.substr(8, 2);
    if (!is_digits(y) || !is_digits(m) || !is_digits(d)) return std::nullopt;
    using namespace std::chrono;
    const year_month_day ymd{year(digits_value(y)), month(static_cast<unsigned>(digits_value(m))),
                             day(static_cast<unsigned>(digits_value(d)))};
    if (!ymd.ok()) return std::nullopt;
    return sys_days(ymd).time_since_epoch().count();
}

// Needs the rows newest first. With today the 10th and rows for the 10th, 9th and 7th, the current
// and the longest streak are both 2; the missing 8th ends the run.
StreakSummary walk_study_days(const std::vector<StudyDay>& days, std::int64_t now) {
    const std::string today = utc_date_text(now);
    const std::string yesterday = utc_date_text(saturating_add(now, -kDayMs));

    StreakSummary out;
    std::int32_t running = 0;
    bool gap_seen = false;
    std::optional<std::int64_t> previous;
    for (const auto& row : days) {
        // Added before the date is parsed, so a row with an unreadable date still counts towards
        // the hours though not towards a streak.
        out.total_ms = saturating_add(out.total_ms, row.duration_ms);
        const auto day = parse_day(row.date_str);
        if (!day) continue;
        if (!previous) {
            running = 1;
            out.longest_days = 1;
            // A streak ending yesterday is still current, since today's study may be yet to come;
            // an older newest day leaves it at 0 for the whole walk.
            out.current_days = (row.date_str == today || row.date_str == yesterday) ? 1 : 0;
        } else {
            // Any step other than one day back, a repeated date included, starts a new run.
            if (*previous - *day == 1) {
                if (running < std::numeric_limits<std::int32_t>::max()) ++running;
            } else {
                running = 1;
                gap_seen = true;
            }
            out.longest_days = std::max(out.longest_days, running);
            // Follows the run only until the first gap; later runs can raise the longest streak
            // alone.
            if (out.current_days > 0 && !gap_seen) out.current_days = running;
        }
        previous = day;
    }
    return out;
}

double hours_studied(std::int64_t total_ms) {
    // Rounds to one decimal: 1,000,000 ms is 0.277… hours and becomes 0.3.
    return std::round(static_cast<double>(total_ms) / 3'600'000.0 * 10) / 10;
}

// Exactly 0.6 is Middle and exactly 0.85 is Strong; a NaN fails both comparisons and ends up as
// Middle.
TopicLevel topic_level(double mastery_score) {
    if (mastery_score < 0.6) return TopicLevel::Weak;
    if (mastery_score >= 0.85) return TopicLevel::Strong;
    return TopicLevel::Middle;
}

}  // namespace lumora::learning
