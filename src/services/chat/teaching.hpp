// Teaching mode: one question about one lecture answered in a chosen teaching style (a
// persona), grounded in the lecture's knowledge nodes and visual analyses and in the learner's
// topic mastery, and answered as a GroundedAnswer. Three reads, one model call, nothing
// written, no event, no history.
//
//   LUMORA_TRY(auto answer, chat::teaching_answer(pool, lecture_id, question, "exam_prep"));
//
// Blocks until the model answers: run it on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "services/chat/readers.hpp"
#include "types/records/search.hpp"

namespace lumora::chat {

// The instruction of a persona: an exact, case-sensitive match of the whole name; any other
// name gets the general instruction.
std::string_view persona_instruction(std::string_view persona);

struct TeachingNode {
    std::string node_type;
    std::string title;
    std::optional<std::int64_t> start_ms;
    std::optional<std::string> excerpt;
};
struct TeachingVisual {
    std::string visual_type;
    std::string description;
    std::optional<std::string> purpose;
};
struct TopicProfile {
    std::string topic_name;
    double mastery_score = 0;
};

// The system prompt: persona, profile lines ("- {topic}: mastery {percent}%", the percent
// rounded half to even) or "No prior profile history.", the rules and the answer schema.
std::string teaching_system_prompt(std::string_view persona, std::span<const TopicProfile> profile);
// "User Question: {}\n\nLecture Knowledge Nodes:\n{nodes}\n\nVisual Frame Analyses:\n{visuals}"
std::string teaching_user_prompt(std::string_view question, std::span<const TeachingNode> nodes,
                                 std::span<const TeachingVisual> visuals);

// chat_teaching_mode. Errors: Database for the three reads; the model's error unchanged.
AppResult<records::GroundedAnswer> teaching_answer(db::Pool& pool, std::string_view lecture_id,
                                                   std::string_view question, std::string_view persona);

}  // namespace lumora::chat
