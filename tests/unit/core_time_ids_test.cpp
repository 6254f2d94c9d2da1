/*
 * Checks how time points become text and how ids are made and judged. The time cases format fixed
 * UTC instants, including one before 1970. The id cases match random ids against a pattern, then
 * run two separate checks over good and bad names.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/ids.hpp"
#include "core/time.hpp"

namespace lumora {
namespace {

TEST(TimeTest, Rfc3339UsesTheFewestFractionDigits) {
    using namespace std::chrono;
    const sys_days day = 2026y / January / 2;
    const auto base = system_clock::time_point(day) + hours(3) + minutes(4) + seconds(5);
    struct Case {
        nanoseconds extra;
        const char* text;
    } cases[] = {
        {nanoseconds(0), "2026-01-02T03:04:05+00:00"},
        {milliseconds(120), "2026-01-02T03:04:05.120+00:00"},
        {microseconds(123456), "2026-01-02T03:04:05.123456+00:00"},
        {nanoseconds(1), "2026-01-02T03:04:05.000000001+00:00"},
    };
    // The cast goes to the clock's own tick, so the one-nanosecond case needs a clock that counts
    // nanoseconds.
    for (const auto& c : cases)
        EXPECT_EQ(timeutil::rfc3339_utc(base + duration_cast<system_clock::duration>(c.extra)), c.text);
    // The fraction is cut off, not rounded: 999 ms does not move the second to 06.
    EXPECT_EQ(timeutil::sqlite_utc(base + milliseconds(999)), "2026-01-02 03:04:05");
    // This lies 500 ms before the epoch, a negative count. Seconds have to be rounded down, since
    // rounding toward zero would land on 1970-01-01.
    const auto before_epoch = system_clock::time_point(sys_days(1969y / December / 31)) + hours(23) + minutes(59) +
                              seconds(59) + milliseconds(500);
    EXPECT_EQ(timeutil::rfc3339_utc(before_epoch), "1969-12-31T23:59:59.500+00:00");
}

TEST(IdsTest, UuidV4FormAndPathSafety) {
    // The fixed 4 is the UUID version, and [89ab] holds the variant bits.
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        auto id = ids::new_uuid_v4();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
    for (const char* bad : {"", ".", "..", "a/b", "/x"}) EXPECT_FALSE(ids::is_safe_path_component(bad)) << bad;
    // The explicit length keeps the NUL inside the view; a plain literal would end at "a".
    EXPECT_FALSE(ids::is_safe_path_component(std::string_view("a\0b", 3)));
    for (const char* good : {"abc", "a.b", "...", "session-1 (copy)"}) EXPECT_TRUE(ids::is_safe_path_component(good));
}

// The rule for an outside id that becomes one file name.
TEST(IdsTest, SessionIdRule) {
    // The id is a std::string so that the NUL case keeps its three bytes. Length is limited to
    // 200: 200 characters pass and 201 fail.
    struct Case {
        std::string id;
        bool ok;
    } cases[] = {
        {"abc", true},
        {"a.b-c_d e", true},
        {"1700000000000", true},
        {"\u00e9t\u00e9", true},
        {std::string(200, 'x'), true},
        {"...", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"a\\b", false},
        {"..\\x", false},
        {"C:", false},
        {std::string("a\0b", 3), false},
        {"a\nb", false},
        {"tab\t", false},
        {"del\x7f", false},
        {std::string(201, 'x'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(ids::is_valid_session_id(c.id), c.ok) << c.id;
}

}  // namespace
}  // namespace lumora
