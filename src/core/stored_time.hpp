// Date-time texts read back from the database: SQLite's "YYYY-MM-DD HH:MM:SS" (UTC, no
// offset) and RFC 3339 ("2025-03-01T09:30:00.250+00:00", a fraction of 1 to 9 digits, the
// offset "Z" or ±hh:mm; the space form may carry a fraction and an offset too). The calendar
// date and the clock fields are checked. Hand-written and locale-free: it runs for every
// date column of every row a study query returns.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace lumora::timeutil {

// The stored text as "YYYY-MM-DD HH:MM:SS", in the wall-clock time of its own offset (the
// digits are kept, nothing is converted), followed only for a non-zero fraction by a point and
// 3, 6 or 9 digits, the fewest that hold the fraction exactly. Error: a short text saying what
// does not read ("input contains invalid characters", "no supported date-time form", ...).
Result<std::string, std::string> render_stored_datetime(std::string_view stored);

}  // namespace lumora::timeutil
