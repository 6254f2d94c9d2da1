/*
 * Stores quiz sessions and grades them. A session begins as a row without completion data;
 * completing it compares each submitted answer with the stored key, tries to record an attempt for
 * it, then writes the score and the graded answers as JSON into that row. Listing returns a
 * lecture's sessions, finished or not. Connections come from the pool for the length of a function
 * or block, and a database error that ends a call passes through internal_on_error first.
 */
#include <cmath>

#include "core/ids.hpp"
#include "services/quiz/quiz.hpp"

namespace lumora::quiz {

AppResult<std::string> create_session(db::Pool& pool, std::string_view lecture_id, std::string_view mode,
                                      std::optional<std::int64_t> time_limit_seconds, std::int64_t now_ms) {
    std::string id = ids::new_uuid_v4();
    LUMORA_TRY(auto conn, internal_on_error(pool.acquire()));
    auto st = conn->prepare(
        "INSERT INTO quiz_sessions (id, lecture_id, mode, time_limit_seconds, started_at) VALUES (?, ?, ?, ?, ?)");
    st.bind(1, id).bind(2, lecture_id).bind(3, mode).bind(4, time_limit_seconds).bind(5, now_ms);
    LUMORA_CHECK(internal_on_error(st.execute()));
    return id;
}

AppResult<std::vector<records::QuizSession>> list_sessions(db::Pool& pool, std::string_view lecture_id) {
    LUMORA_TRY(auto conn, internal_on_error(pool.acquire()));
    auto st = conn->prepare(
        "SELECT id, lecture_id, mode, time_limit_seconds, started_at, completed_at, score_pct FROM quiz_sessions "
        "WHERE lecture_id = ? ORDER BY started_at DESC");
    st.bind(1, lecture_id);
    std::vector<records::QuizSession> sessions;
    LUMORA_CHECK(internal_on_error(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        LUMORA_TRY(
            auto r,
            (row.read<std::optional<std::string>, std::optional<std::string>, std::string, std::optional<std::int64_t>,
                      std::int64_t, std::optional<std::int64_t>, std::optional<double>>()));
        auto& [id, lecture, mode, limit, started, completed, score] = r;
        records::QuizSession s;
        s.id = std::move(id).value_or("");
        s.lectureId = std::move(lecture).value_or("");
        s.mode = std::move(mode);
        s.timeLimitSeconds = limit;
        s.startedAt = started;
        s.completedAt = completed;
        // A NaN or infinite score is not copied, so no non-finite number reaches the caller.
        if (score && std::isfinite(*score)) s.scorePct = score;
        sessions.push_back(std::move(s));
        return {};
    })));
    return sessions;
}

AppResult<records::QuizSessionResult> complete_session(db::Pool& pool, std::string_view session_id,
                                                       std::span<const args::QuizAnswer> answers, std::int64_t now_ms) {
    records::QuizSessionResult result;
    result.sessionId = std::string(session_id);
    // The total is the number of answers submitted, not of questions in the lecture, so a question
    // answered twice counts twice.
    result.total = answers.size();
    result.answers.reserve(answers.size());
    {
        // This connection and its statements live only in the inner block. The session update
        // below acquires its own, so one call never holds two pooled connections at once.
        LUMORA_TRY(auto conn, internal_on_error(pool.acquire()));
        auto lookup = conn->prepare("SELECT answer_key FROM quizzes WHERE id = ?");
        auto attempt =
            conn->prepare("INSERT INTO quiz_attempts (id, quiz_id, submitted_answer, is_correct) VALUES (?, ?, ?, ?)");
        for (const auto& a : answers) {
            lookup.reset();
            lookup.bind(1, a.quizId);
            LUMORA_TRY(auto stored, internal_on_error(lookup.first_row<std::string>()));
            // Ends the read before the attempt is inserted, so the lookup does not stay open on
            // its row during the write. Both statements are prepared once and must be reset before
            // each new binding.
            lookup.reset();
            // A quiz id without a row is graded against an empty key; the answer still counts
            // towards the total and still appears in the result.
            std::string correct_answer = std::move(stored).value_or("");
            const bool is_correct = answer_matches(a.submittedAnswer, correct_answer);
            if (is_correct) ++result.correct;
            attempt.reset();
            attempt.bind(1, ids::new_uuid_v4()).bind(2, a.quizId).bind(3, a.submittedAnswer).bind(4, is_correct);
            (void)attempt.execute();  // a question that no longer exists refuses its attempt: not an error
            result.answers.push_back({a.quizId, a.submittedAnswer, std::move(correct_answer), is_correct});
        }
    }
    result.scorePct = score_pct(result.correct, result.total);
    const std::string answers_json = json::to_json(result.answers);

    LUMORA_TRY(auto conn, internal_on_error(pool.acquire()));
    auto st = conn->prepare("UPDATE quiz_sessions SET completed_at = ?, score_pct = ?, answers_json = ? WHERE id = ?");
    st.bind(1, now_ms).bind(2, result.scorePct).bind(3, answers_json).bind(4, session_id);
    LUMORA_CHECK(internal_on_error(st.execute()));
    return result;
}

}  // namespace lumora::quiz
