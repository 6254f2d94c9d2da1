// The saved study position, the daily plan and the study coach through the dispatcher:
// save_session_state, get_session_state, get_daily_learning_plan and
// get_ai_study_coach_suggestions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/time.hpp"
#include "json/codec.hpp"
#include "services/learning/plan.hpp"
#include "support/database_commands.hpp"
#include "types/records/study.hpp"

namespace lumora::test {
namespace {

// Covers what a student meets on coming back: the saved position in a lecture, and the plan and
// the suggestions built from it. Saving through the command leaves a session row, a visit event
// and a newer lecture date, which the tests read back by command and by SQL. The plan and the
// coach draw on the latest session, the weak topics and the due items, so their tests fill those
// tables and compare the complete JSON. The two lectures have different dates to make their order
// in the library definite.
class LearningSessionTest : public DbCommandTest {
protected:
    void SetUp() override {
        DbCommandTest::SetUp();
        sql("INSERT INTO lectures (id, title, duration_ms, updated_at) VALUES "
            "('lec-a', 'Signals', 0, '2024-01-01T00:00:00+00:00'), ('lec-b', 'Optics', 0, "
            "'2024-01-02T00:00:00+00:00')");
    }

    // Takes the session as ready JSON text, so a test can leave out a key or choose how a number
    // is written, which a typed record would hide.
    void save(const std::string& session_json) {
        EXPECT_EQ(ok("save_session_state", R"({"session":)" + session_json + "}"), "null");
    }
    // Returns the text and not a record, because the answer for a lecture without a saved state is
    // a plain null.
    std::string state_of(const std::string& lecture) {
        const auto a = invoke("get_session_state", R"({"lectureId":)" + json::quote(lecture) + "}");
        EXPECT_TRUE(a.ok) << a.json;
        return a.json;
    }
    // Neither this nor coach looks at the success flag; the callers compare or decode the text,
    // and an error would not match it.
    std::string plan() { return invoke("get_daily_learning_plan").json; }
    std::string coach() { return invoke("get_ai_study_coach_suggestions").json; }
};

TEST_F(LearningSessionTest, SavedStateComesBack) {
    EXPECT_EQ(state_of("lec-a"), "null");
    const std::int64_t before = timeutil::now_epoch_ms();
    // The layout is itself JSON carried as a string, hence the escaped quotes; it must come back
    // unescaped once and otherwise unchanged. The time of 5 cannot match the clock, so it would be
    // noticed if it were stored.
    save(R"({"lectureId":"lec-a","videoTimestampMs":65000,"activeTab":"notes","scrollPosition":120,)"
         R"("openNoteId":"note-1","workspaceLayoutJson":"{\"split\":0.5}","updatedAt":5})");
    const std::int64_t after = timeutil::now_epoch_ms();

    auto first = json::decode_text<records::SessionState>(state_of("lec-a"));
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->videoTimestampMs, 65000);
    EXPECT_EQ(first->scrollPosition, 120.0);
    EXPECT_EQ(first->openNoteId, "note-1");
    EXPECT_EQ(first->workspaceLayoutJson, R"({"split":0.5})");
    EXPECT_GE(first->updatedAt, before);  // the clock's time, not the 5 it was given
    EXPECT_LE(first->updatedAt, after);
    // The type SQLite stored is checked because reading the value as a double hides it: 120 is
    // kept as an integer, while the 120.5 saved below stays a real number.
    EXPECT_EQ(rows("SELECT typeof(scroll_position) FROM study_sessions"), std::vector<std::string>{"integer"});

    // A second save replaces every field; missing optional keys become null.
    save(R"({"lectureId":"lec-a","videoTimestampMs":0,"activeTab":"transcript","scrollPosition":120.5,"updatedAt":0})");
    auto second = json::decode_text<records::SessionState>(state_of("lec-a"));
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->activeTab, "transcript");
    EXPECT_EQ(second->scrollPosition, 120.5);
    EXPECT_EQ(second->openNoteId, std::nullopt);
    EXPECT_EQ(second->workspaceLayoutJson, std::nullopt);
    EXPECT_EQ(rows("SELECT typeof(scroll_position) FROM study_sessions"), std::vector<std::string>{"real"});

