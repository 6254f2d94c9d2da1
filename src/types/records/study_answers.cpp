/*
 * Turns a model's reply text into cards or questions: a cleaner strips code fences and white
 * space, parse_array accepts the rest only as a JSON array, and the reader copies members out
 * through string_member. Both readers return nullopt when that parse fails. After it, the card
 * reader drops unusable elements, while the question reader keeps one entry per element.
 */
#include "types/records/study_answers.hpp"

#include "core/white_space.hpp"
#include "json/codec.hpp"

namespace lumora::records {
namespace {

constexpr std::string_view kJsonFence = "```json";
constexpr std::string_view kFence = "```";

std::string_view strip_leading(std::string_view s, std::string_view fence) {
    while (s.starts_with(fence)) s.remove_prefix(fence.size());
    return s;
}

std::string_view strip_trailing(std::string_view s, std::string_view fence) {
    while (s.ends_with(fence)) s.remove_suffix(fence.size());
    return s;
}

std::optional<json::Value> parse_array(std::string_view cleaned) {
    auto v = json::parse(cleaned);
    if (!v.ok() || !v->is_array()) return std::nullopt;
    return std::move(*v);
}

// The member as a string when it is one.
const std::string* string_member(const json::Value& element, const char* key) {
    if (!element.is_object()) return nullptr;
    auto it = element.find(key);
    if (it == element.end() || !it->is_string()) return nullptr;
    // Points into element, so it is usable only while the parsed array lives.
    return &it->get_ref<const std::string&>();
}

}  // namespace

std::string_view clean_card_reply(std::string_view reply) {
    // The longer fence goes first: taking "```" off "```json[" would leave "json[", which isn't
    // JSON.
    reply = strip_leading(reply, kJsonFence);
    reply = strip_leading(reply, kFence);
    reply = strip_trailing(reply, kFence);
    return text::trim_white_space(reply);
}

std::string_view clean_quiz_reply(std::string_view reply) {
    // No bare-fence step here: a reply opening with a plain "```" keeps it, and
    // read_generated_questions returns nullopt.
    reply = strip_leading(reply, kJsonFence);
    reply = strip_trailing(reply, kFence);
    return text::trim_white_space(reply);
}

std::optional<std::vector<GeneratedCard>> read_generated_cards(std::string_view reply) {
    auto array = parse_array(clean_card_reply(reply));
    if (!array) return std::nullopt;
    std::vector<GeneratedCard> cards;
    for (const auto& element : *array) {
        const std::string* question = string_member(element, "question");
        const std::string* answer = string_member(element, "answer");
        if (!question || !answer || question->empty() || answer->empty()) continue;
        const std::string* difficulty = string_member(element, "difficulty");
        // A difficulty of "" is kept; the default covers a missing or non-string member.
        cards.push_back({*question, *answer, difficulty ? *difficulty : std::string("medium")});
    }
    return cards;
}

std::optional<std::vector<GeneratedQuestion>> read_generated_questions(std::string_view reply) {
    auto array = parse_array(clean_quiz_reply(reply));
    if (!array) return std::nullopt;
    std::vector<GeneratedQuestion> questions;
    questions.reserve(array->size());
    for (const auto& element : *array) {
        GeneratedQuestion q;
        if (const auto* s = string_member(element, "question")) q.question = *s;
        if (const auto* s = string_member(element, "answer_key")) q.answerKey = *s;
        q.options = "null";
        if (element.is_object()) {
            auto it = element.find("options");
            // An explicit null also becomes "null", so it can't be told from a missing member.
            if (it != element.end()) q.options = json::to_compact(*it);
        }
        questions.push_back(std::move(q));
    }
    return questions;
}

}  // namespace lumora::records
