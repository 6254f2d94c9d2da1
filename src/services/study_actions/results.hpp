// The texts a study action stores: the AI's instructions, the fence rule applied to an AI
// answer, and the results taken from a lecture's stored intelligence without asking the AI.
// Pure functions over text and JSON values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "types/args/study.hpp"

namespace lumora::study_actions {

inline constexpr std::string_view kTutorSystemPrompt = "You are an expert tutor. Rely strictly on the following context:";
inline constexpr std::string_view kStudyEvent = "dummy_study_event";

// The user message that asks for each kind of material.
std::string_view action_instruction(args::StudyActionType action);

// An answer that starts with "```json" loses every leading repetition of those seven
// characters, then every trailing "```", then white space at both ends (Unicode White_Space).
// Any other answer is returned unchanged, untrimmed.
std::string strip_json_fence(std::string_view answer);

// The result of an action read from a lecture's stored intelligence `content`, or none when
// the AI must be asked: content without a `richContent` member, flashcards (never stored),
// and a needed member that is missing or of another type.
//   summary     the root `executive_summary` string
//   quiz        richContent.practiceQuestions (an array) as {"questions":[{"correct_index":0,
//               "explanation":answer or "","options":["Option A",…,"Option D"],"question":…}]}
//   cheatSheet  richContent.cheatSheet, else richContent.onePageRevision (strings)
std::optional<std::string> stored_result(args::StudyActionType action, const json::Value& content);

}  // namespace lumora::study_actions
