// Time helpers shared by every feature: epoch milliseconds and RFC 3339 UTC text.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::timeutil {

std::int64_t now_epoch_ms();

// RFC 3339 in UTC with a "+00:00" offset (never "Z"), and a fraction of 0, 3, 6 or 9 digits:
// the fewest that hold the time exactly ("2026-01-02T03:04:05.120+00:00"). Locale-free.
std::string rfc3339_utc(std::chrono::system_clock::time_point t);
std::string rfc3339_utc_now();

// "YYYY-MM-DD HH:MM:SS" in UTC, SQLite's CURRENT_TIMESTAMP form.
std::string sqlite_utc(std::chrono::system_clock::time_point t);

// A stored date-time text read without its offset: RFC 3339 ("2024-05-01T09:30:00.5+02:00",
// the offset dropped and the clock time kept; "T", "t" or a blank between date and time) or
// SQLite's "YYYY-MM-DD HH:MM:SS[.f]", written as "YYYY-MM-DDTHH:MM:SS" with a fraction of 3, 6
// or 9 digits only when the seconds have one (digits beyond 9 are dropped). None for any other
// text or an impossible date or time.
std::optional<std::string> naive_iso_text(std::string_view stored);
// The same text appended to `out`, with `separator` between date and time in place of "T"; false
// (and `out` unchanged) where naive_iso_text gives none.
bool append_naive_iso_text(std::string& out, std::string_view stored, char separator);

}  // namespace lumora::timeutil
