// Flashcards: the row reading shared by every query, the list and due queries, create, edit,
// delete, the review and AI decks. Statements run one by one, each on a connection borrowed
// for it; nothing here opens a transaction. Every value is a bound parameter.
//
// Files: cards.cpp (row reading, queries, create, edit, delete, AI decks), review.cpp (the
// review; its arithmetic is review_rule.hpp).
//
// Errors: a failing statement, and a stored date-time that does not read, give Database
// ("Database error: …"); the re-reads after a write give the Internal texts named below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "json/codec.hpp"
#include "types/records/study.hpp"

namespace lumora::flashcards {

// The current row of a query over the ten card columns (id, lecture_id, question, answer,
// difficulty, ease_factor, interval_days, next_review_at, created_at, last_reviewed_at). NULL reads as: id and lecture
// id "", difficulty "medium", ease 2.5, interval 1, created "" and last reviewed null. `createdAt` and `lastReviewedAt`
// are rendered by timeutil::naive_iso_text (the clock digits of the text's own offset), with a blank for
// the "T"; a text that does not read is a Database decode error naming the column.
AppResult<records::Flashcard> read_flashcard(const db::Statement& row);

// The card with this id, none when no row has it.
AppResult<std::optional<records::Flashcard>> get_flashcard(db::Pool& pool, std::string_view id);

// The lecture's cards ordered by the stored created_at text, as one JSON array.
AppResult<json::RawJson> list_flashcards_json(db::Pool& pool, std::string_view lecture_id);

// The cards due at `now_ms` (never reviewed, or next_review_at <= now), of one lecture or of
// all, never-reviewed first and then the most overdue, as one JSON array.
AppResult<json::RawJson> due_flashcards_json(db::Pool& pool, const std::optional<std::string>& lecture_id,
                                             std::int64_t now_ms);

// A new card (ease 2.5, interval 1, created_at the column's default), read back. An unknown
// lecture fails the insert (foreign key). Error when the re-read finds nothing: Internal
// "Failed to retrieve created flashcard" (the row stays).
AppResult<records::Flashcard> create_flashcard(db::Pool& pool, std::string_view lecture_id, std::string_view question,
                                               std::string_view answer, std::string_view difficulty);

// New question and answer text; the schedule is left as it is. Error when the re-read finds
// nothing (also for an unknown id): Internal "Flashcard not found".
AppResult<records::Flashcard> update_flashcard(db::Pool& pool, std::string_view id, std::string_view question,
                                               std::string_view answer);

// Deletes the card if there is one.
AppResult<void> delete_flashcard(db::Pool& pool, std::string_view id);

// One review (review_rule.hpp): reads the stored ease and interval (no row: Database with the
// no-rows text), reads the clock for next_review_at, reads it again for last_reviewed_at (RFC
// 3339 UTC), writes the four columns and reads the card back. Error when the re-read finds
// nothing: Internal "Flashcard not found after update". No other table is written.
AppResult<records::Flashcard> review_flashcard(db::Pool& pool, std::string_view id, std::uint8_t rating);

inline constexpr std::string_view kDeckSystemPrompt =
    "Generate comprehensive flashcards from the lecture. Return a JSON array of objects with 'question', "
    "'answer', and 'difficulty' (easy/medium/hard) fields. Generate 10-20 cards covering key concepts.";

// Asks the AI layer for a deck from the transcript (sent unchanged) and stores every usable
// card of the reply (records::read_generated_cards), one INSERT each, no transaction. An AI
// error is returned unchanged; a reply that is not a JSON array stores nothing and succeeds.
// The first failing insert stops it with Database; the cards stored before it stay.
AppResult<void> generate_flashcards(db::Pool& pool, std::string_view lecture_id, std::string_view transcript);

}  // namespace lumora::flashcards
