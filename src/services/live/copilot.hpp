// The co-pilot window's AI aids: decision detection, interview coaching and note enhancement,
// each one generate_with_fallback call (services/ai/service.hpp) with a fixed system prompt,
// and the demonstration that sends one canned caption and one canned coaching insight.
// Nothing here keeps state or writes a table; the calls block (blocking pool only).
//
// White space is Unicode White_Space (core/white_space.hpp). Texts from the page (buffer,
// notes, context) reach the model exactly as received.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "types/records/live.hpp"

namespace lumora::db {
class Pool;
}

namespace lumora::live {

// The system prompts: eight lines (640 characters) and nine lines (795 characters), each line
// followed by "\n".
extern const std::string_view kDecisionSystemPrompt;
extern const std::string_view kInterviewSystemPrompt;
// The note prompt's two lines (349 characters with their line breaks), and the block put
// before a transcript context (101 characters, starting with "\n").
extern const std::string_view kNotesSystemPrompt;
extern const std::string_view kNotesContextIntro;

inline constexpr std::string_view kNoDecision = "NO_DECISION";
inline constexpr std::string_view kNoQuestion = "NO_QUESTION";

// The model's reply trimmed, or none when the trimmed reply holds `marker` anywhere
// (case-sensitive). An empty reply is an answer: the empty text.
std::optional<std::string> answer_unless_marked(std::string_view reply, std::string_view marker);

// A buffer that is blank gives the no-result object at once (no model call, `pool` unused);
// otherwise the buffer (untrimmed) is the prompt. Errors of generate_with_fallback unchanged.
AppResult<records::DecisionDetection> detect_decision(db::Pool& pool, std::string_view transcript_buffer);
AppResult<records::InterviewAnalysis> analyze_interview(db::Pool& pool, std::string_view transcript_buffer);

// The note prompt, then, when `transcript_context` is present and not blank, the intro block
// and the context untrimmed.
std::string notes_system_prompt(const std::optional<std::string>& transcript_context);
// `raw_notes` as the prompt (empty notes too); the answer is the reply trimmed. Errors of
// generate_with_fallback unchanged.
AppResult<records::EnhancedNotes> enhance_notes(db::Pool& pool, std::string_view raw_notes,
                                                const std::optional<std::string>& transcript_context);

// Emits, back to back, `live_caption_received` (session "sim-123", timestamp now_ms, platform
// "simulation") and `live_coaching_insight` (type "Context", timestamp now_ms + 500).
void simulate_meeting(EventSink& events, std::int64_t now_ms);

}  // namespace lumora::live
