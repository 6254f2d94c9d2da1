/*
 * Writes lectures first and then flashcards that refer to them, and returns the ids of both in the
 * order of insertion. Each value is computed from the card's index and the given time, so two runs
 * with the same seed produce the same rows. A failed step returns early with its error, before the
 * commit.
 */
#include "support/card_seeder.hpp"

#include <chrono>
#include <cstdio>

#include "core/time.hpp"

namespace lumora::test {

AppResult<SeededCards> seed_cards(db::Pool& pool, const CardSeed& seed) {
    static constexpr const char* kDifficulties[] = {"easy", "medium", "hard"};
    // Nanoseconds that need 3, 6 and 9 digits: .250, .123456 and .987654321.
    static constexpr std::int64_t kFractions[] = {250'000'000, 123'456'000, 987'654'321};
    SeededCards out;
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    for (std::size_t l = 0; l < seed.lectures; ++l) {
        std::string id = "card-lecture-" + std::to_string(l);
        LUMORA_CHECK(conn->prepare("INSERT INTO lectures (id, title, duration_ms, source) VALUES (?, ?, 1000, 'extension')")
                         .bind(1, id)
                         .bind(2, "Deck " + std::to_string(l))
                         .execute());
        out.lecture_ids.push_back(std::move(id));
    }
    const auto base = std::chrono::sys_days{std::chrono::year{2024} / 1 / 1};
    for (std::size_t i = 0; i < seed.cards; ++i) {
        // Zero padding keeps text order equal to seeding order up to card 999999. The longest
        // 64-bit index also fits in the buffer: 5 + 20 characters and the terminator.
        char id[32];
        std::snprintf(id, sizeof id, "card-%06zu", i);
        const auto at = base + std::chrono::seconds(i);
        const bool reviewed = i % 2 == 1;
        // Odd cards take the fractions in turn: i / 2 % 3 is 0, 1, 2 for cards 1, 3, 5 and 0 again
        // for card 7.
        std::string created = reviewed ? timeutil::rfc3339_utc(at + std::chrono::nanoseconds(kFractions[i / 2 % 3]))
                                       : timeutil::sqlite_utc(at);
        auto st = conn->prepare(
            reviewed ? "INSERT INTO flashcards (id, lecture_id, question, answer, difficulty, created_at, ease_factor, "
                       "interval_days, next_review_at, last_reviewed_at) VALUES (?, ?, ?, ?, ?, ?, 2.36, 6, ?, ?)"
                     : "INSERT INTO flashcards (id, lecture_id, question, answer, difficulty, created_at) "
                       "VALUES (?, ?, ?, ?, ?, ?)");
        st.bind(1, id)
            .bind(2, out.lecture_ids[i % seed.lectures])
            .bind(3, "Question " + std::to_string(i))
            .bind(4, "Answer " + std::to_string(i))
            .bind(5, kDifficulties[i % 3])
            .bind(6, created);
        // Only the longer statement has parameters 7 and 8. Higher cards are further overdue: card
        // 1 by 2 s, card 3 by 4 s.
        if (reviewed) {
            st.bind(7, seed.now_ms - 1000 * static_cast<std::int64_t>(i + 1));
            st.bind(8, timeutil::rfc3339_utc(at + std::chrono::hours(1)));
        }
        LUMORA_CHECK(st.execute());
        out.card_ids.emplace_back(id);
    }
    LUMORA_CHECK(tx.commit());
    return out;
}

}  // namespace lumora::test
