// quiz_list and the quiz-session commands through the dispatcher: the question records, the
// sessions' rows, grading, scores, the stored answers, and database failures as Internal.
#include <gtest/gtest.h>

#include "core/time.hpp"
#include "support/database_commands.hpp"
#include "support/expect_errors.hpp"

namespace lumora {
namespace {

using json::Value;
using Rows = std::vector<std::string>;

class QuizTest : public test::DbCommandTest {
protected:
    void SetUp() override {
        test::DbCommandTest::SetUp();
        // Sessions refer to their lecture by a foreign key that the database enforces, so the
        // lectures must exist before a session is created.
        lecture("L1");
        lecture("L2");
    }

    // The values are pasted into the SQL text, so ids and answer keys must not contain a single
    // quote.
    void question(const std::string& id, const std::string& answer_key, const std::string& lecture_id = "L1") {
        sql("INSERT INTO quizzes (id, lecture_id, type, difficulty, question, answer_key, options) VALUES ('" + id +
            "', '" + lecture_id + "', 'mcq', 'easy', 'Question " + id + "', '" + answer_key + "', '[]')");
    }

    // Requires the command to succeed and returns its raw text, so the tests can compare field
    // order and the printed form of the score.
    std::string complete(const std::string& session, const std::string& answers) {
        return ok("quiz_sessions_complete", R"({"sessionId":")" + session + R"(","answers":)" + answers + "}");
    }
};

TEST_F(QuizTest, ListedQuestionsInInsertionOrder) {
    // The ids are deliberately not in alphabetical order, so sorting by id would be noticed, and
    // the row of L2 must not turn up in the list of L1.
    sql("INSERT INTO quizzes (id, lecture_id, type, difficulty, question, answer_key, options) VALUES "
        "('z', 'L1', 'true_false', 'hard', 'Is it \"so\"?', 'true', '[]'),"
        "('a', 'L1', 'mcq', 'medium', 'Pick', 'B', '[\"A\",\"B\"]'),"
        "('m', 'L1', 'short_answer', 'easy', 'Why', 'because', NULL),"
        "('g', 'L1', 'mcq', 'medium', '', '', 'null'),"
        "('o', 'L2', 'mcq', 'medium', 'Other', 'x', NULL)");
    // The options come back as the stored text and are not parsed: '[]' is the string "[]", the
    // text 'null' is the string "null", and SQL NULL alone becomes a JSON null.
    EXPECT_EQ(ok("quiz_list", R"({"lectureId":"L1"})"),
              R"([{"answerKey":"true","difficulty":"hard","id":"z","options":"[]","question":"Is it \"so\"?",)"
              R"("type":"true_false"},)"
              R"({"answerKey":"B","difficulty":"medium","id":"a","options":"[\"A\",\"B\"]","question":"Pick",)"
              R"("type":"mcq"},)"
              R"({"answerKey":"because","difficulty":"easy","id":"m","options":null,"question":"Why",)"
              R"("type":"short_answer"},)"
              R"({"answerKey":"","difficulty":"medium","id":"g","options":"null","question":"","type":"mcq"}])");
    EXPECT_EQ(ok("quiz_list", R"({"lectureId":"nobody"})"), "[]");
}

TEST_F(QuizTest, CreateAndList) {
    // The two clock readings bracket the call, so started_at can be checked as milliseconds
    // without knowing the exact value.
    const std::int64_t before = timeutil::now_epoch_ms();
    const Value first = ok_value("quiz_sessions_create", R"({"lectureId":"L1","mode":"practice"})");
    const std::int64_t after = timeutil::now_epoch_ms();
    ASSERT_TRUE(first.is_string());
    EXPECT_EQ(first.get<std::string>().size(), 36u);
    // Neither the mode nor the limit is checked against a range: an unknown mode, zero, a negative
    // number and the largest 64-bit integer are all accepted and stored.
    ok("quiz_sessions_create", R"({"lectureId":"L1","mode":"whatever","timeLimitSeconds":null})");
    ok("quiz_sessions_create", R"({"lectureId":"L1","mode":"exam","timeLimitSeconds":0})");
    ok("quiz_sessions_create", R"({"lectureId":"L1","mode":"exam","timeLimitSeconds":-90})");
    ok("quiz_sessions_create", R"({"lectureId":"L2","mode":"exam","timeLimitSeconds":9223372036854775807})");
    const auto started = count("SELECT started_at FROM quiz_sessions WHERE id = '" + first.get<std::string>() + "'");
    EXPECT_GE(started, before);
    EXPECT_LE(started, after);

    // Newest first: give the rows distinct start times.
    sql("UPDATE quiz_sessions SET started_at = CASE mode WHEN 'practice' THEN 1 WHEN 'whatever' THEN 2 "
        "ELSE 3 + coalesce(-time_limit_seconds, 0) END WHERE lecture_id = 'L1'");
    sql("UPDATE quiz_sessions SET completed_at = 77, score_pct = 50.5 WHERE mode = 'practice'");
    const Value list = ok_value("quiz_sessions_list", R"({"lectureId":"L1"})");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].at("timeLimitSeconds"), -90);
    EXPECT_EQ(list[1].at("timeLimitSeconds"), 0);
    EXPECT_TRUE(list[2].at("timeLimitSeconds").is_null());
    EXPECT_EQ(list[2].at("mode"), "whatever");
    // Parsed and written again, the fields come out in alphabetical order, so this compares
    // values. The order in which the command writes them is checked on raw text below.
    EXPECT_EQ(list[3].dump(), R"({"completedAt":77,"id":)" + first.dump() +
                                  R"(,"lectureId":"L1","mode":"practice","scorePct":50.5,"startedAt":1,)"
                                  R"("timeLimitSeconds":null})");
    EXPECT_TRUE(list[0].at("scorePct").is_null());
    EXPECT_TRUE(list[0].at("completedAt").is_null());
    const std::string key_order = ok("quiz_sessions_list", R"({"lectureId":"L2"})");
    EXPECT_TRUE(key_order.starts_with(R"([{"id":")")) << key_order;
    // The largest limit must come back digit for digit; a detour through a floating-point number
    // would end in 808 instead of 807.
    EXPECT_NE(key_order.find(R"(","lectureId":"L2","mode":"exam","timeLimitSeconds":9223372036854775807,"startedAt":)"),
              std::string::npos)
        << key_order;
    EXPECT_TRUE(key_order.ends_with(R"(,"completedAt":null,"scorePct":null}])")) << key_order;
    EXPECT_EQ(ok("quiz_sessions_list", R"({"lectureId":"nobody"})"), "[]");
}

