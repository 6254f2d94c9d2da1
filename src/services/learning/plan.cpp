/*
 * Builds a short task list for the day and a list of coaching suggestions from the same small
 * queries. The query helpers return an empty optional when no row matches and an error when the
 * query fails. The two public functions differ in how they treat that error: the daily plan logs
 * it through or_none and leaves the task out, while the coach stops and passes it on.
 */
#include "services/learning/plan.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <tuple>

namespace lumora::learning {
namespace {

// The inner join drops a session that has no lecture row, so the newest session that still has one
// is taken.
constexpr const char* kNewestSession =
    "SELECT s.lecture_id, s.video_timestamp_ms, l.title FROM study_sessions s"
    " JOIN lectures l ON s.lecture_id = l.id ORDER BY s.updated_at DESC LIMIT 1";
// The bound 0.6 repeats the Weak limit of topic_level in rules.cpp; changing one alone would make
// the plan and the analytics disagree on which topics are weak.
constexpr const char* kWeakestTopic =
    "SELECT topic_name FROM user_knowledge_profile WHERE mastery_score < 0.6 ORDER BY last_reviewed_at ASC LIMIT 1";
constexpr const char* kDueCount = "SELECT COUNT(*) as count FROM spaced_repetition_schedule WHERE next_review_at <= ?";

// The fields are filled by position from the columns of kNewestSession, so their order must match
// the SELECT. Swapping the two strings would still compile and put the title where the id belongs.
struct NewestSession {
    std::string lecture_id;
    std::int64_t video_timestamp_ms = 0;
    std::string title;
};

AppResult<std::optional<NewestSession>> newest_session(db::Connection& conn) {
    LUMORA_TRY(auto row, (conn.prepare(kNewestSession).first_row<std::string, std::int64_t, std::string>()));
    if (!row) return std::optional<NewestSession>{};
    return std::optional<NewestSession>{std::make_from_tuple<NewestSession>(std::move(*row))};
}

AppResult<std::optional<std::string>> weakest_topic(db::Connection& conn) {
    return conn.prepare(kWeakestTopic).first_row<std::string>();
}

AppResult<std::int64_t> due_count(db::Connection& conn, std::int64_t now) {
    LUMORA_TRY(auto count, conn.prepare(kDueCount).bind(1, now).first_row<std::int64_t>());
    // COUNT(*) yields a row even for an empty table, so a missing row is treated as an error and
    // not as zero.
    if (!count) return Err{AppError::db_no_rows()};
    return *count;
}

// The value of a plan query, or none (logged) when it failed.
template <class T>
std::optional<T> or_none(AppResult<std::optional<T>> r, const char* what) {
    // An empty optional passes through unlogged: having no session or no weak topic is a normal
    // outcome.
    if (r.ok()) return std::move(*r);
    std::fprintf(stderr, "[LearningAnalytics] %s: %s\n", what, r.error().display().c_str());
    return std::nullopt;
}

}  // namespace

records::DailyLearningPlan daily_learning_plan(db::Pool& pool) {
    records::DailyLearningPlan plan;
    plan.focusTitle = "Today's Focus";
    if (auto conn = pool.acquire(); conn.ok()) {
        if (auto s = or_none(newest_session(**conn), "Failed to read the newest study session"))
            plan.tasks.push_back({"continue_lecture", "Continue '" + s->title + "'", s->lecture_id, 25, "high"});
        if (auto topic = or_none(weakest_topic(**conn), "Failed to read the weak topics"))
            plan.tasks.push_back({"revise_topic", "Revise Weak Topic: " + *topic, std::nullopt, 15, "high"});
    } else {
        std::fprintf(stderr, "[LearningAnalytics] Failed to plan the day: %s\n", conn.error().display().c_str());
    }
    // Stands outside the connection branch, so the practice task is added even when no connection
    // could be had.
    plan.tasks.push_back({"practice_quiz", "Practice 5-min Spaced Repetition Quiz", std::nullopt, 10, "medium"});
    // Summed from the tasks actually added: 25 + 15 + 10 = 50 minutes with all three, 10 with the
    // quiz alone.
    for (const auto& t : plan.tasks) plan.totalEstimatedMinutes += t.estimatedMinutes;
    return plan;
}

AppResult<std::vector<records::StudyCoachSuggestion>> study_coach_suggestions(db::Pool& pool, std::int64_t now) {
    LUMORA_TRY(auto conn, pool.acquire());
    std::vector<records::StudyCoachSuggestion> out;
    LUMORA_TRY(auto session, newest_session(*conn));
    if (session) {
        // Integer division drops the seconds: 754,000 ms becomes 12 and is shown as "12m".
        const std::int64_t minutes = session->video_timestamp_ms / 60'000;
        out.push_back({"continue_" + session->lecture_id, "Resume '" + session->title + "'",
                       "Picked up right at " + std::to_string(minutes) + "m. Restores your exact tab and notes.",
                       "continue", session->lecture_id, 20, "play"});
    }
    LUMORA_TRY(auto due, due_count(*conn, now));
    // With nothing due the suggestion is left out, so the list never shows "0 Items".
    if (due > 0) {
        out.push_back({"due_revision", std::to_string(due) + " Items Due for Revision",
                       "Quick 10-minute spaced repetition session to lock in memory.", "review", std::nullopt, 10,
                       "rotate-ccw"});
    }
    LUMORA_TRY(auto topic, weakest_topic(*conn));
    if (topic) {
        // The id carries the topic name as stored, not the key made by topic_key.
        out.push_back({"weak_" + *topic, "Strengthen " + *topic,
                       "Your quiz score was lower on this topic. Take a 5-minute refresher.", "quiz", std::nullopt, 5,
                       "zap"});
    }
    return out;
}

}  // namespace lumora::learning
