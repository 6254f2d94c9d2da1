// Topic mastery, the learning analytics and the reset through the dispatcher:
// record_quiz_attempt, get_learning_analytics and reset_learning_history.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/time.hpp"
#include "json/codec.hpp"
#include "support/database_commands.hpp"
#include "types/records/study.hpp"

namespace lumora::test {
namespace {

// Sends quiz answers through record_quiz_attempt and checks their effect from two sides: profile
// reads the stored row straight from the table, and analytics reads what get_learning_analytics
// makes of the rows. Study days have no command here, so study_days writes them by SQL, with dates
// counted back from a given clock reading. Tests that make a query fail rename its table and
// compare standard error. The reset tests further down derive from this class and reuse its
// helpers on a filled database.
class LearningMasteryTest : public DbCommandTest {
protected:
    // The topic goes through json::quote because one test sends a tab inside a name, which must be
    // escaped to be valid JSON. The flag is spliced in as a bare JSON literal, not as a string.
    void answer(const std::string& topic, bool correct) {
        EXPECT_EQ(ok("record_quiz_attempt",
                     R"({"topicName":)" + json::quote(topic) + R"(,"isCorrect":)" + (correct ? "true" : "false") + "}"),
                  "null");
    }

    // The one profile row of a key, with its stored types.
    struct Profile {
        // The fields stand in the order of the columns selected in profile, because
        // make_from_tuple fills them by position; moving one without the other would mix up the
        // counts.
        std::string name;
        // The numbers start at -1, which no test expects, so the empty Profile returned for a
        // missing row cannot pass for a real one with zero answers.
        double mastery = -1;
        std::int64_t total = -1;
        std::int64_t correct = -1;
        std::int64_t last = -1;
    };
    // Takes the stored key, not the topic name. An answer for "Big O" is found under
    // "topic_big_o": prefixed, in lower case, with the space turned into an underscore.
    Profile profile(const std::string& key) {
        auto conn = pool().acquire();
        EXPECT_TRUE(conn.ok());
        // The gtest ASSERT macros return without a value and so cannot be used in a helper that
        // returns one. The failure is recorded with EXPECT and the helper leaves by hand before
        // the connection is dereferenced.
        if (!conn.ok()) return {};
        auto st = (*conn)->prepare(
            "SELECT topic_name, mastery_score, total_quizzes, correct_quizzes, last_reviewed_at "
            "FROM user_knowledge_profile WHERE topic_id = ?");
        st.bind(1, key);
        auto row = st.first_row<std::string, double, std::int64_t, std::int64_t, std::int64_t>();
        // Two things are checked: that the query ran, and that it found a row. The key is printed
        // because one test looks up several.
        EXPECT_TRUE(row.ok() && *row) << key;
        return row.ok() && *row ? std::make_from_tuple<Profile>(std::move(**row)) : Profile{};
    }

    records::LearningAnalytics analytics() {
        const auto a = invoke("get_learning_analytics");
        EXPECT_TRUE(a.ok) << a.json;
        auto decoded = json::decode_text<records::LearningAnalytics>(a.json);
        EXPECT_TRUE(decoded.ok()) << a.json;
        // A failed decode has already been recorded as a failure above, so the default record
        // serves just to let the test run on.
        return decoded.ok() ? std::move(*decoded) : records::LearningAnalytics{};
    }

    // "YYYY-MM-DD" of the UTC day `days_back` days before the day of `ms`.
    static std::string utc_day(std::int64_t ms, int days_back) {
        using namespace std::chrono;
        // Flooring to days cuts the time of day in UTC, whatever zone the machine is in. The days
        // are subtracted before the conversion to a calendar date, so month and year ends come out
        // right: one day before 1 March is 28 or 29 February.
        const year_month_day ymd{floor<days>(sys_time<milliseconds>(milliseconds(ms))) - days(days_back)};
        // Ten characters and the terminating zero are needed for a four-digit year, so 16 bytes
        // leave room.
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
        return buf;
    }

