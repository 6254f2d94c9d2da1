// Feeds arbitrary bytes to the study tools' pure text and JSON rules: the assignment helper's
// line splitter and snippet cut (over the bytes made valid UTF-8, as the argument reader
// guarantees), the study actions' fence rule, and the results taken from stored intelligence
// when the bytes parse as JSON. Nothing may crash or throw; a snippet is a prefix of its line
// of at most 60 code points; at most five lines, none blank; a stored quiz reads back as JSON.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "json/codec.hpp"
#include "services/productivity/samples.hpp"
#include "services/study_actions/results.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora;
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::string text = utf8::lossy(raw);

    const auto lines = productivity::assignment_questions(text);
    if (lines.size() > 5) std::abort();
    for (const auto line : lines) {
        if (text::is_blank(line)) std::abort();
        const auto snippet = productivity::question_snippet(line);
        if (!line.starts_with(snippet) || !utf8::is_valid(snippet)) std::abort();
        std::size_t i = 0, n = 0;
        while (i < snippet.size()) {
            (void)utf8::decode(snippet, i);
            ++n;
        }
        if (n > productivity::kSnippetCodePoints || (n < productivity::kSnippetCodePoints && snippet != line))
            std::abort();
    }
    if (productivity::assignment_matches_demo(text).size() != lines.size()) std::abort();

    const std::string stripped = study_actions::strip_json_fence(raw);
    if (!raw.starts_with("```json") && stripped != raw) std::abort();
    if (stripped.size() > raw.size()) std::abort();

    auto value = json::parse(text);
    if (value.ok()) {
        using args::StudyActionType;
        for (auto action : {StudyActionType::Summary, StudyActionType::Flashcards, StudyActionType::Quiz,
                            StudyActionType::CheatSheet}) {
            auto result = study_actions::stored_result(action, *value);
            if (action == StudyActionType::Flashcards && result) std::abort();
            if (action == StudyActionType::Quiz && result && !json::parse(*result).ok()) std::abort();
        }
    }
    return 0;
}
