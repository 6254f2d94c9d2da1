/*
 * Turns numbers into JSON text appended to a caller's string. A float is first printed in
 * scientific form by std::to_chars, which yields the shortest digits that read back to the same
 * value; append_float takes that apart into sign, digits and exponent, and layout puts the digits
 * back together in plain or exponent form. Integers go straight through std::to_chars.
 */
#include "json/number.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace lumora::json {
namespace {

// Lays out the shortest significant digits `digits` (no sign, no point); `exp10` is the
// decimal exponent of the first digit. Up to `fixed_max` integer digits are written
// without an exponent, and values down to 10^(small_min + 1) as 0.000ddd.
void layout(std::string& out, std::string_view digits, int exp10, int fixed_max, int small_min) {
    const int len = static_cast<int>(digits.size());
    const int kk = exp10 + 1;  // number of digits before the point
    // The branches split on where the point falls. With the f64 limits 16 and -5, 1e15 has kk = 16
    // and is written out as 1000000000000000.0, while 1e16 has kk = 17 and becomes 1e16. At the
    // small end 1e-5 has kk = -4 and gives 0.00001, while 1e-6 has kk = -5 and keeps its exponent.
    if (kk >= len && kk <= fixed_max) {
        // 1234e7 -> 12340000000.0
        out.append(digits);
        out.append(static_cast<std::size_t>(kk - len), '0');
        out.append(".0");
    } else if (kk > 0 && kk <= fixed_max) {
        // 1234e-2 -> 12.34
        out.append(digits.substr(0, static_cast<std::size_t>(kk)));
        out.push_back('.');
        out.append(digits.substr(static_cast<std::size_t>(kk)));
    } else if (kk <= 0 && kk > small_min) {
        // 1234e-6 -> 0.001234
        out.append("0.");
        out.append(static_cast<std::size_t>(-kk), '0');
        out.append(digits);
    } else {
        // 1234e30 -> 1.234e33
        out.push_back(digits[0]);
        if (len > 1) {
            out.push_back('.');
            out.append(digits.substr(1));
        }
        out.push_back('e');
        char buf[16];
        auto r = std::to_chars(buf, buf + sizeof buf, exp10);
        out.append(buf, r.ptr);
    }
}

template <class F>
void append_float(std::string& out, F v, int fixed_max, int small_min) {
    // The comparison also holds for negative zero, so the sign has to come from signbit.
    if (v == 0) {
        out.append(std::signbit(v) ? "-0.0" : "0.0");
        return;
    }
    char buf[64];
    // The overload for F gives the shortest digits for that type, so 0.1f yields 1e-01 and not the
    // longer digits of its double. For 12.5 the text is 1.25e+01, which leaves digits "125" and
    // exp10 = 1, laid out as 12.5.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    if (s.front() == '-') {
        out.push_back('-');
        s.remove_prefix(1);
    }
    // s = d[.ddd]e[+-]XX
    const auto epos = s.find('e');
    std::string_view mant = s.substr(0, epos);
    int exp10 = 0;
    std::string_view es = s.substr(epos + 1);
    // std::from_chars accepts a minus sign but not a plus, so the plus is dropped first.
    if (!es.empty() && es.front() == '+') es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), exp10);
    char digits[40];
    std::size_t n = 0;
    for (char c : mant)
        if (c != '.') digits[n++] = c;
    layout(out, std::string_view(digits, n), exp10, fixed_max, small_min);
}

}  // namespace

void append_f64(std::string& out, double v) { append_float(out, v, 16, -5); }
void append_f32(std::string& out, float v) { append_float(out, v, 13, -6); }

void append_u64(std::string& out, std::uint64_t v) {
    // The longest result has 20 characters, so the buffer always suffices; no terminator is
    // written, hence the append by range.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_i64(std::string& out, std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

std::string format_f64(double v) {
    std::string s;
    append_f64(s, v);
    return s;
}

std::string format_f32(float v) {
    std::string s;
    append_f32(s, v);
    return s;
}

}  // namespace lumora::json
