/*
 * Supplies the text sent to the AI for a study action, cleans the fence off a JSON answer, and
 * builds results from stored lecture content where that is possible. stored_result returns nothing
 * when the content lacks what the action needs, and action_instruction then has the matching
 * request. The lookup helpers turn missing or mistyped members into empty results, so odd stored
 * JSON falls through without an exception.
 */
#include "services/study_actions/results.hpp"

#include "core/white_space.hpp"
#include "json/writer.hpp"

namespace lumora::study_actions {
namespace {

constexpr std::string_view kOpenFence = "```json";
constexpr std::string_view kCloseFence = "```";

// The pointer refers into `object` and holds only while that value lives unchanged. Null covers
// both a non-object and an absent key.
const json::Value* member(const json::Value& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A member of another type, JSON null included, is treated like a missing one; an empty string
// still counts as found.
std::optional<std::string> string_member(const json::Value& object, const char* key) {
    const json::Value* v = member(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

}  // namespace

std::string_view action_instruction(args::StudyActionType action) {
    switch (action) {
        case args::StudyActionType::Summary:
            return "Generate a comprehensive and well-structured summary of the provided materials.";
        case args::StudyActionType::Flashcards:
            return "Generate flashcards for the provided materials. Output MUST be valid JSON matching this schema: "
                   "{\"cards\": [{\"front\": \"string\", \"back\": \"string\"}]}";
        case args::StudyActionType::Quiz:
            return "Generate a multiple-choice quiz for the provided materials. Output MUST be valid JSON matching "
                   "this schema: {\"questions\": [{\"question\": \"string\", \"options\": [\"string\"], "
                   "\"correct_index\": number, \"explanation\": \"string\"}]}";
        case args::StudyActionType::CheatSheet:
            return "Create a dense, high-yield cheat sheet with the most important formulas, definitions, and "
                   "concepts from the provided materials. Format as Markdown.";
    }
    // Reached only if `action` holds a value outside the enumerators.
    return {};
}

// For example, "```json```json {} ``````" loses two opening and two closing fences, and the trim
// leaves "{}".
std::string strip_json_fence(std::string_view answer) {
    if (!answer.starts_with(kOpenFence)) return std::string(answer);
    while (answer.starts_with(kOpenFence)) answer.remove_prefix(kOpenFence.size());
    while (answer.ends_with(kCloseFence)) answer.remove_suffix(kCloseFence.size());
    return std::string(text::trim_white_space(answer));
}

std::optional<std::string> stored_result(args::StudyActionType action, const json::Value& content) {
    const json::Value* rich = member(content, "richContent");
    // Checked before the switch, so a summary needs richContent too, although its text is read
    // from the root.
    if (!rich) return std::nullopt;
    switch (action) {
        case args::StudyActionType::Summary: return string_member(content, "executive_summary");
        case args::StudyActionType::Quiz: {
            const json::Value* practice = member(*rich, "practiceQuestions");
            if (!practice || !practice->is_array()) return std::nullopt;
            json::Value questions = json::Value::array();
            // Each element yields one question, even one that is not an object, which gets empty
            // texts. An empty array gives {"questions":[]}, which is a result and not a missing
            // one.
            for (const auto& q : *practice) {
                // The value type keeps object keys in byte order: correct_index, explanation,
                // options, question.
                json::Value one = json::Value::object();
                // The index and the four options are constants; only the explanation and the
                // question come from the stored element.
                one["correct_index"] = 0;
                one["explanation"] = string_member(q, "answer").value_or("");
                one["options"] = json::Value::array({"Option A", "Option B", "Option C", "Option D"});
                one["question"] = string_member(q, "question").value_or("");
                questions.push_back(std::move(one));
            }
            json::Value quiz = json::Value::object();
            quiz["questions"] = std::move(questions);
            return json::to_compact(quiz);
        }
        case args::StudyActionType::CheatSheet:
            // Presence decides, not content: an empty cheatSheet string is returned as it is, and
            // onePageRevision is tried only when cheatSheet is absent or not a string.
            if (auto sheet = string_member(*rich, "cheatSheet")) return sheet;
            return string_member(*rich, "onePageRevision");
        case args::StudyActionType::Flashcards: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace lumora::study_actions
