// The decks and quizzes that flashcards_generate and quiz_generate ask a model for: each
// feature's own cleaning of the reply, then its reading of the array inside. Pure functions
// of the reply text (no database, no logging), so that the commands and the fuzz target share
// them.
//
// The two cleanings differ on purpose, as users' stored replies were produced with them:
//   cards:     every leading "```json", then every leading "```", then every trailing "```",
//              then Unicode white space at both ends;
//   questions: every leading "```json", then every trailing "```", then white space.
// Nothing is trimmed before the first step: a blank before the opening fence keeps the fence,
// and the text then does not parse.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::records {

std::string_view clean_card_reply(std::string_view reply);
std::string_view clean_quiz_reply(std::string_view reply);

struct GeneratedCard {
    std::string question;
    std::string answer;
    std::string difficulty;  // the model's text, unvalidated; "medium" when it gave no string
    bool operator==(const GeneratedCard&) const = default;
};

// The usable cards of a reply, in order: elements whose `question` and `answer` are non-empty
// JSON strings (others are skipped). None when the cleaned reply is not strict JSON or not
// an array.
std::optional<std::vector<GeneratedCard>> read_generated_cards(std::string_view reply);

struct GeneratedQuestion {
    std::string question;   // "" unless a JSON string
    std::string answerKey;  // member "answer_key"; "" unless a JSON string
    std::string options;    // member "options" as compact JSON; "null" when missing
    bool operator==(const GeneratedQuestion&) const = default;
};

// One question per element of the reply's array, none skipped (a non-object element gives
// "", "" and "null"). None when the cleaned reply is not strict JSON or not an array.
std::optional<std::vector<GeneratedQuestion>> read_generated_questions(std::string_view reply);

}  // namespace lumora::records
