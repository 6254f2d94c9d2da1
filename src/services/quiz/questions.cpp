/*
 * Moves quiz questions between the table and the outside: one function writes a lecture's rows as
 * JSON, the other turns an AI reply into new rows. They share only the table, so generated
 * questions appear in the next listing.
 */
#include "core/ids.hpp"
#include "services/ai/service.hpp"
#include "services/quiz/quiz.hpp"
#include "types/records/study_answers.hpp"

namespace lumora::quiz {

AppResult<json::RawJson> list_questions_json(db::Pool& pool, std::string_view lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    // Ids are random UUIDs and carry no order, so the rows are sorted by rowid.
    auto st = conn->prepare(
        "SELECT id, type, difficulty, question, answer_key, options FROM quizzes WHERE lecture_id = ? "
        "ORDER BY rowid ASC");
    st.bind(1, lecture_id);
    json::RawJson out;
    out.text.reserve(1024);
    json::Writer w(out.text);
    w.begin_array();
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        LUMORA_TRY(
            auto q,
            (row.read<std::string, std::string, std::string, std::string, std::string, std::optional<std::string>>()));
        // The names follow the SELECT's column order, as the type list above must too; the JSON
        // keys below have their own order.
        auto& [id, type, difficulty, question, answer_key, options] = q;
        w.begin_object();
        w.key("answerKey");
        w.string(answer_key);
        w.key("difficulty");
        w.string(difficulty);
        w.key("id");
        w.string(id);
        w.key("options");
        if (options)
            w.string(*options);
        else
            w.null();
        w.key("question");
        w.string(question);
        w.key("type");
        w.string(type);
        w.end_object();
        return {};
    }));
    w.end_array();
    return out;
}

AppResult<void> generate_questions(db::Pool& pool, std::string_view lecture_id, std::string_view transcript) {
    // The AI call comes before any connection is borrowed here, so this function holds none while
    // waiting for the reply.
    LUMORA_TRY(auto reply, ai::generate_with_fallback(transcript, kQuizSystemPrompt, pool));
    auto questions = records::read_generated_questions(reply);
    if (!questions) return {};
    for (const auto& q : *questions) {
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare(
            "INSERT INTO quizzes (id, lecture_id, type, difficulty, question, answer_key, options) "
            "VALUES (?, ?, 'mcq', 'medium', ?, ?, ?)");
        st.bind(1, ids::new_uuid_v4()).bind(2, lecture_id).bind(3, q.question).bind(4, q.answerKey).bind(5, q.options);
        LUMORA_CHECK(st.execute());
    }
    return {};
}

}  // namespace lumora::quiz
