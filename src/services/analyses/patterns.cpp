// Pattern detection and lecture comparison over the scoped chat context.
#include "services/ai/service.hpp"
#include "services/analyses/analyses.hpp"
#include "services/chat/scope.hpp"
#include "types/records/analysis_answers.hpp"

namespace lumora::analyses {
namespace {

// Runs two analyses of several lectures, recurring patterns and a comparison, along the same path.
// A chat scope is turned into context text, the text is streamed through the configured provider
// with a system prompt that fixes the JSON schema, and the full answer is parsed into a typed
// result. Events go to the sink during the stream, but parsing waits for the complete text. A
// failure at any step is returned as an error.
AppResult<std::string> stream_answer(db::Pool& pool, EventSink& events, std::string system_prompt,
                                     std::string user_text, std::string_view event_name) {
    LUMORA_TRY(auto provider, ai::resolve_ai_provider(pool));
    LUMORA_TRY(auto answer,
               provider->stream_chat(pool, events, {std::move(system_prompt), {}, std::move(user_text), {}}, event_name));
    return std::move(answer.text);
}

}  // namespace

std::string pattern_system_prompt() {
    // The three lists share one element shape, so a change to it here reaches all of them.
    constexpr std::string_view kElement =
        R"([{"name": "String", "description": "String", "occurrences": 0, "lectureIds": ["String"]}])";
    std::string s =
        "You are an AI analyzing a set of lecture notes and transcripts.\n"
        "Your goal is to detect recurring patterns.\n"
        "Output ONLY valid JSON matching this schema:\n"
        "{\n";
    s += "  \"repeatedConcepts\": " + std::string(kElement) + ",\n";
    s += "  \"repeatedFormulas\": " + std::string(kElement) + ",\n";
    // The last list has no comma after it, which keeps the sample itself well formed as JSON.
    s += "  \"weakTopics\": " + std::string(kElement) + "\n";
    s += "}\n"
         "Identify concepts and formulas that appear across multiple lectures. For \"weak topics\", highlight areas that "
         "seem complex or underexplained in the provided text. Return raw JSON without markdown formatting.";
    return s;
}

// The answer is parsed by records::read_comparison_answer, so the three keys named here and that
// reader belong together.
std::string comparison_system_prompt() {
    return "You are an AI comparing multiple lectures.\n"
           "Output ONLY valid JSON matching this schema:\n"
           "{\n"
           "  \"commonTopics\": [\"String\"],\n"
           "  \"differences\": [\"String\"],\n"
           "  \"missingConcepts\": [\"String\"]\n"
           "}\n"
           "Identify what topics are shared, how the lectures differ in focus or detail, and if any logical "
           "prerequisite concepts seem to be missing between them. Return raw JSON without markdown formatting.";
}

AppResult<records::PatternResult> detect_patterns(db::Pool& pool, EventSink& events, const args::ChatScope& scope) {
    LUMORA_TRY(auto context, chat::build_scope_context(pool, scope, ""));
    // The scope may match no lecture; this is caught before the provider is called, so no event is
    // sent for it.
    if (context.lecture_ids.empty()) return Err{AppError::internal(std::string(kNoPatternLectures))};
    LUMORA_TRY(auto answer, stream_answer(pool, events, pattern_system_prompt(),
                                          "Analyze the following context and detect patterns:\n\n" + context.text,
                                          "dummy_pattern_event"));
    auto result = records::read_pattern_answer(answer);
    // The parser's own message is appended to the fixed text, so the caller can see what was wrong
    // with the answer.
    if (!result.ok()) return Err{AppError::internal(std::string(kPatternParseError) + result.error())};
    return std::move(*result);
}

AppResult<records::ComparisonResult> compare_lectures(db::Pool& pool, EventSink& events,
                                                      const std::vector<std::string>& lecture_ids) {
    // This tests the number of ids passed in, before any database or model work; it does not look
    // at whether they exist.
    if (lecture_ids.size() < 2) return Err{AppError::internal(std::string(kTooFewToCompare))};
    // Wrapping the ids in a MultiLecture scope lets the comparison use the same context builder as
    // pattern detection.
    const args::ChatScope scope{args::scope::MultiLecture{lecture_ids}};
    LUMORA_TRY(auto context, chat::build_scope_context(pool, scope, ""));
    LUMORA_TRY(auto answer, stream_answer(pool, events, comparison_system_prompt(),
                                          "Compare the following lectures:\n\n" + context.text, "dummy_compare_event"));
    auto result = records::read_comparison_answer(answer);
    if (!result.ok()) return Err{AppError::internal(std::string(kComparisonParseError) + result.error())};
    return std::move(*result);
}

}  // namespace lumora::analyses
