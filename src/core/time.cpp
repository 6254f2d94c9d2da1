/*
 * Turns clock times into UTC text, and stored date-time text into text without an offset. Going
 * out, civil_of splits a time point into the calendar fields that rfc3339_utc and sqlite_utc
 * format. Coming in, append_naive_iso_text walks the text with one index shared by digits and
 * literal, checks the ranges, and appends only at the end; naive_iso_text wraps it in an optional.
 */
#include "core/time.hpp"

#include <cstdio>

namespace lumora::timeutil {
namespace {

struct Civil {
    long long year;
    unsigned month, day, hour, minute, second;
    long long nanos;
};

Civil civil_of(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
    long long secs = ns / 1'000'000'000;
    long long frac = ns % 1'000'000'000;
    // Division truncates toward zero, so a time before 1970 can have a negative fraction, which
    // borrows a second: -1 ns gives secs = 0 and frac = -1, then secs = -1 and frac = 999999999.
    if (frac < 0) {
        frac += 1'000'000'000;
        --secs;
    }
    // Rounds down to the day for negative seconds too: for secs = -1, (-1 - 86399) / 86400 is -1,
    // the day 1969-12-31, and sod becomes 86399, or 23:59:59. A plain division would give day 0
    // and a negative sod.
    const sys_days days{std::chrono::days{secs >= 0 ? secs / 86400 : (secs - 86399) / 86400}};
    const long long sod = secs - static_cast<long long>(days.time_since_epoch().count()) * 86400;
    const year_month_day ymd{days};
    return Civil{static_cast<int>(ymd.year()),
                 static_cast<unsigned>(ymd.month()),
                 static_cast<unsigned>(ymd.day()),
                 static_cast<unsigned>(sod / 3600),
                 static_cast<unsigned>(sod % 3600 / 60),
                 static_cast<unsigned>(sod % 60),
                 frac};
}

// The fraction of a second as 0, 3, 6 or 9 digits after a ".": the fewest that hold it.
std::string fraction_text(long long nanos) {
    if (nanos == 0) return {};
    char frac[16];
    // Padding to nine digits keeps the leading zeros, so the text can be cut on the right: 250000
    // ns is "000250000", divisible by 1000, and gives ".000250".
    std::snprintf(frac, sizeof frac, "%09lld", nanos);
    std::size_t digits = 9;
    if (nanos % 1'000'000 == 0)
        digits = 3;
    else if (nanos % 1'000 == 0)
        digits = 6;
    return "." + std::string(frac, digits);
}

// Reads `n` decimal digits at s[i] into `out`; advances i.
bool digits(std::string_view s, std::size_t& i, std::size_t n, unsigned& out) {
    // i is at most s.size() here, so the subtraction does not wrap. A bad digit leaves i and out
    // half-way; the caller gives up at the first failure.
    if (s.size() - i < n) return false;
    out = 0;
    for (std::size_t k = 0; k < n; ++k, ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

bool literal(std::string_view s, std::size_t& i, char c) {
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
}

// Whether year-month-day names a day of the proleptic Gregorian calendar.
bool valid_date(unsigned year, unsigned month, unsigned day) {
    using namespace std::chrono;
    return year_month_day{std::chrono::year{static_cast<int>(year)}, std::chrono::month{month}, std::chrono::day{day}}
        .ok();
}

}  // namespace

bool append_naive_iso_text(std::string& out, std::string_view s, char separator) {
    std::size_t i = 0;
    unsigned year, month, day, hour, minute, second;
    if (!digits(s, i, 4, year) || !literal(s, i, '-') || !digits(s, i, 2, month) || !literal(s, i, '-') ||
        !digits(s, i, 2, day))
        return false;
    if (i >= s.size() || (s[i] != 'T' && s[i] != 't' && s[i] != ' ')) return false;
    ++i;
    if (!digits(s, i, 2, hour) || !literal(s, i, ':') || !digits(s, i, 2, minute) || !literal(s, i, ':') ||
        !digits(s, i, 2, second))
        return false;
    long long nanos = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        int taken = 0;
        const std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            // Digits past the ninth are stepped over without being counted, so nanos stays below
            // one second.
            if (taken < 9) {
                nanos = nanos * 10 + (s[i] - '0');
                ++taken;
            }
            ++i;
        }
        if (i == start) return false;
        // ".5" leaves nanos = 5 after one digit; eight more factors of ten make 500000000.
        for (; taken < 9; ++taken) nanos *= 10;
    }
    // The text may also end here without an offset, whichever separator it used. An offset that is
    // present must be well-formed and in range, although its value is then dropped; the comma
    // expression steps over the sign before the hours are read.
    if (i < s.size()) {
        unsigned oh, om;
        if (s[i] == 'Z' || s[i] == 'z') {
            ++i;
        } else if ((s[i] == '+' || s[i] == '-') && (++i, digits(s, i, 2, oh)) && literal(s, i, ':') &&
                   digits(s, i, 2, om)) {
            if (oh > 23 || om > 59) return false;
        } else {
            return false;
        }
        if (i != s.size()) return false;
    }
    // Checked before anything is appended, so out stays unchanged on failure. A leap second
    // written as 60 is refused.
    if (!valid_date(year, month, day) || hour > 23 || minute > 59 || second > 59) return false;
    // The digits are written by hand: this runs twice per row of a card listing.
    char buf[32] = {static_cast<char>('0' + year / 1000),
                    static_cast<char>('0' + year / 100 % 10),
                    static_cast<char>('0' + year / 10 % 10),
                    static_cast<char>('0' + year % 10),
                    '-',
                    static_cast<char>('0' + month / 10),
                    static_cast<char>('0' + month % 10),
                    '-',
                    static_cast<char>('0' + day / 10),
                    static_cast<char>('0' + day % 10),
                    separator,
                    static_cast<char>('0' + hour / 10),
                    static_cast<char>('0' + hour % 10),
                    ':',
                    static_cast<char>('0' + minute / 10),
                    static_cast<char>('0' + minute % 10),
                    ':',
                    static_cast<char>('0' + second / 10),
                    static_cast<char>('0' + second % 10)};
    // 19 characters are filled so far; a point and nine digits bring it to 29, within the 32 of
    // buf.
    std::size_t n = 19;
    if (nanos != 0) {
        const std::size_t places = nanos % 1'000'000 == 0 ? 3 : nanos % 1'000 == 0 ? 6 : 9;
        buf[n++] = '.';
        long long div = 100'000'000;
        // div starts at the first decimal place: 500000000 with places = 3 writes 5, 0, 0.
        for (std::size_t k = 0; k < places; ++k, div /= 10) buf[n++] = static_cast<char>('0' + nanos / div % 10);
    }
    out.append(buf, n);
    return true;
}

std::optional<std::string> naive_iso_text(std::string_view s) {
    std::string out;
    if (!append_naive_iso_text(out, s, 'T')) return std::nullopt;
    return out;
}

std::int64_t now_epoch_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string rfc3339_utc(std::chrono::system_clock::time_point t) {
    const Civil c = civil_of(t);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02u", c.year, c.month, c.day, c.hour, c.minute,
                          c.second);
    std::string s(buf, static_cast<std::size_t>(n));
    s += fraction_text(c.nanos);
    s += "+00:00";
    return s;
}

std::string rfc3339_utc_now() { return rfc3339_utc(std::chrono::system_clock::now()); }

std::string sqlite_utc(std::chrono::system_clock::time_point t) {
    // The fraction is left out below; civil_of rounds down, so the text names the second that
    // contains t, also before 1970.
    const Civil c = civil_of(t);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02u:%02u:%02u", c.year, c.month, c.day, c.hour, c.minute,
                          c.second);
    return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace lumora::timeutil
