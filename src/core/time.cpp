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
    if (frac < 0) {
        frac += 1'000'000'000;
        --secs;
    }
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

}  // namespace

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

std::string fraction_text(long long nanos) {
    if (nanos <= 0) return {};
    int digits_kept = 9;
    if (nanos % 1'000'000 == 0)
        digits_kept = 3;
    else if (nanos % 1'000 == 0)
        digits_kept = 6;
    char buf[10];
    long long v = nanos;
    for (int i = 8; i >= 0; --i) {
        buf[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    std::string out(".");
    out.append(buf, static_cast<std::size_t>(digits_kept));
    return out;
}

std::string rfc3339_utc_now() { return rfc3339_utc(std::chrono::system_clock::now()); }

std::string sqlite_utc(std::chrono::system_clock::time_point t) {
    const Civil c = civil_of(t);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02u:%02u:%02u", c.year, c.month, c.day, c.hour, c.minute,
                          c.second);
    return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace lumora::timeutil
