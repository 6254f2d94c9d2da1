/*
 * Builds the dashboard summary from the lecture listing and the size of the storage folder.
 * dashboard_summary fetches the listing, hands it with today's UTC date to summarize_lectures, and
 * then adds the folder size. The summary step has no clock or database access of its own, so its
 * result depends only on its arguments. Creation times are parsed strictly, and a lecture whose
 * time does not parse is left out of today's count but still listed.
 */
#include "services/library/dashboard.hpp"

#include <cstddef>

#include "services/library/lecture_query.hpp"
#include "services/storage/dir_size.hpp"

namespace lumora::library {
namespace {

constexpr std::size_t kRecent = 5;

// Reads exactly `n` decimal digits at `pos`.
bool digits(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
    // On failure neither pos nor out changes, since both are set only after all n digits have
    // passed.
    if (pos + n > s.size()) return false;
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    pos += n;
    out = v;
    return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

// The date is answered as written: "2024-02-29T23:30:00-05:00" gives 29 February, because the
// offset is checked for form and range but not applied.
std::optional<std::chrono::year_month_day> rfc3339_date(std::string_view s) {
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(s, pos, 4, year) || !expect(s, pos, '-') || !digits(s, pos, 2, month) || !expect(s, pos, '-') ||
        !digits(s, pos, 2, day))
        return std::nullopt;
    if (pos >= s.size() || (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ')) return std::nullopt;
    ++pos;
    if (!digits(s, pos, 2, hour) || !expect(s, pos, ':') || !digits(s, pos, 2, minute) || !expect(s, pos, ':') ||
        !digits(s, pos, 2, second))
        return std::nullopt;
    // 60 is a leap second.
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        const std::size_t start = pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
        // A dot needs at least one digit after it, so "10:00:00.Z" is refused.
        if (pos == start) return std::nullopt;
    }
    if (pos >= s.size()) return std::nullopt;  // an offset is required
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        ++pos;
        int oh = 0, om = 0;
        if (!digits(s, pos, 2, oh) || !expect(s, pos, ':') || !digits(s, pos, 2, om)) return std::nullopt;
        if (oh > 23 || om > 59) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Text left over after the offset makes the whole value invalid.
    if (pos != s.size()) return std::nullopt;

    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok()) return std::nullopt;  // month 13, 30 February, 29 February of a common year
    return date;
}

std::chrono::year_month_day utc_today() {
    // Flooring to whole days drops the time of day; system_clock counts from the UTC epoch, so the
    // day changes at UTC midnight.
    return std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
}

records::DashboardSummary summarize_lectures(std::vector<records::Lecture> listing, std::chrono::year_month_day today) {
    records::DashboardSummary s;
    for (const auto& l : listing) {
        if (l.isPinned) s.pinnedLectures.push_back(l);
        if (const auto d = rfc3339_date(l.createdAt); d && *d == today) ++s.todayActivityCount;
    }
    // The first lecture and the pinned ones are copied before the listing is cut and moved away
    // below. With eight lectures, pins and today's count cover all eight, while recentLectures
    // gets the first five.
    if (!listing.empty()) s.continueLearning = listing.front();
    if (listing.size() > kRecent) listing.resize(kRecent);
    s.recentLectures = std::move(listing);
    return s;
}

AppResult<records::DashboardSummary> dashboard_summary(db::Pool& pool, const std::filesystem::path& default_folder) {
    LUMORA_TRY(auto listing, list_lectures(pool));
    auto summary = summarize_lectures(std::move(listing), utc_today());
    if (!default_folder.empty()) {
        auto bytes = storage::dir_size_if_exists(default_folder);
        // A size that cannot be read is shown as 0 and does not fail the summary.
        summary.storageUsedBytes = bytes.ok() ? *bytes : 0;
    }
    return summary;
}

}  // namespace lumora::library
