// The dashboard summary, derived from one listing of the library plus the size of the
// default storage folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "database/pool.hpp"
#include "types/records/lecture.hpp"
#include "types/records/library.hpp"

namespace lumora::library {

// The calendar date written in an RFC 3339 date-time ("2024-03-01T10:00:00.5+05:00": date,
// T, t or a blank, time with optional fraction, Z, z or a numeric offset), taken in the
// text's own offset; none for text of any other form or an impossible date or time.
std::optional<std::chrono::year_month_day> rfc3339_date(std::string_view text);

// The current calendar date in UTC.
std::chrono::year_month_day utc_today();

// The four lecture fields from the listing (most recently updated first); `today` is the
// UTC date the creation dates are compared with. storageUsedBytes is left at 0.
records::DashboardSummary summarize_lectures(std::vector<records::Lecture> listing, std::chrono::year_month_day today);

// dashboard_summary: the listing summarized for today (UTC), and the bytes under
// `default_folder` (Documents/LUMORA; the command always measures that folder, also after the
// storage root moved). The storage figure is 0 when the folder is missing, `default_folder`
// is empty, or anything in it cannot be read; only the listing can fail (Database).
AppResult<records::DashboardSummary> dashboard_summary(db::Pool& pool, const std::filesystem::path& default_folder);

}  // namespace lumora::library
