/*
 * Checks and normalises a date-time text in one pass from left to right. One position is shared by
 * digits and expect, which advance it only on success, and render_stored_datetime calls them in
 * the order of the text: date, separator, clock, optional fraction, optional offset. The form is
 * settled before the calendar and clock ranges, and the output is then built from the parsed
 * numbers, with the offset checked but not applied.
 */
#include "core/stored_time.hpp"

#include <cstdint>

#include "core/time.hpp"

namespace lumora::timeutil {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `n` digits at `pos`.
bool digits(std::string_view s, std::size_t& pos, std::size_t n, unsigned& out) {
    // pos never passes s.size(), so the unsigned subtraction cannot wrap.
    if (s.size() - pos < n) return false;
    unsigned v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = s[pos + i];
        if (!is_digit(c)) return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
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

unsigned days_in_month(unsigned year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    // month must be 1 to 12 here; the caller tests that first.
    return kDays[month - 1];
}

void append2(std::string& out, unsigned v) {
    out += static_cast<char>('0' + v / 10);
    out += static_cast<char>('0' + v % 10);
}

}  // namespace

Result<std::string, std::string> render_stored_datetime(std::string_view s) {
    std::size_t pos = 0;
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(s, pos, 4, year) || !expect(s, pos, '-') || !digits(s, pos, 2, month) || !expect(s, pos, '-') ||
        !digits(s, pos, 2, day))
        return Err{std::string("input contains invalid characters")};
    if (pos >= s.size()) return Err{std::string("premature end of input")};
    const char sep = s[pos++];
    const bool rfc = sep == 'T' || sep == 't';
    if (!rfc && sep != ' ') return Err{std::string("input contains invalid characters")};
    if (!digits(s, pos, 2, hour) || !expect(s, pos, ':') || !digits(s, pos, 2, minute) || !expect(s, pos, ':') ||
        !digits(s, pos, 2, second))
        return Err{std::string("input contains invalid characters")};

    long long nanos = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        std::size_t n = 0;
        while (pos < s.size() && is_digit(s[pos]) && n < 9) {
            nanos = nanos * 10 + (s[pos] - '0');
            ++pos;
            ++n;
        }
        if (n == 0) return Err{std::string("input contains invalid characters")};
        // Stricter than append_naive_iso_text, which drops the digits past the ninth.
        if (pos < s.size() && is_digit(s[pos])) return Err{std::string("fraction of more than 9 digits")};
        // Scales to nanoseconds: ".25" leaves nanos = 25 and n = 2, and seven more factors of ten
        // give 250000000.
        for (; n < 9; ++n) nanos *= 10;
    }

    if (pos < s.size()) {
        const char c = s[pos++];
        if (c == 'Z' || c == 'z') {
            // UTC
        } else if (c == '+' || c == '-') {
            unsigned oh = 0, om = 0;
            if (!digits(s, pos, 2, oh) || !expect(s, pos, ':') || !digits(s, pos, 2, om))
                return Err{std::string("input contains invalid characters")};
            if (oh > 23 || om > 59) return Err{std::string("input is out of range")};
        } else {
            return Err{std::string("input contains invalid characters")};
        }
    } else if (rfc) {
        // A text with "T" must carry an offset; the form with a space may end after the seconds or
        // the fraction.
        return Err{std::string("premature end of input")};
    }
    if (pos != s.size()) return Err{std::string("trailing input")};

    // The order matters: days_in_month indexes a table by month, so the month range has to be
    // tested before the call. 2023-02-29 fails here, 2024-02-29 passes, and a second of 60 is
    // refused.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return Err{std::string("input is out of range")};

    std::string out;
    // 19 characters for date and clock, then a point and up to nine digits.
    out.reserve(29);
    out += static_cast<char>('0' + year / 1000);
    out += static_cast<char>('0' + year / 100 % 10);
    append2(out, year % 100);
    out += '-';
    append2(out, month);
    out += '-';
    append2(out, day);
    out += ' ';
    append2(out, hour);
    out += ':';
    append2(out, minute);
    out += ':';
    append2(out, second);
    out += fraction_text(nanos);
    // Value and error are both std::string, which disables the plain value constructor;
    // std::in_place marks this as the success.
    return Result<std::string, std::string>(std::in_place, std::move(out));
}

}  // namespace lumora::timeutil
