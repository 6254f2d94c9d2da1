// Today's plan and the study coach: fixed rules over the most recently saved study session,
// the items due for review and the weak topic reviewed longest ago. No AI is asked.
#pragma once

#include <cstdint>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "types/records/study.hpp"

namespace lumora::learning {

// "Today's Focus": continue the lecture of the newest session (25 min, deleted lectures
// included), revise the weak topic reviewed longest ago (15 min), and always a practice quiz
// (10 min); the total is the sum. A failing query counts as no row and is logged
// ("[LearningAnalytics]"), so the plan always holds the practice task.
records::DailyLearningPlan daily_learning_plan(db::Pool& pool);

// Up to three suggestions, in this order: resume the newest session's lecture (its video
// position in whole minutes), the count of items due at or before `now`, strengthen the weak
// topic reviewed longest ago. Errors: Database when any query fails (nothing is answered).
AppResult<std::vector<records::StudyCoachSuggestion>> study_coach_suggestions(db::Pool& pool, std::int64_t now);

}  // namespace lumora::learning
