// Results of the study tools: flashcards, quiz sessions, the review queue, mastery and
// analytics, plans, coach suggestions, study actions, the saved workspace state and the exam
// aids. Written only (the graded answers of a session are also stored as the text of their list).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"
#include "types/args/study.hpp"

namespace lumora::records {

// One row of `flashcards`.
struct Flashcard {
    std::string id;
    std::string lectureId;
    std::string question;
    std::string answer;
    std::string difficulty;
    // Initialized because a double would otherwise be indeterminate in a default-made record; the
    // strings and optionals start out empty by themselves. The same holds for the zero and false
    // initializers in the records below.
    double easeFactor = 0;
    // 64 bits wide here but 32 in ReviewQueueItem, so copying an interval from this record to that
    // one narrows it.
    std::int64_t intervalDays = 0;
    // Empty differs from 0: 0 is a real moment, the epoch itself, so test for a value before
    // comparing with the current time.
    std::optional<std::int64_t> nextReviewAt;  // ms since the epoch
    std::string createdAt;
    std::optional<std::string> lastReviewedAt;
};
// The overload is picked by its tag type alone, so no Flashcard has to exist. Template arguments'
// namespaces take part in argument-dependent lookup, which lets an unqualified call from another
// namespace find this function as long as it stays beside its struct in lumora::records.
constexpr auto describe(json::Tag<Flashcard>) {
    using T = Flashcard;
    // The table is kept by hand: a member added to the struct stays out of the JSON until it is
    // listed here. The compiler checks that each member pointer exists but not that its key fits,
    // so question and answer could be swapped without an error.
    return json::record<T>("Flashcard", json::field("id", &T::id), json::field("lectureId", &T::lectureId),
                           json::field("question", &T::question), json::field("answer", &T::answer),
                           json::field("difficulty", &T::difficulty), json::field("easeFactor", &T::easeFactor),
                           json::field("intervalDays", &T::intervalDays), json::field("nextReviewAt", &T::nextReviewAt),
                           json::field("createdAt", &T::createdAt), json::field("lastReviewedAt", &T::lastReviewedAt));
}

// One row of `quiz_sessions`.
struct QuizSession {
    std::string id;
    std::string lectureId;
    std::string mode;
    // Seconds, while the two times below are in ms, so it needs a factor of 1000: a start of
    // 1000000 with a limit of 600 ends at 1600000. Having no value is not the same as a limit of
    // 0.
    std::optional<std::int64_t> timeLimitSeconds;
    std::int64_t startedAt = 0;               // ms since the epoch
    std::optional<std::int64_t> completedAt;  // ms since the epoch
    // Separately optional from completedAt: the record itself doesn't tie the two, so a reader
    // tests each on its own. A score of 0 is a value, not an absence.
    std::optional<double> scorePct;
};
constexpr auto describe(json::Tag<QuizSession>) {
    using T = QuizSession;
    return json::record<T>("QuizSession", json::field("id", &T::id), json::field("lectureId", &T::lectureId),
                           json::field("mode", &T::mode), json::field("timeLimitSeconds", &T::timeLimitSeconds),
                           json::field("startedAt", &T::startedAt), json::field("completedAt", &T::completedAt),
                           json::field("scorePct", &T::scorePct));
}

// One graded answer; a completed session's list of them is stored as its JSON text.
struct QuizSessionAnswer {
    std::string quizId;
    std::string submittedAnswer;
    std::string correctAnswer;
    // The verdict travels with both texts, so a reader of the stored list needn't compare them
    // again. It starts false, so an entry left ungraded reads as wrong.
    bool isCorrect = false;
};
constexpr auto describe(json::Tag<QuizSessionAnswer>) {
    using T = QuizSessionAnswer;
    // These keys end up in stored text: renaming one leaves lists stored earlier with the old key,
    // so their readers would have to accept both names.
    return json::record<T>("QuizSessionAnswer", json::field("quizId", &T::quizId),
                           json::field("submittedAnswer", &T::submittedAnswer),
                           json::field("correctAnswer", &T::correctAnswer), json::field("isCorrect", &T::isCorrect));
}

struct QuizSessionResult {
    std::string sessionId;
    std::uint64_t total = 0;
    std::uint64_t correct = 0;
    // Held as its own number, not derived from the counts here: whoever changes total or correct
    // has to set it again.
    double scorePct = 0;
    std::vector<QuizSessionAnswer> answers;
};
constexpr auto describe(json::Tag<QuizSessionResult>) {
    using T = QuizSessionResult;
    return json::record<T>("QuizSessionResult", json::field("sessionId", &T::sessionId),
                           json::field("total", &T::total), json::field("correct", &T::correct),
                           json::field("scorePct", &T::scorePct), json::field("answers", &T::answers));
}

// One row of `spaced_repetition_schedule` with the title shown for it.
struct ReviewQueueItem {
    std::string id;
    std::string itemType;
    std::string itemId;
    std::optional<std::string> lectureId;
    std::string title;
    // Not optional here, unlike in Flashcard, so a card without a review time has to be given one
    // or left at 0 when it is put into this record.
    std::int64_t nextReviewAt = 0;
    std::int32_t intervalDays = 0;
    double easeFactor = 0;
    std::int32_t repetitionCount = 0;
    // A stored flag, not computed from nextReviewAt on reading: it holds for the moment the item
    // was filled in and doesn't change as time passes.
    bool isDue = false;
};
constexpr auto describe(json::Tag<ReviewQueueItem>) {
    using T = ReviewQueueItem;
    return json::record<T>("ReviewQueueItem", json::field("id", &T::id), json::field("itemType", &T::itemType),
                           json::field("itemId", &T::itemId), json::field("lectureId", &T::lectureId),
                           json::field("title", &T::title), json::field("nextReviewAt", &T::nextReviewAt),
                           json::field("intervalDays", &T::intervalDays), json::field("easeFactor", &T::easeFactor),
                           json::field("repetitionCount", &T::repetitionCount), json::field("isDue", &T::isDue));
}

// Four independent lists of the same item type. Nothing in the type keeps an item out of a second
// list, so the code that fills them decides the groups, and an item put in two is written twice.
struct SpacedRepetitionQueue {
    std::vector<ReviewQueueItem> dueToday;
    std::vector<ReviewQueueItem> dueTomorrow;
    std::vector<ReviewQueueItem> dueThisWeek;
    std::vector<ReviewQueueItem> upcoming;
};
constexpr auto describe(json::Tag<SpacedRepetitionQueue>) {
    using T = SpacedRepetitionQueue;
    return json::record<T>("SpacedRepetitionQueue", json::field("dueToday", &T::dueToday),
                           json::field("dueTomorrow", &T::dueTomorrow), json::field("dueThisWeek", &T::dueThisWeek),
                           json::field("upcoming", &T::upcoming));
}

// One row of `user_knowledge_profile` with its assessment.
struct TopicMastery {
    std::string topicName;
    double masteryScore = 0;
    std::int32_t totalQuizzes = 0;
    // Plain text rather than an enum, so the compiler accepts any spelling; writers and readers of
    // it have to agree on the exact words.
    std::string status;
    std::string recommendation;
};
constexpr auto describe(json::Tag<TopicMastery>) {
    using T = TopicMastery;
    return json::record<T>("TopicMastery", json::field("topicName", &T::topicName),
                           json::field("masteryScore", &T::masteryScore), json::field("totalQuizzes", &T::totalQuizzes),
                           json::field("status", &T::status), json::field("recommendation", &T::recommendation));
}

struct LearningAnalytics {
    std::int32_t currentStreakDays = 0;
    std::int32_t longestStreakDays = 0;
    // Fractional so that part hours survive: 90 minutes is 1.5, which an integer would cut to 1.
    double totalHoursStudied = 0;
    std::int32_t conceptsMastered = 0;
    // Whole TopicMastery records, not names, so a reader has score and assessment at hand without
    // a second lookup. Both lists are copies: a later change to a profile row doesn't reach them.
    std::vector<TopicMastery> weakTopics;
    std::vector<TopicMastery> strongTopics;
};
constexpr auto describe(json::Tag<LearningAnalytics>) {
    using T = LearningAnalytics;
    return json::record<T>("LearningAnalytics", json::field("currentStreakDays", &T::currentStreakDays),
                           json::field("longestStreakDays", &T::longestStreakDays),
                           json::field("totalHoursStudied", &T::totalHoursStudied),
                           json::field("conceptsMastered", &T::conceptsMastered),
                           json::field("weakTopics", &T::weakTopics), json::field("strongTopics", &T::strongTopics));
}

struct DailyPlanTask {
    std::string taskType;
    std::string title;
    std::optional<std::string> lectureId;
    std::int32_t estimatedMinutes = 0;
    std::string priority;
};
constexpr auto describe(json::Tag<DailyPlanTask>) {
    using T = DailyPlanTask;
    return json::record<T>("DailyPlanTask", json::field("taskType", &T::taskType), json::field("title", &T::title),
                           json::field("lectureId", &T::lectureId),
                           json::field("estimatedMinutes", &T::estimatedMinutes),
                           json::field("priority", &T::priority));
}

struct DailyLearningPlan {
    std::string focusTitle;
    // Kept beside the tasks and not summed from them here: removing a 20-minute task from a
    // 45-minute plan leaves 45 until the number is set again.
    std::int32_t totalEstimatedMinutes = 0;
    std::vector<DailyPlanTask> tasks;
};
constexpr auto describe(json::Tag<DailyLearningPlan>) {
    using T = DailyLearningPlan;
    return json::record<T>("DailyLearningPlan", json::field("focusTitle", &T::focusTitle),
                           json::field("totalEstimatedMinutes", &T::totalEstimatedMinutes),
                           json::field("tasks", &T::tasks));
}

struct NightBeforeTask {
    std::string id;
    std::string title;
    std::string category;
    // Unsigned, while DailyPlanTask uses a signed count. Mixing the two in arithmetic converts the
    // signed one: 30 minus 45 gives 4294967281, not -15.
    std::uint32_t estimatedMinutes = 0;
    std::optional<std::string> lectureId;
    std::optional<std::int64_t> timestampMs;
    bool completed = false;
};
constexpr auto describe(json::Tag<NightBeforeTask>) {
    using T = NightBeforeTask;
    return json::record<T>("NightBeforeTask", json::field("id", &T::id), json::field("title", &T::title),
                           json::field("category", &T::category), json::field("estimatedMinutes", &T::estimatedMinutes),
                           json::field("lectureId", &T::lectureId), json::field("timestampMs", &T::timestampMs),
                           json::field("completed", &T::completed));
}

struct NightBeforePlan {
    std::uint32_t targetWindowMinutes = 0;
    std::uint32_t totalTasks = 0;
    std::uint32_t totalEstimatedMinutes = 0;
    std::vector<NightBeforeTask> tasks;
};
constexpr auto describe(json::Tag<NightBeforePlan>) {
    using T = NightBeforePlan;
    return json::record<T>("NightBeforePlan", json::field("targetWindowMinutes", &T::targetWindowMinutes),
                           json::field("totalTasks", &T::totalTasks),
                           json::field("totalEstimatedMinutes", &T::totalEstimatedMinutes),
                           json::field("tasks", &T::tasks));
}

struct StudyCoachSuggestion {
    std::string id;
    std::string title;
    std::string description;
    std::string actionType;
    std::optional<std::string> lectureId;
    std::uint32_t estimatedMinutes = 0;
    std::string icon;
};
constexpr auto describe(json::Tag<StudyCoachSuggestion>) {
    using T = StudyCoachSuggestion;
    return json::record<T>("StudyCoachSuggestion", json::field("id", &T::id), json::field("title", &T::title),
                           json::field("description", &T::description), json::field("actionType", &T::actionType),
                           json::field("lectureId", &T::lectureId),
                           json::field("estimatedMinutes", &T::estimatedMinutes), json::field("icon", &T::icon));
}

// One row of `study_action_runs`.
struct StudyActionRun {
    std::string id;
    std::string actionType;
    std::string scopeType;     // the scope's variant name
    // Already JSON, but held as a string, so it is written as a quoted string and not as a nested
    // object: {"a":1} goes out as "{\"a\":1}", and a reader parses once for the record and again
    // for the scope.
    std::string scopeRefJson;  // the scope's stored text
    std::optional<std::string> resultRef;
    std::string status;
    std::string createdAt;
};
constexpr auto describe(json::Tag<StudyActionRun>) {
    using T = StudyActionRun;
    return json::record<T>("StudyActionRun", json::field("id", &T::id), json::field("actionType", &T::actionType),
                           json::field("scopeType", &T::scopeType), json::field("scopeRefJson", &T::scopeRefJson),
                           json::field("resultRef", &T::resultRef), json::field("status", &T::status),
                           json::field("createdAt", &T::createdAt));
}

// One row of `study_sessions`: the saved study-workspace state of a lecture. The same record is
// the argument of save_session_state.
using SessionState = args::SessionState;

struct ExamQuestionPrediction {
    std::string id;
    std::string lectureId;
    std::string question;
    std::string likelihood;
    std::string explanation;
    std::vector<std::string> references;
};
constexpr auto describe(json::Tag<ExamQuestionPrediction>) {
    using T = ExamQuestionPrediction;
    return json::record<T>("ExamQuestionPrediction", json::field("id", &T::id), json::field("lectureId", &T::lectureId),
                           json::field("question", &T::question), json::field("likelihood", &T::likelihood),
                           json::field("explanation", &T::explanation), json::field("references", &T::references));
}

// Each list holds bare strings with no id or rank, so the order within a vector is the only order
// there is and must be kept when copying.
struct CheatSheet {
    std::string title;
    std::vector<std::string> keyDefinitions;
    std::vector<std::string> essentialFormulas;
    std::vector<std::string> commonMistakes;
    std::vector<std::string> examTips;
};
constexpr auto describe(json::Tag<CheatSheet>) {
    using T = CheatSheet;
    return json::record<T>("CheatSheet", json::field("title", &T::title),
                           json::field("keyDefinitions", &T::keyDefinitions),
                           json::field("essentialFormulas", &T::essentialFormulas),
                           json::field("commonMistakes", &T::commonMistakes), json::field("examTips", &T::examTips));
}

struct AssignmentMatch {
    std::uint32_t questionNum = 0;
    std::string questionSnippet;
    std::string lectureId;
    std::string lectureTitle;
    // A plain integer, where NightBeforeTask has an optional: 0 can mean the very start or a
    // member that was never set, and the record can't tell them apart.
    std::int64_t timestampMs = 0;
    std::string relevantConcept;
    std::uint32_t suggestedStudyOrder = 0;
};
constexpr auto describe(json::Tag<AssignmentMatch>) {
    using T = AssignmentMatch;
    return json::record<T>("AssignmentMatch", json::field("questionNum", &T::questionNum),
                           json::field("questionSnippet", &T::questionSnippet), json::field("lectureId", &T::lectureId),
                           json::field("lectureTitle", &T::lectureTitle), json::field("timestampMs", &T::timestampMs),
                           json::field("relevantConcept", &T::relevantConcept),
                           json::field("suggestedStudyOrder", &T::suggestedStudyOrder));
}

struct SkipSegment {
    std::string id;
    std::string lectureId;
    // Signed ms, so endMs - startMs gives a length: 30000 to 90000 is 60000 ms. The record doesn't
    // check the order; a reversed pair gives a negative length and no wrap.
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string segmentType;
    // Free text beside segmentType: the two are neighbours of the same type, so brace
    // initialization with them in the wrong order still compiles.
    std::string category;
    std::string summary;
};
constexpr auto describe(json::Tag<SkipSegment>) {
    using T = SkipSegment;
    return json::record<T>("SkipSegment", json::field("id", &T::id), json::field("lectureId", &T::lectureId),
                           json::field("startMs", &T::startMs), json::field("endMs", &T::endMs),
                           json::field("segmentType", &T::segmentType), json::field("category", &T::category),
                           json::field("summary", &T::summary));
}

struct AutoBookmark {
    std::string id;
    std::string lectureId;
    std::int64_t timestampMs = 0;
    std::string title;
    std::string reason;
    // A path, not the image itself: the record doesn't own the file, so the file can be gone while
    // the path still has a value.
    std::optional<std::string> screenshotPath;
    std::string category;
};
constexpr auto describe(json::Tag<AutoBookmark>) {
    using T = AutoBookmark;
    return json::record<T>("AutoBookmark", json::field("id", &T::id), json::field("lectureId", &T::lectureId),
                           json::field("timestampMs", &T::timestampMs), json::field("title", &T::title),
                           json::field("reason", &T::reason), json::field("screenshotPath", &T::screenshotPath),
                           json::field("category", &T::category));
}

}  // namespace lumora::records