    // There is one session per lecture however often it is saved, but each save adds its own visit
    // event, so two saves leave one row here and two events below.
    EXPECT_EQ(count("SELECT COUNT(*) FROM study_sessions"), 1);
    EXPECT_EQ(rows("SELECT lecture_id, event_type, duration_ms, metadata_json FROM learning_events"),
              (std::vector<std::string>{"lec-a|lecture_open|0|NULL", "lec-a|lecture_open|0|NULL"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM learning_events WHERE created_at BETWEEN " + std::to_string(before) +
                    " AND " + std::to_string(timeutil::now_epoch_ms())),
              2);
}

TEST_F(LearningSessionTest, SavingMovesTheLectureUpInTheLibrary) {
    // Newest date first: lec-b was set up a day later than lec-a. Saving a position in lec-a must
    // turn this order round.
    EXPECT_EQ(ids_of(ok_value("lectures_list")), (std::vector<std::string>{"lec-b", "lec-a"}));
    save(R"({"lectureId":"lec-a","videoTimestampMs":1,"activeTab":"notes","scrollPosition":0,"updatedAt":0})");
    EXPECT_EQ(ids_of(ok_value("lectures_list")), (std::vector<std::string>{"lec-a", "lec-b"}));
    const auto touched = rows("SELECT updated_at FROM lectures WHERE id = 'lec-a'");
    ASSERT_EQ(touched.size(), 1u);
    // The dates are stored as text. The new one must end in the same UTC offset as those set up,
    // or comparing them as text would no longer follow time.
    EXPECT_EQ(touched[0].substr(touched[0].size() - 6), "+00:00") << touched[0];
}

TEST_F(LearningSessionTest, UnknownLectureStoresNothingAndLogs) {
    // The id is the page's: its line break is written escaped, so it cannot forge a log line.
    testing::internal::CaptureStderr();
    // Inside the raw string the backslash and n reach the command as a JSON escape and become a
    // real line break in the id. The later lookup uses an ordinary string with a real line break,
    // and json::quote escapes it again, so both calls name the same lecture.
    const auto a = invoke("save_session_state", R"({"session":{"lectureId":"ghost\n[Forged]","videoTimestampMs":1,)"
                                                R"("activeTab":"notes","scrollPosition":0,"updatedAt":0}})");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json, "null");
    EXPECT_EQ(count("SELECT COUNT(*) FROM study_sessions"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM learning_events"), 0);
    EXPECT_EQ(state_of("ghost\n[Forged]"), "null");
    // Two messages show that the session and the visit are written separately: the visit is still
    // tried after the session failed. Within the id the log has a backslash followed by n, so the
    // line breaks in the text are just those that end each message.
    EXPECT_EQ(log,
              "[SessionMemory] Failed to save the study session (lecture \"ghost\\n[Forged]\"): Database error: error "
              "returned from "
              "database: (code: 787) FOREIGN KEY constraint failed\n"
              "[SessionMemory] Failed to log the lecture visit (lecture \"ghost\\n[Forged]\"): Database error: error "
              "returned from "
              "database: (code: 787) FOREIGN KEY constraint failed\n");
}

TEST_F(LearningSessionTest, BadArgumentsWriteNothing) {
    // The value of updatedAt is replaced by the clock, yet the key is required. The refusal comes
    // before either write, so no visit event is left behind.
    EXPECT_EQ(fails("save_session_state",
                    R"({"session":{"lectureId":"lec-a","videoTimestampMs":1,"activeTab":"notes","scrollPosition":0}})"),
              "invalid args `session` for command `save_session_state`: missing field `updatedAt`");
    EXPECT_EQ(count("SELECT COUNT(*) FROM study_sessions"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM learning_events"), 0);
}

TEST_F(LearningSessionTest, PlanAndCoachWithNothingToDo) {
    // With no session and no weak topic, the practice quiz is the one task left, and its 10
    // minutes are the whole total.
    EXPECT_EQ(plan(), R"({"focusTitle":"Today's Focus","totalEstimatedMinutes":10,"tasks":[)"
                      R"({"taskType":"practice_quiz","title":"Practice 5-min Spaced Repetition Quiz","lectureId":null,)"
                      R"("estimatedMinutes":10,"priority":"medium"}]})");
    EXPECT_EQ(coach(), "[]");
    // A topic at exactly 0.6 is not weak; an item due tomorrow is not due.
    sql("INSERT INTO user_knowledge_profile VALUES ('topic_sets', 'Sets', 0.6, 5, 3, 1)");
    // A full day ahead leaves ample time for the calls below to run before the item falls due.
    sql("INSERT INTO spaced_repetition_schedule VALUES ('s', 'quiz', 'q', NULL, " +
        std::to_string(timeutil::now_epoch_ms() + 86'400'000) + ", 1, 2.5, 0, 0)");
    EXPECT_EQ(coach(), "[]");
    // Still 10 minutes, so the topic at the limit has added no revision task to the plan either.
    EXPECT_EQ(json::decode_text<records::DailyLearningPlan>(plan())->totalEstimatedMinutes, 10);
}

TEST_F(LearningSessionTest, PlanAndCoachWithEverything) {
    save(R"({"lectureId":"lec-b","videoTimestampMs":125000,"activeTab":"notes","scrollPosition":0,"updatedAt":0})");
    // Updated at 1, long before the session just saved, so both the plan and the coach must choose
    // lec-b.
    sql("INSERT INTO study_sessions VALUES ('lec-a', 59999, 'notes', 0, NULL, NULL, 1)");  // older
    // Two topics are weak. Recent Weak has the lower score, but Fourier Series was reviewed longer
    // ago, at 100 against 200, and is the one expected. Strong has the oldest review of all and is
    // passed over for its score.
    sql("INSERT INTO user_knowledge_profile VALUES ('topic_a', 'Fourier Series', 0.2, 5, 1, 100), "
        "('topic_b', 'Recent Weak', 0.1, 5, 0, 200), ('topic_c', 'Strong', 0.9, 10, 9, 1)");
    const std::int64_t now = timeutil::now_epoch_ms();
    // Two of the three items are past their time, one by five milliseconds and one by decades; the
    // third is an hour ahead. The coach must therefore count 2.
    sql("INSERT INTO spaced_repetition_schedule VALUES ('s1', 'quiz', 'q1', NULL, " + std::to_string(now - 5) +
        ", 1, 2.5, 0, 0), ('s2', 'quiz', 'q2', NULL, 0, 1, 2.5, 0, 0), ('s3', 'quiz', 'q3', NULL, " +
        std::to_string(now + 3'600'000) + ", 1, 2.5, 0, 0)");

    // The total is the sum of the tasks, 25 + 15 + 10 = 50.
    EXPECT_EQ(
        plan(),
        R"({"focusTitle":"Today's Focus","totalEstimatedMinutes":50,"tasks":[)"
        R"({"taskType":"continue_lecture","title":"Continue 'Optics'","lectureId":"lec-b","estimatedMinutes":25,"priority":"high"},)"
        R"({"taskType":"revise_topic","title":"Revise Weak Topic: Fourier Series","lectureId":null,"estimatedMinutes":15,"priority":"high"},)"
        R"({"taskType":"practice_quiz","title":"Practice 5-min Spaced Repetition Quiz","lectureId":null,"estimatedMinutes":10,"priority":"medium"}]})");
    // The coach gives the same lecture 20 minutes where the plan gives 25; the two lists have
    // their own estimates. The position of 125,000 ms is 2 minutes and 5 seconds and is shown as
    // 2m. The ids are built from the lecture id and the topic name.
    EXPECT_EQ(
        coach(),
        R"([{"id":"continue_lec-b","title":"Resume 'Optics'","description":"Picked up right at 2m. Restores your exact tab and notes.",)"
        R"("actionType":"continue","lectureId":"lec-b","estimatedMinutes":20,"icon":"play"},)"
        R"({"id":"due_revision","title":"2 Items Due for Revision","description":"Quick 10-minute spaced repetition session to lock in memory.",)"
        R"("actionType":"review","lectureId":null,"estimatedMinutes":10,"icon":"rotate-ccw"},)"
        R"({"id":"weak_Fourier Series","title":"Strengthen Fourier Series","description":"Your quiz score was lower on this topic. Take a 5-minute refresher.",)"
        R"("actionType":"quiz","lectureId":null,"estimatedMinutes":5,"icon":"zap"}])");

    // Minutes are whole: 59,999 ms is 0 m.
    sql("UPDATE study_sessions SET updated_at = 9999999999999 WHERE lecture_id = 'lec-a'");
    // The update above dates the session of lec-a far ahead, which makes it the latest one, so the
    // first suggestion now resumes that lecture.
    auto resumed = json::decode_text<std::vector<records::StudyCoachSuggestion>>(coach());
    ASSERT_TRUE(resumed.ok());
    EXPECT_EQ((*resumed)[0].description, "Picked up right at 0m. Restores your exact tab and notes.");
}

TEST_F(LearningSessionTest, CoachCountsAnItemDueAtTheMoment) {
    sql("INSERT INTO spaced_repetition_schedule VALUES ('s1', 'quiz', 'q1', NULL, 1000, 1, 2.5, 0, 0)");
    // Calls the service directly to pass the time in, as the limit cannot be hit reliably with a
    // running clock. An item due at 1000 counts at 1000 and, below, not yet at 999.
    auto at = learning::study_coach_suggestions(pool(), 1000);
    ASSERT_TRUE(at.ok());
    ASSERT_EQ(at->size(), 1u);
    // The wording stays the same for a count of one.
    EXPECT_EQ((*at)[0].title, "1 Items Due for Revision");
    auto before = learning::study_coach_suggestions(pool(), 999);
    ASSERT_TRUE(before.ok());
    EXPECT_TRUE(before->empty());
}

TEST_F(LearningSessionTest, FailingQueries) {
    // Saved before the table is renamed, so the plan has a lecture to continue and its result
    // shows that the other parts survive the failing query.
    save(R"({"lectureId":"lec-a","videoTimestampMs":0,"activeTab":"notes","scrollPosition":0,"updatedAt":0})");
    sql("ALTER TABLE user_knowledge_profile RENAME TO profile_elsewhere");
    // The plan counts a failing query as no row (and says so on standard error) ...
    testing::internal::CaptureStderr();
    const auto p = json::decode_text<records::DailyLearningPlan>(plan());
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(p.ok());
    // 25 minutes for the lecture and 10 for the quiz; the 15 for a weak topic are missing.
    EXPECT_EQ(p->totalEstimatedMinutes, 35);
    EXPECT_EQ(log,
              "[LearningAnalytics] Failed to read the weak topics: Database error: error returned from database: "
              "(code: 1) no such table: user_knowledge_profile\n");
    // ... the coach fails as a whole, and reading a session reports its error.
    EXPECT_EQ(fails("get_ai_study_coach_suggestions"),
              "Database error: error returned from database: (code: 1) no such table: user_knowledge_profile");
    // The session table is renamed last, since the plan above still had to read it.
    sql("ALTER TABLE study_sessions RENAME TO sessions_elsewhere");
    EXPECT_EQ(fails("get_session_state", R"({"lectureId":"lec-a"})"),
              "Database error: error returned from database: (code: 1) no such table: study_sessions");
}

}  // namespace
}  // namespace lumora::test
