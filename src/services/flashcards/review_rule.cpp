/*
 * Computes the new ease, interval and due time from plain values, with no I/O and no state,
 * saturating where a result leaves the 64-bit range.
 */
#include "services/flashcards/review_rule.hpp"

#include <cmath>
#include <limits>

namespace lumora::flashcards {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

}  // namespace

std::int64_t round_saturating(double x) {
    if (std::isnan(x)) return 0;
    const double r = std::round(x);
    // The bound is 2^63 because kMax has no exact double; casting a value outside the range would
    // be undefined behaviour.
    if (r >= 0x1p63) return kMax;
    if (r < -0x1p63) return kMin;
    return static_cast<std::int64_t>(r);
}

Schedule review_schedule(std::optional<double> ease, std::optional<std::int64_t> interval_days, std::uint8_t rating) {
    const double ef = ease.value_or(kDefaultEase);
    const std::int64_t interval = interval_days.value_or(kDefaultInterval);
    Schedule next;
    if (rating < 3) {
        double e = ef + (-0.2);
        next.ease = e < 1.3 ? 1.3 : e;
        next.interval_days = 1;
        return next;
    }
    const double d = 5.0 - static_cast<double>(rating);
    const double t = (0.02 * d + 0.08) * d;
    const double e = (0.1 - t) + ef;
    next.ease = e < 1.3 ? 1.3 : e;
    // With ease 2.5, interval 6 and rating 4 this gives round(15.0) = 15 days.
    next.interval_days = interval == 1 ? 6 : round_saturating(ef * static_cast<double>(interval));
    return next;
}

std::int64_t next_review_at(std::int64_t interval_days, std::int64_t now_ms) {
    std::int64_t span = 0;
    // One factor is the positive kDayMs, so the sign of interval_days alone tells which bound was
    // passed.
    if (__builtin_mul_overflow(interval_days, kDayMs, &span)) span = interval_days < 0 ? kMin : kMax;
    std::int64_t at = 0;
    if (__builtin_add_overflow(span, now_ms, &at)) at = span < 0 ? kMin : kMax;
    return at;
}

}  // namespace lumora::flashcards
