// The transfer library's time-out text, "Operation timed out after N milliseconds …", checked
// against the limit a test set: N is the time the library measured, which can read a
// millisecond under the limit, or more than it on a busy machine.
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <string>
#include <string_view>

namespace lumora::test {

// `text` is `prefix` + "Operation timed out after N milliseconds…", with N at least the limit
// less 50 ms and under ten times the limit (so a call that waited for some other, longer
// time-out fails).
inline ::testing::AssertionResult timed_out_near(std::string_view text, std::string_view prefix,
                                                 std::chrono::milliseconds limit) {
    const std::string lead = std::string(prefix) + "Operation timed out after ";
    if (!text.starts_with(lead)) return ::testing::AssertionFailure() << "not a time-out: " << text;
    const std::string_view rest = text.substr(lead.size());
    long long ms = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), ms);
    if (ec != std::errc{} || !std::string_view(end, rest.data() + rest.size()).starts_with(" milliseconds"))
        return ::testing::AssertionFailure() << "no milliseconds in: " << text;
    if (ms < limit.count() - 50 || ms >= limit.count() * 10)
        return ::testing::AssertionFailure() << ms << " ms against a limit of " << limit.count() << " ms: " << text;
    return ::testing::AssertionSuccess();
}

}  // namespace lumora::test
