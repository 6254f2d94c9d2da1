#include "services/flashcards/flashcards.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"
#include "services/ai/service.hpp"
#include "types/records/study_answers.hpp"

namespace lumora::flashcards {
namespace {

constexpr std::string_view kSelectById =
    "SELECT id, lecture_id, question, answer, difficulty, ease_factor, interval_days, next_review_at, created_at, "
    "last_reviewed_at FROM flashcards WHERE id = ?";
constexpr std::string_view kSelectByLecture =
    "SELECT id, lecture_id, question, answer, difficulty, ease_factor, interval_days, next_review_at, created_at, "
    "last_reviewed_at FROM flashcards WHERE lecture_id = ? ORDER BY created_at ASC";
constexpr std::string_view kSelectDue =
    "SELECT id, lecture_id, question, answer, difficulty, ease_factor, interval_days, next_review_at, created_at, "
    "last_reviewed_at FROM flashcards WHERE next_review_at IS NULL OR next_review_at <= ? "
    "ORDER BY next_review_at ASC NULLS FIRST";
constexpr std::string_view kSelectDueOfLecture =
    "SELECT id, lecture_id, question, answer, difficulty, ease_factor, interval_days, next_review_at, created_at, "
    "last_reviewed_at FROM flashcards WHERE lecture_id = ? AND (next_review_at IS NULL OR next_review_at <= ?) "
    "ORDER BY next_review_at ASC NULLS FIRST";
constexpr std::string_view kInsert =
    "INSERT INTO flashcards (id, lecture_id, question, answer, difficulty, ease_factor, interval_days) "
    "VALUES (?, ?, ?, ?, ?, 2.5, 1)";

constexpr std::string_view kNotADateTime = "not a date-time (YYYY-MM-DD HH:MM:SS or RFC 3339)";

AppResult<std::string> rendered_time(const db::Statement& row, int column) {
    if (row.column_type(column) != SQLITE_TEXT) return Err{row.text(column).error()};
    // The clock digits of the text's own offset, shown with a blank between date and time.
    auto rendered = timeutil::naive_iso_text(row.text_view(column));
    if (!rendered) return Err{AppError::db_decode(row.column_name(column), kNotADateTime)};
    (*rendered)[10] = ' ';
    return std::move(*rendered);
}

// Every row of a card query as one JSON array, written as it is read.
AppResult<json::RawJson> cards_json(db::Statement& st) {
    json::RawJson out;
    out.text.reserve(4096);
    json::Writer w(out.text);
    w.begin_array();
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        LUMORA_TRY(auto card, read_flashcard(row));
        json::write(w, card);
        return {};
    }));
    w.end_array();
    return out;
}

AppResult<void> insert_card(db::Pool& pool, std::string_view id, std::string_view lecture_id, std::string_view question,
                            std::string_view answer, std::string_view difficulty) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(kInsert);
    st.bind(1, id).bind(2, lecture_id).bind(3, question).bind(4, answer).bind(5, difficulty);
    LUMORA_CHECK(st.execute());
    return {};
}

}  // namespace

AppResult<records::Flashcard> read_flashcard(const db::Statement& row) {
    records::Flashcard card;
    LUMORA_TRY(auto id, row.opt_text(0));
    LUMORA_TRY(auto lecture_id, row.opt_text(1));
    LUMORA_TRY(card.question, row.text(2));
    LUMORA_TRY(card.answer, row.text(3));
    LUMORA_TRY(auto difficulty, row.opt_text(4));
    LUMORA_TRY(auto ease, row.get<std::optional<double>>(5));
    LUMORA_TRY(auto interval, row.opt_int64(6));
    LUMORA_TRY(card.nextReviewAt, row.opt_int64(7));
    card.id = std::move(id).value_or("");
    card.lectureId = std::move(lecture_id).value_or("");
    card.difficulty = std::move(difficulty).value_or("medium");
    card.easeFactor = ease.value_or(2.5);
    card.intervalDays = interval.value_or(1);
    if (!row.is_null(8)) { LUMORA_TRY(card.createdAt, rendered_time(row, 8)); }
    if (!row.is_null(9)) {
        LUMORA_TRY(auto last, rendered_time(row, 9));
        card.lastReviewedAt = std::move(last);
    }
    return card;
}

AppResult<std::optional<records::Flashcard>> get_flashcard(db::Pool& pool, std::string_view id) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(kSelectById);
    st.bind(1, id);
    LUMORA_TRY(bool found, st.step());
    if (!found) return std::optional<records::Flashcard>{};
    LUMORA_TRY(auto card, read_flashcard(st));
    return std::optional<records::Flashcard>(std::move(card));
}

AppResult<json::RawJson> list_flashcards_json(db::Pool& pool, std::string_view lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(kSelectByLecture);
    st.bind(1, lecture_id);
    return cards_json(st);
}

AppResult<json::RawJson> due_flashcards_json(db::Pool& pool, const std::optional<std::string>& lecture_id,
                                             std::int64_t now_ms) {
    LUMORA_TRY(auto conn, pool.acquire());
    if (!lecture_id) {
        auto st = conn->prepare(kSelectDue);
        st.bind(1, now_ms);
        return cards_json(st);
    }
    auto st = conn->prepare(kSelectDueOfLecture);
    st.bind(1, *lecture_id).bind(2, now_ms);
    return cards_json(st);
}

AppResult<records::Flashcard> create_flashcard(db::Pool& pool, std::string_view lecture_id, std::string_view question,
                                               std::string_view answer, std::string_view difficulty) {
    const std::string id = ids::new_uuid_v4();
    LUMORA_CHECK(insert_card(pool, id, lecture_id, question, answer, difficulty));
    LUMORA_TRY(auto card, get_flashcard(pool, id));
    if (!card) return Err{AppError::internal("Failed to retrieve created flashcard")};
    return std::move(*card);
}

AppResult<records::Flashcard> update_flashcard(db::Pool& pool, std::string_view id, std::string_view question,
                                               std::string_view answer) {
    {
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare("UPDATE flashcards SET question = ?, answer = ? WHERE id = ?");
        st.bind(1, question).bind(2, answer).bind(3, id);
        LUMORA_CHECK(st.execute());
    }
    LUMORA_TRY(auto card, get_flashcard(pool, id));
    if (!card) return Err{AppError::internal("Flashcard not found")};
    return std::move(*card);
}

AppResult<void> delete_flashcard(db::Pool& pool, std::string_view id) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare("DELETE FROM flashcards WHERE id = ?");
    st.bind(1, id);
    LUMORA_CHECK(st.execute());
    return {};
}

AppResult<void> generate_flashcards(db::Pool& pool, std::string_view lecture_id, std::string_view transcript) {
    LUMORA_TRY(auto reply, ai::generate_with_fallback(transcript, kDeckSystemPrompt, pool));
    auto cards = records::read_generated_cards(reply);
    if (!cards) return {};
    for (const auto& card : *cards)
        LUMORA_CHECK(insert_card(pool, ids::new_uuid_v4(), lecture_id, card.question, card.answer, card.difficulty));
    return {};
}

}  // namespace lumora::flashcards
