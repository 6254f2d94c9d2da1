// Topic mastery (`user_knowledge_profile`), the learning analytics over it and the study days
// (`study_streaks`, which nothing in the program writes), and the reset of the whole learning
// history.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "types/records/study.hpp"

namespace lumora::learning {

// Records one quiz answer for the topic of that name (key: rules.hpp, topic_key) at `now`, in
// one upsert: a new topic starts at 1 answer with mastery 1.0 or 0.0 and keeps the name as
// given; a known one counts the answer and takes mastery = correct / total from the new
// counts (its stored name stays). Overlapping answers are all counted.
// Errors: Database when no connection can be had. A failing statement is logged
// ("[LearningAnalytics]") and the answer is not recorded; the call still succeeds.
AppResult<void> record_quiz_answer(db::Pool& pool, const std::string& topic_name, bool is_correct, std::int64_t now);

// Streaks and hours from the study days (rules.hpp, walk_study_days) and the weak and strong
// topics (weakest first; weak below 0.6, strong from 0.85, counted as mastered concepts).
// Never fails: a failing streak query gives zeros, a failing topic query empty lists and 0
// (no connection: both), each logged ("[LearningAnalytics]").
records::LearningAnalytics learning_analytics(db::Pool& pool, std::int64_t now);

// Empties study_sessions, spaced_repetition_schedule, learning_events, user_knowledge_profile
// and study_streaks in one BEGIN IMMEDIATE transaction: all five or none (Database error).
// Flashcards, quizzes and quiz sessions are kept.
AppResult<void> reset_learning_history(db::Pool& pool);

}  // namespace lumora::learning