    // Each pair is a number of days back and the milliseconds studied that day; {8, 180'000} is
    // three minutes eight days ago. A day may have zero milliseconds and still gets a row.
    void study_days(std::int64_t now, std::initializer_list<std::pair<int, std::int64_t>> days_back_and_ms) {
        // The numbering restarts with each call, giving the ids d0, d1 and so on again. The
        // callers empty the table first, so a repeated attempt does not meet its own earlier ids.
        int n = 0;
        for (const auto& [back, ms] : days_back_and_ms) {
            sql("INSERT INTO study_streaks (id, date_str, duration_ms, created_at) VALUES ('d" + std::to_string(n++) +
                "', '" + utc_day(now, back) + "', " + std::to_string(ms) + ", 0)");
        }
    }
};

TEST_F(LearningMasteryTest, AnswersBuildTheTopicProfile) {
    // The clock is read on both sides of the answers, since the command stamps the row with its
    // own time; the stored value must lie between the two readings.
    const std::int64_t before = timeutil::now_epoch_ms();
    answer("Big O", true);
    answer("Big O", false);
    answer("Big O", true);
    const std::int64_t after = timeutil::now_epoch_ms();
    auto big_o = profile("topic_big_o");
    EXPECT_EQ(big_o.name, "Big O");
    EXPECT_EQ(big_o.total, 3);
    EXPECT_EQ(big_o.correct, 2);
    // The comparison is exact, so the stored score has to be the same double as two divided by
    // three. A running average that rounds at each step could miss it.
    EXPECT_EQ(big_o.mastery, 2.0 / 3.0);
    EXPECT_GE(big_o.last, before);
    EXPECT_LE(big_o.last, after);

    answer("Recursion", false);
    auto recursion = profile("topic_recursion");
    // A single wrong answer gives 0 of 1, a score of exactly zero in a row that exists, which
    // differs from a topic with no row.
    EXPECT_EQ(recursion.mastery, 0.0);
    EXPECT_EQ(recursion.total, 1);
    EXPECT_EQ(recursion.correct, 0);

    // The same key keeps the first name it was given.
    answer("Graph Theory", true);
    // Case does not matter for the key, so this lands in the row of the answer before it: one
    // right of two gives 0.5. The tab in the next answer is not turned into an underscore and
    // makes a key of its own.
    answer("graph theory", false);
    answer("GRAPH\tTHEORY", true);
    auto graphs = profile("topic_graph_theory");
    EXPECT_EQ(graphs.name, "Graph Theory");
    EXPECT_EQ(graphs.total, 2);
    EXPECT_EQ(graphs.mastery, 0.5);
    EXPECT_EQ(profile("topic_graph\ttheory").name, "GRAPH\tTHEORY");
    // The four rows are Big O, Recursion, Graph Theory and the spelling with the tab.
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_knowledge_profile"), 4);
}

// Eight threads answer a topic that has no row yet, so creating the row and adding to it can
// overlap. A read followed by a separate write could lose an answer, and the total would fall
// below eight.
TEST_F(LearningMasteryTest, OverlappingFirstAnswersAreAllCounted) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // The thread number is captured by value because the loop goes on changing its
            // variable while the thread runs. Odd numbers answer correctly, so 1, 3, 5 and 7 give
            // the four right answers expected below.
            invoke("record_quiz_attempt", std::string(R"({"topicName":"Dynamic Programming","isCorrect":)") +
                                              (t % 2 ? "true" : "false") + "}");
        });
    // All threads must be joined before the row is read, or the counts could still be growing.
    for (auto& t : threads) t.join();
    auto p = profile("topic_dynamic_programming");
    EXPECT_EQ(p.total, 8);
    EXPECT_EQ(p.correct, 4);
    EXPECT_EQ(p.mastery, 0.5);
}

TEST_F(LearningMasteryTest, FailingAnswerIsLoggedAndNotReported) {
    // Renaming the table makes the command's own SQL fail while the connection and the rest of the
    // database keep working.
    sql("ALTER TABLE user_knowledge_profile RENAME TO profile_elsewhere");
    testing::internal::CaptureStderr();
    const auto a = invoke("record_quiz_attempt", R"({"topicName":"Secret Topic","isCorrect":true})");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json, "null");
    // The whole text is compared, which also shows that the topic name sent by the page does not
    // appear in the log.
    EXPECT_EQ(log,
              "[LearningAnalytics] Failed to record a quiz answer: Database error: error returned from database: "
              "(code: 1) no such table: user_knowledge_profile\n");
}

TEST_F(LearningMasteryTest, AnalyticsWithoutDataAreZero) {
    const auto a = invoke("get_learning_analytics");
    // The raw text is compared rather than a decoded record, so the key order and the number forms
    // count too: hours are written 0.0, days and concepts 0.
    EXPECT_EQ(a.json, R"({"currentStreakDays":0,"longestStreakDays":0,"totalHoursStudied":0.0,"conceptsMastered":0,)"
                      R"("weakTopics":[],"strongTopics":[]})");
}

