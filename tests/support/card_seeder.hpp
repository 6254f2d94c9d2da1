// Seeds flashcards for tests and benchmarks, in one transaction with prepared statements (no
// test framework needed).
//
//   auto seeded = test::seed_cards(*pool, {.cards = 50'000, .now_ms = now});
//
// What it writes, all of it deterministic:
// - `lectures` lectures "card-lecture-0", ... (title "Deck i");
// - card i (from 0) "card-000000" (six digits) of lecture i % lectures, question "Question i",
//   answer "Answer i", difficulty cycling easy, medium, hard;
// - created_at alternating between SQLite's text ("2024-01-01 00:00:05") for even i and RFC
//   3339 with a fraction of 3, 6 or 9 digits for odd i, one second apart per card;
// - even cards never reviewed (next_review_at and last_reviewed_at NULL, the schema's ease
//   and interval); odd cards overdue: next_review_at = now_ms - 1000 × (i + 1), ease 2.36,
//   interval 6, last_reviewed_at RFC 3339.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "database/pool.hpp"

namespace lumora::test {

struct CardSeed {
    std::size_t cards = 100;
    std::size_t lectures = 10;
    std::int64_t now_ms = 0;
};

struct SeededCards {
    std::vector<std::string> lecture_ids;
    std::vector<std::string> card_ids;  // in seeding order
};

AppResult<SeededCards> seed_cards(db::Pool& pool, const CardSeed& seed);

}  // namespace lumora::test
