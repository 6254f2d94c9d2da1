// Results of the study tools.
#include <gtest/gtest.h>

#include "types/records/study.hpp"

namespace lumora::records {
namespace {

// Pins the exact JSON text that json::to_json gives for the study records, from flashcards and
// quiz sessions to plans, cheat sheets and bookmarks. A table row pairs the text a writer gave
// with the text spelled out by hand, and one loop compares the two. The match is byte for byte, so
// key order, camelCase names, null for an absent optional and the form of numbers are all held
// fixed.
struct StudyCase {
    // Filled while the table is being built, so rows can mix record types: by the time the loop
    // runs, a row is plain text.
    std::string written;
    std::string expected;
};

TEST(RecordsStudyTest, Writers) {
    // Edge values: a negative interval, and 2147483647, the largest signed 32-bit integer, must
    // keep their digits. The absent lecture id must be written as null rather than dropped.
    const ReviewQueueItem item{"r1", "flashcard", "f1", std::nullopt, "Q?", 1714521600000, -1, 2.5, 2147483647, true};
    // A std::string because the queue's row joins it to literals with +, which two bare literals
    // do not allow. That row then checks that an item inside dueToday takes this same form.
    const std::string item_text =
        R"({"id":"r1","itemType":"flashcard","itemId":"f1","lectureId":null,"title":"Q?","nextReviewAt":1714521600000,)"
        R"("intervalDays":-1,"easeFactor":2.5,"repetitionCount":2147483647,"isDue":true})";
    // 0.25 has an exact binary form, so its text carries no rounding digits.
    const TopicMastery weak{"Limits", 0.25, 3, "weak", "Review"};
    // A whole double keeps its fraction, so scorePct 50 is written 50.0, while the integer total 2
    // stays 2. 4294967295 is the largest unsigned 32-bit value and would turn negative in a signed
    // one. A member that itself holds JSON is written as a string, not embedded: the scope
    // reference "library", quotes included, comes out as "\"library\"".
    const StudyCase cases[] = {
        {json::to_json(Flashcard{"f1", "L1", "Q", "A", "easy", 2.5, 1, std::nullopt, "2024-05-01", std::nullopt}),
         R"({"id":"f1","lectureId":"L1","question":"Q","answer":"A","difficulty":"easy","easeFactor":2.5,"intervalDays":1,)"
         R"("nextReviewAt":null,"createdAt":"2024-05-01","lastReviewedAt":null})"},
        {json::to_json(Flashcard{"f2", "L1", "Q", "A", "hard", 1.3, 0, 1714521600000, "c", "2024-05-02 10:00:00"}),
         R"({"id":"f2","lectureId":"L1","question":"Q","answer":"A","difficulty":"hard","easeFactor":1.3,"intervalDays":0,)"
         R"("nextReviewAt":1714521600000,"createdAt":"c","lastReviewedAt":"2024-05-02 10:00:00"})"},
        {json::to_json(
             std::vector<QuizSession>{{"q1", "L1", "exam", std::nullopt, 1714521600000, std::nullopt, std::nullopt},
                                      {"q2", "L1", "practice", 600, 1, 2, 87.5}}),
         R"([{"id":"q1","lectureId":"L1","mode":"exam","timeLimitSeconds":null,"startedAt":1714521600000,"completedAt":null,"scorePct":null},)"
         R"({"id":"q2","lectureId":"L1","mode":"practice","timeLimitSeconds":600,"startedAt":1,"completedAt":2,"scorePct":87.5}])"},
        {json::to_json(QuizSessionResult{"q1", 2, 1, 50, {{"z1", "b", "b", true}, {"z2", "x", "c", false}}}),
         R"({"sessionId":"q1","total":2,"correct":1,"scorePct":50.0,"answers":[{"quizId":"z1","submittedAnswer":"b",)"
         R"("correctAnswer":"b","isCorrect":true},{"quizId":"z2","submittedAnswer":"x","correctAnswer":"c","isCorrect":false}]})"},
        // The stored answers of a session without answers.
        {json::to_json(std::vector<QuizSessionAnswer>{}), "[]"},
        {json::to_json(QuizSessionResult{"q0", 0, 0, 0, {}}),
         R"({"sessionId":"q0","total":0,"correct":0,"scorePct":0.0,"answers":[]})"},
        {json::to_json(SpacedRepetitionQueue{{item}, {}, {}, {}}),
         "{\"dueToday\":[" + item_text + R"(],"dueTomorrow":[],"dueThisWeek":[],"upcoming":[]})"},
        {json::to_json(LearningAnalytics{4, 10, 12.0, 1, {weak}, {}}),
         R"({"currentStreakDays":4,"longestStreakDays":10,"totalHoursStudied":12.0,"conceptsMastered":1,)"
         R"("weakTopics":[{"topicName":"Limits","masteryScore":0.25,"totalQuizzes":3,"status":"weak","recommendation":"Review"}],"strongTopics":[]})"},
        {json::to_json(DailyLearningPlan{"Focus", 45, {{"review", "Cards", std::nullopt, 15, "high"}}}),
         R"({"focusTitle":"Focus","totalEstimatedMinutes":45,"tasks":[{"taskType":"review","title":"Cards","lectureId":null,)"
         R"("estimatedMinutes":15,"priority":"high"}]})"},
        {json::to_json(NightBeforePlan{120, 1, 4294967295u, {{"t1", "Skim", "review", 30, "L1", std::nullopt, false}}}),
         R"({"targetWindowMinutes":120,"totalTasks":1,"totalEstimatedMinutes":4294967295,"tasks":[{"id":"t1","title":"Skim",)"
         R"("category":"review","estimatedMinutes":30,"lectureId":"L1","timestampMs":null,"completed":false}]})"},
        {json::to_json(StudyCoachSuggestion{"s1", "T", "D", "open_flashcards", std::nullopt, 10, "cards"}),
         R"({"id":"s1","title":"T","description":"D","actionType":"open_flashcards","lectureId":null,"estimatedMinutes":10,"icon":"cards"})"},
        {json::to_json(
             StudyActionRun{"a1", "summary", "library", R"("library")", std::nullopt, "queued", "2024-05-01"}),
         R"({"id":"a1","actionType":"summary","scopeType":"library","scopeRefJson":"\"library\"","resultRef":null,)"
         R"("status":"queued","createdAt":"2024-05-01"})"},
        {json::to_json(SessionState{"L1", 65000, "notes", 0.5, std::nullopt, R"({"split":0.5})", 1714521600000}),
         R"({"lectureId":"L1","videoTimestampMs":65000,"activeTab":"notes","scrollPosition":0.5,"openNoteId":null,)"
         R"("workspaceLayoutJson":"{\"split\":0.5}","updatedAt":1714521600000})"},
        {json::to_json(std::optional<SessionState>{}), "null"},
        {json::to_json(ExamQuestionPrediction{"e1", "L1", "Q", "high", "X", {"[01:00]"}}),
         R"({"id":"e1","lectureId":"L1","question":"Q","likelihood":"high","explanation":"X","references":["[01:00]"]})"},
        {json::to_json(CheatSheet{"Sheet", {"d"}, {}, {"m"}, {}}),
         R"({"title":"Sheet","keyDefinitions":["d"],"essentialFormulas":[],"commonMistakes":["m"],"examTips":[]})"},
        {json::to_json(AssignmentMatch{1, "Prove", "L1", "Intro", -1, "induction", 2}),
         R"({"questionNum":1,"questionSnippet":"Prove","lectureId":"L1","lectureTitle":"Intro","timestampMs":-1,)"
         R"("relevantConcept":"induction","suggestedStudyOrder":2})"},
        {json::to_json(SkipSegment{"k1", "L1", 0, 30000, "intro", "filler", "Greeting"}),
         R"({"id":"k1","lectureId":"L1","startMs":0,"endMs":30000,"segmentType":"intro","category":"filler","summary":"Greeting"})"},
        {json::to_json(AutoBookmark{"b1", "L1", 5, "T", "R", std::nullopt, "key"}),
         R"({"id":"b1","lectureId":"L1","timestampMs":5,"title":"T","reason":"R","screenshotPath":null,"category":"key"})"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all differing rows. No
    // row label is printed; the two texts show which record failed.
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);
}

}  // namespace
}  // namespace lumora::records
