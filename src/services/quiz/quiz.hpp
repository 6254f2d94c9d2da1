// Quiz questions (table `quizzes`) and graded quiz sessions (`quiz_sessions`, with the
// per-question log `quiz_attempts`). Statements run one by one, no transaction; every value is
// a bound parameter.
//
// Files: questions.cpp (listing, AI generation), sessions.cpp (create, list, complete),
// grading.cpp (the grading rule).
//
// Errors: the question commands give Database ("Database error: …"); every database failure
// that stops a session command is Internal carrying the database's text ("Internal error: …").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "json/codec.hpp"
#include "types/args/study.hpp"
#include "types/records/study.hpp"

namespace lumora::quiz {

// The lecture's questions in insertion order, as one JSON array of objects with the keys
// answerKey, difficulty, id, options, question, type (in that order); `options` is the stored
// text as a JSON string, or null for SQL NULL.
AppResult<json::RawJson> list_questions_json(db::Pool& pool, std::string_view lecture_id);

inline constexpr std::string_view kQuizSystemPrompt =
    "Generate a multiple choice quiz from the lecture. Return a JSON array of objects with 'question', "
    "'answer_key', and 'options' (array of strings).";

// Asks the AI layer for questions about the transcript (sent unchanged) and stores one 'mcq',
// 'medium' row per element of the reply (records::read_generated_questions), one INSERT each,
// no transaction. An AI error is returned unchanged; a reply that is not a JSON array stores
// nothing and succeeds; the first failing insert stops it with Database, earlier rows stay.
AppResult<void> generate_questions(db::Pool& pool, std::string_view lecture_id, std::string_view transcript);

// --- grading (pure) ---------------------------------------------------------------------------

// Both texts trimmed of Unicode white space, lower-cased with the full Unicode mapping
// (language-neutral, final sigma included), then compared byte for byte. Nothing else is
// normalised: an option letter does not match its option's text.
bool answer_matches(std::string_view submitted, std::string_view stored);

// correct / total × 100 in that order (divide first); 0 when there are no answers.
double score_pct(std::uint64_t correct, std::uint64_t total);

// --- sessions ---------------------------------------------------------------------------------

// A new session started at `now_ms`; its id. Mode and limit are stored as given.
AppResult<std::string> create_session(db::Pool& pool, std::string_view lecture_id, std::string_view mode,
                                      std::optional<std::int64_t> time_limit_seconds, std::int64_t now_ms);

// The lecture's sessions, newest start first.
AppResult<std::vector<records::QuizSession>> list_sessions(db::Pool& pool, std::string_view lecture_id);

// Grades every answer against its question's answer_key ("" for a missing question), logs one
// attempt each (a refused attempt, such as one for a missing question, is ignored), stores the
// completion time `now_ms`, the score and the graded answers' JSON on the session (an unknown
// session changes no row) and answers the result. A failed answer-key lookup stops it: the
// attempts logged before stay, the session is not updated.
AppResult<records::QuizSessionResult> complete_session(db::Pool& pool, std::string_view session_id,
                                                       std::span<const args::QuizAnswer> answers, std::int64_t now_ms);

}  // namespace lumora::quiz
