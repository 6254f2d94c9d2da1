// The oral examiner (grill-me) and the note expander: one model call each over the lecture's
// newest summary or its oldest transcripts. Nothing written, no event, no state kept.
//
//   LUMORA_TRY(auto reply, chat::grill_me_reply(pool, lecture_id, history, "I think it is O(n log n)"));
//   LUMORA_TRY(auto notes, chat::augment_notes(pool, lecture_id, draft));
//
// Block until the model answers: run them on the blocking pool.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "types/args/chat.hpp"

namespace lumora::chat {

inline constexpr std::string_view kNoSummary = "No summary available.";
inline constexpr std::string_view kNoTranscript = "No transcript available.";
inline constexpr std::string_view kNotesSystemPrompt =
    "You are an expert note-taker. Expand and enrich the user's shorthand notes based on the meeting transcript. "
    "Maintain the user's structure exactly.";
inline constexpr std::size_t kNotesContextBytes = 6'000;

// The examiner's system prompt around the lecture summary.
std::string grill_me_system_prompt(std::string_view summary);

// The examiner's prompt: the earlier turns, so the examiner can judge the answer to its own
// last question, then the utterance. With turns: "Earlier in this exam:\n", one line per turn
// ("Student: {}" for role "user", "Examiner: {}" for any other), an empty line; then
// "Student says: {}". Only the newest turns whose lines fit in kGrillHistoryBytes are kept,
// whole; a last turn of the user equal to the utterance is not repeated. Without turns, the
// prompt is "Student says: {}" alone.
inline constexpr std::size_t kGrillHistoryBytes = 12'000;
std::string grill_me_prompt(std::span<const args::ChatMessage> history, std::string_view user_message);

// The student's utterance answered under the examiner prompt grounded on the newest summary
// ("No summary available." when the lecture has none; an empty stored summary is used as
// it is), with grill_me_prompt as the question. The reply unchanged. Errors: Database for the
// summary read; the model's error unchanged.
AppResult<std::string> grill_me_reply(db::Pool& pool, const std::string& lecture_id,
                                      std::span<const args::ChatMessage> history, std::string_view user_message);

// The context of the note expander: the transcripts joined by "\n\n", empty ones included
// ("No transcript available." when there is none or every one is empty), cut to its first
// 6,000 bytes, backed off to a character boundary.
std::string notes_context(std::span<const std::string> transcripts);
// The note expander's prompt around the context and the user's draft.
std::string notes_prompt(std::string_view context, std::string_view draft);

// The five oldest transcripts (the earliest stored first among equal times) as context, one
// model call; the answer unchanged. Errors: Database for the transcript query; the model's
// error unchanged.
AppResult<std::string> augment_notes(db::Pool& pool, std::string_view lecture_id, std::string_view draft);

}  // namespace lumora::chat
