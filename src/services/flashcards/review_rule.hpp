// The rescheduling rule of a flashcard review (a variant of SM-2), as pure arithmetic: the
// stored values, the rating and a clock reading in, the new values out. The review of study
// items (spaced repetition) has a rule of its own; the two are kept apart on purpose, since
// the same formula evaluated in another order differs in the last digits.
//
// Evaluated literally in double precision, in this order (the file is built with
// -ffp-contract=off so no fused multiply-add changes a result):
//   rating 0-2:  ease' = max(ease + (-0.2), 1.3), interval' = 1
//   rating >= 3: d = 5.0 - rating, t = (0.02 * d + 0.08) * d, ease' = max((0.1 - t) + ease, 1.3);
//                interval' = 6 when interval == 1, else round(ease * interval) with the OLD ease,
//                halves away from zero, converted to 64 bits by saturation (NaN gives 0).
// Ratings above 5 (up to 255) enter the formula unclamped.
#pragma once

#include <cstdint>
#include <optional>

namespace lumora::flashcards {

inline constexpr double kDefaultEase = 2.5;
inline constexpr std::int64_t kDefaultInterval = 1;
inline constexpr std::int64_t kDayMs = 86'400'000;

struct Schedule {
    double ease = kDefaultEase;
    std::int64_t interval_days = kDefaultInterval;
};

// The schedule after one review; NULL stored values read as the defaults.
Schedule review_schedule(std::optional<double> ease, std::optional<std::int64_t> interval_days, std::uint8_t rating);

// `x` rounded half away from zero and converted to 64 bits by saturation: NaN gives 0, values
// at or above 2^63 the largest integer, values below -2^63 the smallest.
std::int64_t round_saturating(double x);

// interval × one day + now, in milliseconds; each step clamps to the 64-bit bounds instead
// of wrapping.
std::int64_t next_review_at(std::int64_t interval_days, std::int64_t now_ms);

}  // namespace lumora::flashcards
