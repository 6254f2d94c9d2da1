/*
 * Stores, lists and generates flashcards. Single cards come back as records through
 * read_flashcard, while the listings go straight to JSON through cards_json. That function tries
 * append_card_row on each row and falls back to read_flashcard and the record writer when the fast
 * path declines. The two paths must agree on defaults and formats, since one listing can mix them.
 * New cards, whether made by hand or generated, pass through insert_card.
 */
#include "services/flashcards/flashcards.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/ids.hpp"
#include "core/time.hpp"
#include "services/ai/service.hpp"
#include "types/records/study_answers.hpp"

namespace lumora::flashcards {
namespace {

// The columns are read by position, 0 to 9, so a column added or moved has to change in all four
// SELECT texts, in append_card_row and in read_flashcard together.
constexpr std::string_view kSelectById =
    "SELECT id, lecture_id, question, answer, difficulty, ease_factor, interval_days, next_review_at, created_at, "
    "last_reviewed_at FROM flashcards WHERE id = ?";
constexpr std::string_view kSelectByLecture =
    "SELECT id, lecture_id, question, answer, difficulty, ease_factor, interval_days, next_review_at, created_at, "
    "last_reviewed_at FROM flashcards WHERE lecture_id = ? ORDER BY created_at ASC";
// A card without a next review time counts as due and sorts before the dated ones.
constexpr std::string_view kSelectDue =
    "SELECT id, lecture_id, question, answer, difficulty, ease_factor, interval_days, next_review_at, created_at, "
    "last_reviewed_at FROM flashcards WHERE next_review_at IS NULL OR next_review_at <= ? "
    "ORDER BY next_review_at ASC NULLS FIRST";
constexpr std::string_view kSelectDueOfLecture =
    "SELECT id, lecture_id, question, answer, difficulty, ease_factor, interval_days, next_review_at, created_at, "
    "last_reviewed_at FROM flashcards WHERE lecture_id = ? AND (next_review_at IS NULL OR next_review_at <= ?) "
    "ORDER BY next_review_at ASC NULLS FIRST";
// The literals 2.5 and 1 are the values that the readers also substitute for a NULL ease and
// interval. next_review_at is not set here, so without a table default a new card is due at once.
constexpr std::string_view kInsert =
    "INSERT INTO flashcards (id, lecture_id, question, answer, difficulty, ease_factor, interval_days) "
    "VALUES (?, ?, ?, ?, ?, 2.5, 1)";

constexpr std::string_view kNotADateTime = "not a date-time (YYYY-MM-DD HH:MM:SS or RFC 3339)";

AppResult<std::string> rendered_time(const db::Statement& row, int column) {
    // Callers test for NULL first; here any class other than TEXT is an error, taken from
    // row.text.
    if (row.column_type(column) != SQLITE_TEXT) return Err{row.text(column).error()};
    // The clock digits of the text's own offset, shown with a blank between date and time.
    std::string rendered;
    if (!timeutil::append_naive_iso_text(rendered, row.text_view(column), ' '))
        return Err{AppError::db_decode(row.column_name(column), kNotADateTime)};
    return rendered;
}

// Writes the current row as read_flashcard and the record writer would, straight from the
// statement's columns: no record, no copies of the texts, the date-times rendered in place.
// Answers false (and leaves `out` as it found it) for any row it does not take, a column of an
// unexpected storage class or a date-time that does not read; the caller then goes the long way,
// which writes the same row or names the error.
bool append_card_row(std::string& out, const db::Statement& row) {
    // Marks where this row begins, so that a row given up half-way can be cut off without touching
    // the rows before it.
    const std::size_t start = out.size();
    // Each key text carries its own punctuation: the opening brace comes with the id and the
    // commas with the later keys, so the calls must stay in this order.
    auto text_or = [&](int c, std::string_view key, std::string_view absent) {
        out.append(key);
        const int type = row.column_type(c);
        if (type == SQLITE_NULL) {
            json::append_quoted_valid(out, absent);
            return true;
        }
        if (type != SQLITE_TEXT) return false;
        json::append_quoted(out, row.text_view(c));
        return true;
    };
    // A failure may leave an opening quote behind, which the final resize removes. NULL is left to
    // the callers because the two date columns render it differently.
    auto date_time = [&](int c) {
        const int type = row.column_type(c);
        if (type != SQLITE_TEXT) return false;
        out.push_back('"');
        if (!timeutil::append_naive_iso_text(out, row.text_view(c), ' ')) return false;
        out.push_back('"');
        return true;
    };
    bool ok = text_or(0, "{\"id\":", "") && text_or(1, ",\"lectureId\":", "");
    // question and answer have no default in read_flashcard, so a NULL must be declined here
    // before text_or would write it as an empty string.
    ok = ok && row.column_type(2) == SQLITE_TEXT && text_or(2, ",\"question\":", "");
    ok = ok && row.column_type(3) == SQLITE_TEXT && text_or(3, ",\"answer\":", "");
    ok = ok && text_or(4, ",\"difficulty\":", "medium");
    if (ok) {
        const int type = row.column_type(5);
        ok = type == SQLITE_NULL || type == SQLITE_INTEGER || type == SQLITE_FLOAT;
        // An INTEGER ease is converted to a double by SQLite. The 0.0 for a wrong type is only
        // filler, cut away with the rest of the row.
        const double ease = type == SQLITE_NULL ? 2.5 : ok ? sqlite3_column_double(row.handle(), 5) : 0.0;
        out.append(",\"easeFactor\":");
        // JSON has no notation for infinity or NaN, so such an ease is written as null.
        if (std::isfinite(ease)) {
            json::append_f64(out, ease);
        } else {
            out.append("null");
        }
    }
    // A value of another type, such as a REAL interval, still appends the default text but clears
    // ok, so the loop breaks and the row is cut back.
    for (int c : {6, 7}) {
        if (!ok) break;
        const int type = row.column_type(c);
        ok = type == SQLITE_NULL || type == SQLITE_INTEGER;
        out.append(c == 6 ? ",\"intervalDays\":" : ",\"nextReviewAt\":");
        if (type == SQLITE_INTEGER) {
            json::append_i64(out, sqlite3_column_int64(row.handle(), c));
        } else {
            out.append(c == 6 ? "1" : "null");  // interval 1 by default, no next review
        }
    }
    if (ok) {
        out.append(",\"createdAt\":");
        // A NULL creation time becomes an empty string, whereas a NULL last review below becomes
        // null.
        if (row.is_null(8)) {
            out.append("\"\"");
        } else {
            ok = date_time(8);
        }
    }
    if (ok) {
        out.append(",\"lastReviewedAt\":");
        if (row.is_null(9)) {
            out.append("null");
        } else {
            ok = date_time(9);
        }
    }
    if (!ok) {
        out.resize(start);
        return false;
    }
    out.push_back('}');
    return true;
}

// Every row of a card query as one JSON array, written as it is read into one buffer.
AppResult<json::RawJson> cards_json(db::Statement& st) {
    // The last answer's size, so that a long listing is not copied through every doubling.
    static std::atomic<std::size_t> last_size{0};
    json::RawJson out;
    // After an answer of 100000 bytes the next one reserves 104096. The size is only a hint shared
    // by all callers, so relaxed ordering is enough: a poor guess costs spare memory or a
    // reallocation, not a wrong result.
    out.text.reserve(std::max<std::size_t>(4096, last_size.load(std::memory_order_relaxed) + 4096));
    out.text.push_back('[');
    bool first = true;
    std::string slow;
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        if (!first) out.text.push_back(',');
        first = false;
        // The comma is already in place, and a declined row is cut back to just after it, so the
        // slow path can append its text at the same spot.
        if (append_card_row(out.text, row)) return {};
        // A row that this path cannot read either ends the whole listing with its error; no
        // partial array is returned.
        LUMORA_TRY(auto card, read_flashcard(row));
        // The buffer is reused from row to row, so the previous slow row has to be cleared out
        // first.
        slow.clear();
        json::Writer w(slow);
        json::write(w, card);
        out.text.append(slow);
        return {};
    }));
    out.text.push_back(']');
    last_size.store(out.text.size(), std::memory_order_relaxed);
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

