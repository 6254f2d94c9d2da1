/*
 * Strips the code fence from a model's reply and hands the rest to the JSON reader, decodes a
 * stored tag list, and turns a date-time into epoch milliseconds with integer arithmetic. Calls
 * share no state, so their order is free. A bad reply comes back as an error in the Result, while
 * bad tags or times collapse to an empty list or 0.
 */
#include "types/records/folder_texts.hpp"

#include "core/white_space.hpp"
#include "json/codec.hpp"

namespace lumora::records {
namespace {

constexpr std::string_view kJsonFence = "```json";
constexpr std::string_view kFence = "```";

// The digits of `s` at [at, at + n) as a number; -1 when one is not a digit.
int digits(std::string_view s, std::size_t at, std::size_t n) {
    // A field past the end gives -1, so callers may probe short text before checking its length.
    if (at + n > s.size()) return -1;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `m` indexes the table, so it must already be known to lie in 1 to 12.
    return m == 2 && leap_year(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day last. For 1970-01-01: year 1969, era 4, yoe 369,
    // doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

// The result is a view into the caller's buffer, which must outlive it.
std::string_view clean_folder_suggestion_reply(std::string_view reply) {
    const std::string_view t = text::trim_white_space(reply);
    const std::string_view s = t.starts_with(kJsonFence) ? t.substr(kJsonFence.size()) : reply;
    const std::string_view u = s.ends_with(kFence) ? s.substr(0, s.size() - kFence.size()) : reply;
    return text::trim_white_space(u);
}

Result<std::vector<FolderSuggestion>, std::string> read_folder_suggestion_reply(std::string_view reply) {
    return deserialize_folder_suggestions(clean_folder_suggestion_reply(reply));
}

std::vector<std::string> read_note_tags(std::string_view tags_json) {
    auto tags = json::decode_text<std::vector<std::string>>(tags_json);
    if (!tags.ok()) return {};
    return std::move(*tags);
}

std::int64_t read_note_time_ms(std::string_view s) {
    // YYYY-MM-DD?hh:mm:ss[.f+](Z|±hh:mm)
    const int year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
    const int hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
    // The length test comes first because the separator tests index `s` directly.
    if (s.size() < 20 || year < 0 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') ||
        s[13] != ':' || s[16] != ':' || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60)
        return 0;
    if (day > days_in_month(year, month)) return 0;
    std::size_t at = 19;
    std::int64_t millis = 0;
    if (s[at] == '.') {
        ++at;
        const std::size_t first = at;
        int scale = 100;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            millis += (s[at] - '0') * scale;
            // After three digits the scale is 0, so ".1234" gives 100 + 20 + 3 + 0 = 123.
            scale /= 10;
            ++at;
        }
        if (at == first) return 0;
    }
    if (at >= s.size()) return 0;
    std::int64_t offset_seconds = 0;
    if (s[at] == 'Z' || s[at] == 'z') {
        ++at;
    } else if (s[at] == '+' || s[at] == '-') {
        const int oh = digits(s, at + 1, 2), om = digits(s, at + 4, 2);
        // Two valid digit pairs prove that `at + 3` is in range.
        if (oh < 0 || om < 0 || s[at + 3] != ':' || oh > 23 || om > 59) return 0;
        offset_seconds = (oh * 3600 + om * 60) * (s[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return 0;
    }
    if (at != s.size()) return 0;
    const std::int64_t seconds = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                                 hour * 3600 + minute * 60 + second - offset_seconds;
    // Adding the fraction also holds before 1970: half a second before the epoch is -1 * 1000 +
    // 500 = -500.
    return seconds * 1000 + millis;
}

}  // namespace lumora::records
