/*
 * Computes each column from the row index and the seed's `now`, so equal seeds give equal rows.
 * The inserts share one transaction, committed only after the loop has run to its end.
 */
#include "support/schedule_fixture.hpp"

#include <cstdio>
#include <optional>

namespace lumora::test {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;

std::string numbered(const char* prefix, std::size_t i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%07zu", prefix, i);
    return buf;
}

}  // namespace

AppResult<void> seed_schedule(db::Pool& pool, const ScheduleSeed& seed) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    const std::int64_t first = seed.now - 30 * kDayMs;
    const std::int64_t span = 60 * kDayMs;
    // With `rows` at 0 the body does not run, which keeps the division by `seed.rows` below from
    // being reached.
    for (std::size_t i = 0; i < seed.rows; ++i) {
        std::optional<std::string> lecture;
        if (i % 3 == 0 && !seed.lecture_ids.empty()) lecture = seed.lecture_ids[(i / 3) % seed.lecture_ids.size()];
        auto st = conn->prepare(
            "INSERT INTO spaced_repetition_schedule (id, item_type, item_id, lecture_id, next_review_at, "
            "interval_days, ease_factor, repetition_count, last_reviewed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // The step is a whole number of ms, rounded down, so the last row stays inside the span:
        // 50,000 rows give 103,680 ms, and row 49,999 lands 103,680 ms before its end.
        st.bind(1, numbered("srs-", i))
            .bind(2, kItemTypes[i % kItemTypes.size()])
            .bind(3, numbered("item-", i))
            .bind(4, lecture)
            .bind(5, first + static_cast<std::int64_t>(i) * (span / static_cast<std::int64_t>(seed.rows)))
            .bind(6, static_cast<std::int64_t>(i % 60 + 1))
            .bind(7, 1.3 + static_cast<double>(i % 13) / 10)
            .bind(8, static_cast<std::int64_t>(i % 9))
            .bind(9, seed.now - kDayMs);
        LUMORA_CHECK(st.execute());
    }
    return tx.commit();
}

}  // namespace lumora::test
