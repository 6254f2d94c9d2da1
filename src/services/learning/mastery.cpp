/*
 * Keeps per-topic quiz scores up to date and condenses them, with the study days, into one
 * analytics record. Writing goes through a single upsert keyed by topic_key; reading passes the
 * rows to the pure functions of rules.hpp, which decide streaks, hours and topic levels. Recording
 * and reading log a failing statement and carry on, while the reset reports its errors to the
 * caller.
 */
#include "services/learning/mastery.hpp"

#include <cstdio>
#include <vector>

#include "services/learning/rules.hpp"

namespace lumora::learning {
namespace {

// In DO UPDATE SET every column name reads the row before the update, so the mastery
// expression divides the new counts.
constexpr const char* kRecordAnswer =
    "INSERT INTO user_knowledge_profile (topic_id, topic_name, mastery_score, total_quizzes, correct_quizzes, "
    "last_reviewed_at) VALUES (?1, ?2, ?3, 1, ?4, ?5)"
    " ON CONFLICT(topic_id) DO UPDATE SET total_quizzes = total_quizzes + 1,"
    " correct_quizzes = correct_quizzes + ?4,"
    " mastery_score = CAST(correct_quizzes + ?4 AS REAL) / (total_quizzes + 1),"
    " last_reviewed_at = ?5";

// Newest day first is a precondition of walk_study_days, which counts a streak backwards from the
// first row.
constexpr const char* kStudyDays = "SELECT date_str, duration_ms FROM study_streaks ORDER BY date_str DESC";
constexpr const char* kTopics =
    "SELECT topic_name, mastery_score, total_quizzes FROM user_knowledge_profile ORDER BY mastery_score ASC";

// The statements run in this order inside the transaction of reset_learning_history; a table added
// here is cleared under the same commit.
constexpr const char* kResetStatements[] = {
    "DELETE FROM study_sessions",  "DELETE FROM spaced_repetition_schedule",
    "DELETE FROM learning_events", "DELETE FROM user_knowledge_profile",
    "DELETE FROM study_streaks",
};

void log_failure(const char* what, const AppError& e) {
    std::fprintf(stderr, "[LearningAnalytics] %s: %s\n", what, e.display().c_str());
}

AppResult<std::vector<StudyDay>> read_study_days(db::Connection& conn) {
    LUMORA_TRY(auto rows, (conn.prepare(kStudyDays).rows<std::string, std::int64_t>()));
    std::vector<StudyDay> days;
    days.reserve(rows.size());
    for (auto& [date_str, duration_ms] : rows) days.push_back({std::move(date_str), duration_ms});
    return days;
}

// Appends straight into `out`, so an error halfway leaves the topics read so far;
// learning_analytics clears them. Both lists inherit the ascending score order of the query.
AppResult<void> read_topics(db::Connection& conn, records::LearningAnalytics& out) {
    return conn.prepare(kTopics).each_row([&](const db::Statement& row) -> AppResult<void> {
        LUMORA_TRY(auto topic, (row.read<std::string, double, std::int64_t>()));
        auto& [name, score, total] = topic;
        // `name` is moved from here on, which is why the texts below are built from t.topicName,
        // and before `t` itself is moved into a list.
        records::TopicMastery t{std::move(name), score, clamp_to_i32(total), {}, {}};
        switch (topic_level(t.masteryScore)) {
            case TopicLevel::Weak:
                t.status = "weak";
                t.recommendation = "Targeted 15-min revision recommended for " + t.topicName;
                out.weakTopics.push_back(std::move(t));
                break;
            case TopicLevel::Strong:
                t.status = "strong";
                t.recommendation = "Mastered! Challenge yourself with advanced interview problems on " + t.topicName;
                out.strongTopics.push_back(std::move(t));
                ++out.conceptsMastered;
                break;
            // A score from 0.6 up to but not including 0.85 appears in neither list.
            case TopicLevel::Middle: break;
        }
        return {};
    });
}

}  // namespace

// With 3 of 4 answers correct, a right answer stores 4 / 5 = 0.8 and a wrong one 3 / 5 = 0.6; the
// cast to REAL keeps SQLite from dividing as integers. "Graph Theory" and "graph theory" share one
// row because topic_key gives both the same key.
AppResult<void> record_quiz_answer(db::Pool& pool, const std::string& topic_name, bool is_correct, std::int64_t now) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(kRecordAnswer);
    st.bind(1, topic_key(topic_name))
        .bind(2, topic_name)
        .bind(3, is_correct ? 1.0 : 0.0)
        .bind(4, is_correct ? 1 : 0)
        .bind(5, now);
    if (auto r = st.execute(); !r.ok()) log_failure("Failed to record a quiz answer", r.error());
    return {};
}

records::LearningAnalytics learning_analytics(db::Pool& pool, std::int64_t now) {
    records::LearningAnalytics out;
    auto conn = pool.acquire();
    if (!conn.ok()) {
        log_failure("Failed to read the learning analytics", conn.error());
        return out;
    }
    // The two halves fail separately: a failed streak query leaves its three fields at their
    // defaults and the topics are still read.
    if (auto days = read_study_days(**conn); days.ok()) {
        const StreakSummary s = walk_study_days(*days, now);
        out.currentStreakDays = s.current_days;
        out.longestStreakDays = s.longest_days;
        out.totalHoursStudied = hours_studied(s.total_ms);
    } else {
        log_failure("Failed to read the study days", days.error());
    }
    if (auto r = read_topics(**conn, out); !r.ok()) {
        log_failure("Failed to read the topic mastery", r.error());
        out.weakTopics.clear();
        out.strongTopics.clear();
        out.conceptsMastered = 0;
    }
    return out;
}

AppResult<void> reset_learning_history(db::Pool& pool) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    // A failing DELETE returns before the commit, so the deletions ahead of it do not take effect
    // either.
    for (const char* sql : kResetStatements) LUMORA_CHECK(conn->prepare(sql).execute());
    return tx.commit();
}

}  // namespace lumora::learning
