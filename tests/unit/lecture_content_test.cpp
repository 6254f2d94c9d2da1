// The pure parts of the lecture content services: kept stretches, the concat list, seconds
// and the quiet program runner.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "services/lecture_content/video.hpp"

namespace lumora::lecture_content {
namespace {

using Segs = std::vector<args::TrimSegment>;
using Kept = std::vector<KeptStretch>;

TEST(KeptStretchesTest, CursorWalkMergesAndNeverClamps) {
    // Cuts are start and end times in milliseconds, and the result is what lies between them up to
    // the duration. For 2000–5000 and 4000–8000 the first cut closes the stretch 0–2000 and the
    // cursor ends at 8000. It must never move backwards: in "contained" the inner cut ends at
    // 3000, but the cursor stays at 9000. Stretches of no length are left out.
    struct Case {
        const char* what;
        Segs segments;
        std::int64_t duration;
        Kept kept;
    } cases[] = {
        {"nothing cut", {}, 10000, {{0, 10000}}},
        {"overlapping", {{2000, 5000}, {4000, 8000}}, 10000, {{0, 2000}, {8000, 10000}}},
        {"out of order", {{4000, 8000}, {2000, 5000}}, 10000, {{0, 2000}, {8000, 10000}}},
        {"from the start", {{0, 3000}}, 10000, {{3000, 10000}}},
        {"touching", {{1000, 2000}, {2000, 3000}}, 10000, {{0, 1000}, {3000, 10000}}},
        {"contained", {{1000, 9000}, {2000, 3000}}, 10000, {{0, 1000}, {9000, 10000}}},
        {"equal starts", {{1000, 1500}, {1000, 3000}}, 10000, {{0, 1000}, {3000, 10000}}},
        {"past the end", {{9000, 12000}}, 10000, {{0, 9000}}},
        {"before zero", {{-500, 500}}, 10000, {{500, 10000}}},
        {"whole recording", {{0, 10000}}, 10000, {}},
        {"empty recording", {}, 0, {}},
        {"extremes", {{INT64_MIN, INT64_MAX}}, INT64_MAX, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(kept_stretches(c.segments, c.duration), c.kept) << c.what;
}

TEST(ConcatListTest, SecondsAndQuotedPaths) {
    EXPECT_EQ(seconds_text(0), "0.000");
    EXPECT_EQ(seconds_text(5), "0.005");
    EXPECT_EQ(seconds_text(1234), "1.234");
    EXPECT_EQ(seconds_text(1500), "1.500");
    EXPECT_EQ(seconds_text(10000), "10.000");
    // The full range needs integer arithmetic; a double has 53 bits of precision and would lose
    // the last digits.
    EXPECT_EQ(seconds_text(INT64_MAX), "9223372036854775.807");

    // Every kept stretch names the same file again with its own in and out points.
    EXPECT_EQ(concat_list("/Videos/a.webm", {{0, 1500}, {4000, 9000}}),
              "file '/Videos/a.webm'\ninpoint 0.000\noutpoint 1.500\n"
              "file '/Videos/a.webm'\ninpoint 4.000\noutpoint 9.000\n");
    // A quote cannot stand inside single quotes, so it closes the string, follows escaped, and
    // opens it again. A backslash inside the quotes is literal and stays.
    EXPECT_EQ(concat_list("/v/it's a \\ talk.webm", {{5, 1234}}),
              "file '/v/it'\\''s a \\ talk.webm'\ninpoint 0.005\noutpoint 1.234\n");
    // Nothing kept gives an empty list, which is distinct from the refusal (nullopt) below.
    EXPECT_EQ(concat_list("/v/a.webm", {}), "");
    // A line break would end the directive and start one of the caller's choosing.
    EXPECT_EQ(concat_list("/v/a.webm'\ninpoint 0\nfile '/etc/passwd", {{0, 1}}), std::nullopt);
    EXPECT_EQ(concat_list("/v/a\r.webm", {{0, 1}}), std::nullopt);
}

}  // namespace
}  // namespace lumora::lecture_content