TEST_F(QuizTest, CompletionGradesScoresAndStores) {
    question("q1", "mitochondria");
    question("q2", "Paris");
    question("q3", "école");
    // The word ends in the final form of sigma, and the answer is sent in capitals. It matches
    // just when the comparison treats the capital sigma at the end of a word as equal to that
    // form.
    question("q4", "\u03bf\u03b4\u03bf\u03c2");
    const std::string id = ok_value("quiz_sessions_create", R"({"lectureId":"L1","mode":"exam"})").get<std::string>();
    const std::int64_t before = timeutil::now_epoch_ms();
    // The answers cover trimming and case: q1 has a space before and a Unicode space after, and q3
    // and q4 differ from their keys in the case of non-ASCII letters. For the unknown question the
    // key is empty, so the blank answer counts as correct and "anything" does not. That makes four
    // of six.
    const std::string result = complete(id, R"([{"quizId":"q1","submittedAnswer":" Mitochondria\u2003"},)"
                                            R"({"quizId":"q2","submittedAnswer":"B"},)"
                                            R"({"quizId":"q3","submittedAnswer":"\u00c9COLE"},)"
                                            R"({"quizId":"q4","submittedAnswer":"\u039f\u0394\u039f\u03a3"},)"
                                            R"({"quizId":"gone","submittedAnswer":"  "},)"
                                            R"({"quizId":"gone","submittedAnswer":"anything"}])");
    const std::int64_t after = timeutil::now_epoch_ms();
    // The raw string is broken off for the wide space because an escape inside it would stay as
    // typed. The command sends back the character itself, with the answer untrimmed.
    const std::string answers =
        R"([{"quizId":"q1","submittedAnswer":" Mitochondria)"
        "\u2003"
        R"(","correctAnswer":"mitochondria","isCorrect":true},)"
        R"({"quizId":"q2","submittedAnswer":"B","correctAnswer":"Paris","isCorrect":false},)"
        R"({"quizId":"q3","submittedAnswer":"ÉCOLE","correctAnswer":"école","isCorrect":true},)"
        R"({"quizId":"q4","submittedAnswer":"ΟΔΟΣ","correctAnswer":"οδος","isCorrect":true},)"
        R"({"quizId":"gone","submittedAnswer":"  ","correctAnswer":"","isCorrect":true},)"
        R"({"quizId":"gone","submittedAnswer":"anything","correctAnswer":"","isCorrect":false}])";
    EXPECT_EQ(result, R"({"sessionId":")" + id + R"(","total":6,"correct":4,"scorePct":66.66666666666666,"answers":)" +
                          answers + "}");
    // The stored answers are the same list's compact text; attempts only for existing questions.
    EXPECT_EQ(rows("SELECT answers_json, score_pct FROM quiz_sessions WHERE id = '" + id + "'"),
              Rows{answers + "|66.6666666666667"});
    const auto done = count("SELECT completed_at FROM quiz_sessions");
    EXPECT_GE(done, before);
    EXPECT_LE(done, after);
    // Six answers give four attempts, as the two for the unknown question are graded but not
    // logged. The submitted text is kept untrimmed.
    EXPECT_EQ(rows("SELECT quiz_id, submitted_answer, is_correct FROM quiz_attempts ORDER BY rowid"),
              (Rows{"q1| Mitochondria\u2003|1", "q2|B|0", "q3|ÉCOLE|1", "q4|ΟΔΟΣ|1"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM quiz_attempts WHERE length(id) = 36"), 4);
}

TEST_F(QuizTest, ScoresEmptyUnknownAndRepeatedSessions) {
    question("q1", "a");
    question("q2", "b");
    question("q3", "c");
    const std::string id = ok_value("quiz_sessions_create", R"({"lectureId":"L1","mode":"exam"})").get<std::string>();
    // Divide first: one of three is 33.33333333333333, not 33.333333333333336.
    const std::string third =
        complete(id, R"([{"quizId":"q1","submittedAnswer":"a"},)"
                     R"({"quizId":"q2","submittedAnswer":"x"},{"quizId":"q3","submittedAnswer":"x"}])");
    EXPECT_NE(third.find(R"("total":3,"correct":1,"scorePct":33.33333333333333,)"), std::string::npos) << third;

    // Completing again overwrites the session and logs the attempts again.
    EXPECT_EQ(complete(id, "[]"), R"({"sessionId":")" + id + R"(","total":0,"correct":0,"scorePct":0.0,"answers":[]})");
    EXPECT_EQ(rows("SELECT score_pct, answers_json, completed_at IS NOT NULL FROM quiz_sessions"), Rows{"0.0|[]|1"});
    // The three attempts of the first completion stay, and the empty list adds none.
    EXPECT_EQ(count("SELECT COUNT(*) FROM quiz_attempts"), 3);

    // An unknown session is graded and answered; no session row appears.
    EXPECT_EQ(complete("nobody", R"([{"quizId":"q2","submittedAnswer":"B"}])"),
              R"({"sessionId":"nobody","total":1,"correct":1,"scorePct":100.0,"answers":[{"quizId":"q2",)"
              R"("submittedAnswer":"B","correctAnswer":"b","isCorrect":true}]})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM quiz_sessions"), 1);
    // The attempt is logged even though its session does not exist, so the total goes from three
    // to four.
    EXPECT_EQ(count("SELECT COUNT(*) FROM quiz_attempts"), 4);
}

TEST_F(QuizTest, DatabaseFailuresAreInternal) {
    question("q1", "a");
    question("q2", "b");
    test::expect_errors(
        *this,
        {
            {"quiz_sessions_create", R"({"lectureId":"nobody","mode":"exam"})",
             "Internal error: error returned from database: (code: 787) FOREIGN KEY constraint failed"},
            {"quiz_sessions_create", R"({"lectureId":"L1","mode":"exam","timeLimitSeconds":1.5})",
             "invalid args `timeLimitSeconds` for command `quiz_sessions_create`: invalid type: floating point `1.5`, "
             "expected i64"},
            {"quiz_sessions_complete", R"({"sessionId":"s","answers":[{"quizId":"q1"}]})",
             "invalid args `answers` for command `quiz_sessions_complete`: missing field `submittedAnswer`"},
        });
    // Created after the failing calls above, so it is the one row in the table, and the queries
    // below can do without a condition on the id.
    const std::string id = ok_value("quiz_sessions_create", R"({"lectureId":"L1","mode":"exam"})").get<std::string>();

    // A failing look-up stops at that answer: earlier attempts stay, the session is untouched.
    sql("UPDATE quizzes SET answer_key = X'42' WHERE id = 'q2'");  // no longer a text
    EXPECT_EQ(fails("quiz_sessions_complete", R"({"sessionId":")" + id +
                                                  R"(","answers":[{"quizId":"q1","submittedAnswer":"a"},)"
                                                  R"({"quizId":"q2","submittedAnswer":"b"}]})"),
              "Internal error: error occurred while decoding column answer_key: mismatched types; expected TEXT, "
              "found BLOB");
    // The attempt for q1 was written before q2 was looked up and is not rolled back, so grading
    // and logging go answer by answer. The session is updated after the last one.
    EXPECT_EQ(rows("SELECT quiz_id FROM quiz_attempts"), Rows{"q1"});
    EXPECT_EQ(rows("SELECT completed_at, score_pct, answers_json FROM quiz_sessions"), Rows{"NULL|NULL|NULL"});

    // A failing update is Internal too; the attempts are logged by then.
    sql("CREATE TRIGGER refuse BEFORE UPDATE ON quiz_sessions BEGIN SELECT RAISE(ABORT, 'read only'); END;");
    EXPECT_EQ(fails("quiz_sessions_complete",
                    R"({"sessionId":")" + id + R"(","answers":[{"quizId":"q1","submittedAnswer":"a"}]})"),
              "Internal error: error returned from database: (code: 1811) read only");
    // One attempt from the call that failed on q2 and one from this call, which stayed although
    // the session update was refused.
    EXPECT_EQ(count("SELECT COUNT(*) FROM quiz_attempts"), 2);
    sql("DROP TABLE quiz_attempts; DROP TABLE quiz_sessions");
    EXPECT_TRUE(fails("quiz_sessions_list", R"({"lectureId":"L1"})")
                    .starts_with("Internal error: error returned "
                                 "from database: (code: 1) no such "
                                 "table: quiz_sessions"));
}

}  // namespace
}  // namespace lumora