TEST_F(LearningMasteryTest, AnalyticsStreaksAndHours) {
    // The command reads the clock itself; a run that straddles midnight (UTC) is tried again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Emptying the table lets a second attempt start afresh, with dates built from a new clock
        // reading.
        sql("DELETE FROM study_streaks");
        const std::int64_t now = timeutil::now_epoch_ms();
        // Today, yesterday, the day before, a gap of two days, then four days in a row; a row
        // whose date does not parse only adds its time.
        study_days(now, {{0, 1'800'000}, {1, 1'800'000}, {2, 1'800'000}, {5, 0}, {6, 0}, {7, 0}, {8, 180'000}});
        sql("INSERT INTO study_streaks (id, date_str, duration_ms, created_at) VALUES ('x', 'not a day', 1800000, 0)");
        const auto an = analytics();
        // If the UTC date changed since the rows were built, "today" may have meant another day to
        // the command, so the results are dropped unchecked and the loop goes round.
        if (utc_day(timeutil::now_epoch_ms(), 0) != utc_day(now, 0)) continue;
        EXPECT_EQ(an.currentStreakDays, 3);
        EXPECT_EQ(an.longestStreakDays, 4);
        EXPECT_EQ(an.totalHoursStudied, 2.1);  // 7,380,000 ms = 2.05 h, rounded away from zero
        break;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        sql("DELETE FROM study_streaks");
        const std::int64_t now = timeutil::now_epoch_ms();
        // The three days adjoin, but the latest is two days back. The current streak is therefore
        // 0 while the longest is still 3.
        study_days(now, {{2, 0}, {3, 0}, {4, 0}});
        const auto an = analytics();
        if (utc_day(timeutil::now_epoch_ms(), 0) != utc_day(now, 0)) continue;
        EXPECT_EQ(an.currentStreakDays, 0);
        EXPECT_EQ(an.longestStreakDays, 3);
        EXPECT_EQ(an.totalHoursStudied, 0.0);
        break;
    }
}

TEST_F(LearningMasteryTest, AnalyticsTopicsByMastery) {
    // The scores sit on both sides of the limits: 0.85 is strong and 0.8499 is not, 0.59 is weak
    // and 0.6 is not. Series and Rings therefore appear in neither list. Fields has a score of 0.1
    // with no right answers, so its place after Groups shows that the stored score is used, not
    // one worked out again from the counts.
    sql("INSERT INTO user_knowledge_profile VALUES "
        "('t1', 'Limits', 0.85, 20, 17, 1), ('t2', 'Series', 0.6, 5, 3, 1), ('t3', 'Proofs', 0.59, 100, 59, 1), "
        "('t4', 'Sets', 1.0, 4, 4, 1), ('t5', 'Groups', 0.0, 3, 0, 1), ('t6', 'Rings', 0.8499, 10, 8, 1), "
        "('t7', 'Fields', 0.1, 2147483648, 0, 1)");
    const auto a = analytics();
    EXPECT_EQ(a.conceptsMastered, 2);
    // The sizes are asserted, not just expected, because the elements are indexed below. The weak
    // topics come lowest score first, 0.0, 0.1 and 0.59, which is not the order they were inserted
    // in.
    ASSERT_EQ(a.weakTopics.size(), 3u);
    ASSERT_EQ(a.strongTopics.size(), 2u);
    EXPECT_EQ(json::to_json(a.weakTopics[0]),
              R"({"topicName":"Groups","masteryScore":0.0,"totalQuizzes":3,"status":"weak",)"
              R"("recommendation":"Targeted 15-min revision recommended for Groups"})");
    EXPECT_EQ(a.weakTopics[1].topicName, "Fields");
    EXPECT_EQ(a.weakTopics[1].totalQuizzes, 2147483647);  // a count beyond 32 bits is held there
    EXPECT_EQ(a.weakTopics[2].topicName, "Proofs");
    EXPECT_EQ(json::to_json(a.strongTopics[0]),
              R"({"topicName":"Limits","masteryScore":0.85,"totalQuizzes":20,"status":"strong",)"
              R"("recommendation":"Mastered! Challenge yourself with advanced interview problems on Limits"})");
    EXPECT_EQ(a.strongTopics[1].topicName, "Sets");
}

TEST_F(LearningMasteryTest, FailingAnalyticsQueriesGiveZerosAndLog) {
    sql("INSERT INTO user_knowledge_profile VALUES ('t1', 'Limits', 0.9, 20, 18, 1)");
    sql("INSERT INTO study_streaks VALUES ('d', '2024-01-01', 3600000, 1, 0)");
    sql("ALTER TABLE study_streaks RENAME TO streaks_elsewhere");
    testing::internal::CaptureStderr();
    auto a = analytics();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(a.totalHoursStudied, 0.0);
    EXPECT_EQ(a.longestStreakDays, 0);
    EXPECT_EQ(a.conceptsMastered, 1);  // the topics are still read
    EXPECT_EQ(log,
              "[LearningAnalytics] Failed to read the study days: Database error: error returned from database: "
              "(code: 1) no such table: study_streaks\n");

    // The first table gets its name back before the second loses its own, so each half of the test
    // has exactly one failing query. The hour stored above, 3,600,000 ms, is then counted again.
    sql("ALTER TABLE streaks_elsewhere RENAME TO study_streaks");
    sql("ALTER TABLE user_knowledge_profile RENAME TO profile_elsewhere");
    testing::internal::CaptureStderr();
    a = analytics();
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(a.totalHoursStudied, 1.0);
    EXPECT_EQ(a.conceptsMastered, 0);
    EXPECT_TRUE(a.strongTopics.empty());
    // A search backwards from position 0 can match just at the start, so this tests the prefix and
    // leaves the rest of the database's message open.
    EXPECT_EQ(log.rfind("[LearningAnalytics] Failed to read the topic mastery: Database error: ", 0), 0u) << log;
}

// Puts one row into each of six tables, so that a list of six counts shows at a glance what a
// reset removed. The flashcard is the control: it belongs to the same lecture but must outlive the
// reset.
class LearningResetTest : public LearningMasteryTest {
protected:
    void SetUp() override {
        LearningMasteryTest::SetUp();
        // The lecture goes in first because the rows below refer to it, and a row naming an
        // unknown lecture fails the foreign key check.
        sql("INSERT INTO lectures (id, title, duration_ms) VALUES ('lec', 'Lecture', 0)");
        sql("INSERT INTO study_sessions VALUES ('lec', 0, 'transcript', 0, NULL, NULL, 1)");
        sql("INSERT INTO spaced_repetition_schedule VALUES ('s', 'quiz', 'q', 'lec', 0, 1, 2.5, 0, 0)");
        sql("INSERT INTO learning_events (id, lecture_id, event_type, created_at) VALUES ('e', 'lec', 'lecture_open', "
            "1)");
        sql("INSERT INTO user_knowledge_profile VALUES ('topic_x', 'x', 0.5, 2, 1, 1)");
        sql("INSERT INTO study_streaks VALUES ('d', '2024-01-01', 1, 1, 0)");
        sql("INSERT INTO flashcards (id, lecture_id, question, answer) VALUES ('f', 'lec', 'Q', 'A')");
    }
    // The counts come back in the order of the table names, so the position in an expected list
    // names the table; flashcards is last.
    std::vector<std::int64_t> counts() {
        std::vector<std::int64_t> out;
        for (const char* table : {"study_sessions", "spaced_repetition_schedule", "learning_events",
                                  "user_knowledge_profile", "study_streaks", "flashcards"})
            out.push_back(count(std::string("SELECT COUNT(*) FROM ") + table));
        return out;
    }
};

TEST_F(LearningResetTest, EmptiesTheFiveTablesOnly) {
    // Checked before the reset as well, so that a zero afterwards means a deleted row and not one
    // that was never inserted.
    EXPECT_EQ(counts(), (std::vector<std::int64_t>{1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(ok("reset_learning_history"), "null");
    EXPECT_EQ(counts(), (std::vector<std::int64_t>{0, 0, 0, 0, 0, 1}));
    const auto a = analytics();
    EXPECT_EQ(a.longestStreakDays, 0);
    EXPECT_TRUE(a.weakTopics.empty());
}

TEST_F(LearningResetTest, AFailingDeleteKeepsEverything) {
    // In SQLite, ABORT takes back the failing statement alone. Rows already deleted from other
    // tables come back just when the deletes share one transaction, which is what the unchanged
    // counts below check.
    sql("CREATE TRIGGER keep_profile BEFORE DELETE ON user_knowledge_profile "
        "BEGIN SELECT RAISE(ABORT, 'profile is kept'); END");
    EXPECT_EQ(fails("reset_learning_history"),
              "Database error: error returned from database: (code: 1811) profile is kept");
    EXPECT_EQ(counts(), (std::vector<std::int64_t>{1, 1, 1, 1, 1, 1}));
}

}  // namespace
}  // namespace lumora::test