// A NULL id, lecture, difficulty, ease or interval takes a default, while question and answer are
// read as required text. A default changed here must change in append_card_row too, or the same
// card would differ between a listing and a single read.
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
    // An unknown id is not an error at this level; create_flashcard and update_flashcard turn the
    // empty optional into their own messages.
    if (!found) return std::optional<records::Flashcard>{};
    LUMORA_TRY(auto card, read_flashcard(st));
    return std::optional<records::Flashcard>(std::move(card));
}

AppResult<json::RawJson> list_flashcards_json(db::Pool& pool, std::string_view lecture_id) {
    // conn is declared before st, so the statement is destroyed while the connection is still
    // held.
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(kSelectByLecture);
    st.bind(1, lecture_id);
    return cards_json(st);
}

AppResult<json::RawJson> due_flashcards_json(db::Pool& pool, const std::optional<std::string>& lecture_id,
                                             std::int64_t now_ms) {
    LUMORA_TRY(auto conn, pool.acquire());
    // Only an absent lecture id asks for every lecture; an empty string is still a value and is
    // matched as one.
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
    // The row is read back so that the answer also carries the columns the insert does not set, as
    // the database holds them.
    LUMORA_TRY(auto card, get_flashcard(pool, id));
    if (!card) return Err{AppError::internal("Failed to retrieve created flashcard")};
    return std::move(*card);
}

AppResult<records::Flashcard> update_flashcard(db::Pool& pool, std::string_view id, std::string_view question,
                                               std::string_view answer) {
    {
        // The block ends the use of this connection before get_flashcard acquires its own, so one
        // update does not hold two at once.
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare("UPDATE flashcards SET question = ?, answer = ? WHERE id = ?");
        st.bind(1, question).bind(2, answer).bind(3, id);
        LUMORA_CHECK(st.execute());
    }
    LUMORA_TRY(auto card, get_flashcard(pool, id));
    // An UPDATE that matches no row still succeeds, so an unknown id is noticed only by this read.
    if (!card) return Err{AppError::internal("Flashcard not found")};
    return std::move(*card);
}

AppResult<void> delete_flashcard(db::Pool& pool, std::string_view id) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare("DELETE FROM flashcards WHERE id = ?");
    st.bind(1, id);
    // Deleting an id that does not exist succeeds as well, since the number of rows is not looked
    // at.
    LUMORA_CHECK(st.execute());
    return {};
}

AppResult<void> generate_flashcards(db::Pool& pool, std::string_view lecture_id, std::string_view transcript) {
    // No connection is held by this function while the reply is being generated; insert_card
    // acquires one for each card afterwards.
    LUMORA_TRY(auto reply, ai::generate_with_fallback(transcript, kDeckSystemPrompt, pool));
    auto cards = records::read_generated_cards(reply);
    // A reply that does not read as cards counts as success with nothing inserted, so the caller
    // cannot tell it from an empty deck.
    if (!cards) return {};
    // The inserts share no transaction: if the third of five cards fails, the first two stay
    // stored and the error is returned.
    for (const auto& card : *cards)
        LUMORA_CHECK(insert_card(pool, ids::new_uuid_v4(), lecture_id, card.question, card.answer, card.difficulty));
    return {};
}

}  // namespace lumora::flashcards
