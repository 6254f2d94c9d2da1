// Seeds review-schedule rows, in one transaction with prepared statements (tests and
// benchmarks share it; it does not depend on the test framework).
//
//   auto lib = test::seed_library(*pool, {.lectures = 300});
//   test::seed_schedule(*pool, {.rows = 50'000, .now = now, .lecture_ids = lib->lecture_ids});
//
// Row i (from 0) has the id "srs-0000042" (seven digits), the item type kItemTypes[i%4] and
// the item id "item-0000042"; its next review lies in [now - 30 days, now + 30 days), evenly
// spread in row order (so every bucket of the queue gets rows); every third row (i%3==0)
// belongs to lecture_ids[(i/3) % size] when lecture ids are given; interval (i%60)+1, ease
// 1.3 + (i%13)/10, repetition count i%9, last review at now - 1 day.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/pool.hpp"

namespace lumora::test {

inline constexpr std::array<std::string_view, 4> kItemTypes = {"flashcard", "concept", "quiz", "lecture"};

struct ScheduleSeed {
    std::size_t rows = 1000;
    std::int64_t now = 0;  // ms since the epoch
    std::vector<std::string> lecture_ids;
};

AppResult<void> seed_schedule(db::Pool& pool, const ScheduleSeed& seed);

}  // namespace lumora::test
