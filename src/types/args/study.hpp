// Argument types of the study tools: the saved workspace state of a lecture, quiz answers,
// saved prompts and the kind of study action to run over a scope.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/codec.hpp"

namespace lumora::args {

// save_session_state: the study-workspace state of one lecture. `updatedAt` must be present
// and an integer, although the command stores its own time.
struct SessionState {
    std::string lectureId;
    std::int64_t videoTimestampMs = 0;
    std::string activeTab;
    double scrollPosition = 0;
    std::optional<std::string> openNoteId;
    std::optional<std::string> workspaceLayoutJson;  // stored as it stands
    std::int64_t updatedAt = 0;
    bool operator==(const SessionState&) const = default;
};
constexpr auto describe(json::Tag<SessionState>) {
    using T = SessionState;
    return json::record<T>(
        "SessionState", json::field("lectureId", &T::lectureId), json::field("videoTimestampMs", &T::videoTimestampMs),
        json::field("activeTab", &T::activeTab), json::field("scrollPosition", &T::scrollPosition),
        json::field("openNoteId", &T::openNoteId), json::field("workspaceLayoutJson", &T::workspaceLayoutJson),
        json::field("updatedAt", &T::updatedAt));
}

// One answer of a quiz session (quiz_sessions_complete takes a list of them).
struct QuizAnswer {
    std::string quizId;
    std::string submittedAnswer;
    bool operator==(const QuizAnswer&) const = default;
};
constexpr auto describe(json::Tag<QuizAnswer>) {
    using T = QuizAnswer;
    return json::record<T>("QuizAnswer", json::field("quizId", &T::quizId),
                           json::field("submittedAnswer", &T::submittedAnswer));
}

// create_prompt: a new saved prompt.
struct CreatePromptInput {
    std::string name;
    std::string body;
    std::optional<std::string> category;
    bool operator==(const CreatePromptInput&) const = default;
};
constexpr auto describe(json::Tag<CreatePromptInput>) {
    using T = CreatePromptInput;
    return json::record<T>("CreatePromptInput", json::field("name", &T::name), json::field("body", &T::body),
                           json::field("category", &T::category));
}

// update_prompt: every field not given keeps its old value (so a category cannot be cleared).
struct UpdatePromptInput {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> body;
    std::optional<std::string> category;
    bool operator==(const UpdatePromptInput&) const = default;
};
constexpr auto describe(json::Tag<UpdatePromptInput>) {
    using T = UpdatePromptInput;
    return json::record<T>("UpdatePromptInput", json::field("id", &T::id), json::field("name", &T::name),
                           json::field("body", &T::body), json::field("category", &T::category));
}

// run_study_action: what to produce over a scope.
enum class StudyActionType { Summary, Flashcards, Quiz, CheatSheet };
constexpr auto describe(json::Tag<StudyActionType>) {
    using A = StudyActionType;
    return json::enumeration<A>("StudyActionType", json::variant("summary", A::Summary),
                                json::variant("flashcards", A::Flashcards), json::variant("quiz", A::Quiz),
                                json::variant("cheatSheet", A::CheatSheet));
}

// The kind as a study-action run records it (`study_action_runs.action_type`): the
// argument's name, except "cheat_sheet" for cheatSheet.
constexpr std::string_view stored_action_type(StudyActionType a) {
    switch (a) {
        case StudyActionType::Summary: return "summary";
        case StudyActionType::Flashcards: return "flashcards";
        case StudyActionType::Quiz: return "quiz";
        case StudyActionType::CheatSheet: return "cheat_sheet";
    }
    return "summary";
}

}  // namespace lumora::args
