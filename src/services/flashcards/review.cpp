/*
 * Applies one rating to a stored card: the old ease and interval are read, review_schedule and
 * next_review_at work out the new values, one UPDATE writes them, and get_flashcard supplies the
 * answer. The inner blocks end each connection's scope before the next is borrowed, so a call does
 * not wait on the pool while holding one.
 */
#include <chrono>

#include "core/time.hpp"
#include "services/flashcards/flashcards.hpp"
#include "services/flashcards/review_rule.hpp"

namespace lumora::flashcards {

AppResult<records::Flashcard> review_flashcard(db::Pool& pool, std::string_view id, std::uint8_t rating) {
    std::optional<double> ease;
    std::optional<std::int64_t> interval;
    {
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare("SELECT ease_factor, interval_days FROM flashcards WHERE id = ?");
        st.bind(1, id);
        LUMORA_TRY(auto stored, (st.first_row<std::optional<double>, std::optional<std::int64_t>>()));
        // An empty outer optional means no such card; a NULL column arrives as an empty inner
        // optional and goes on to review_schedule, which puts in the default.
        if (!stored) return Err{AppError::db_no_rows()};
        std::tie(ease, interval) = *stored;
    }
    const Schedule next = review_schedule(ease, interval, rating);
    const std::int64_t next_at = next_review_at(next.interval_days, timeutil::now_epoch_ms());
    const std::string reviewed_at = timeutil::rfc3339_utc(std::chrono::system_clock::now());
    {
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare(
            "UPDATE flashcards SET ease_factor = ?, interval_days = ?, next_review_at = ?, last_reviewed_at = ? "
            "WHERE id = ?");
        st.bind(1, next.ease).bind(2, next.interval_days).bind(3, next_at).bind(4, reviewed_at).bind(5, id);
        LUMORA_CHECK(st.execute());
    }
    LUMORA_TRY(auto card, get_flashcard(pool, id));
    if (!card) return Err{AppError::internal("Flashcard not found after update")};
    return std::move(*card);
}

}  // namespace lumora::flashcards
