/*
 * Gathers a lecture's nodes, its visual analyses and the learner's topic mastery in three separate
 * reads, writes them into a user prompt and a system prompt, and asks the model once. The order of
 * the rows is the order of the prompt lines, so the ORDER BY and LIMIT clauses decide what the
 * model sees. The reply goes to read_teaching_reply, which relies on the not-found sentence and
 * the JSON members that the system prompt asks for.
 */
#include "services/chat/teaching.hpp"

#include <cstdio>

#include "services/ai/service.hpp"

namespace lumora::chat {
namespace {

struct Persona {
    std::string_view name;
    std::string_view instruction;
};
constexpr Persona kPersonas[] = {
    {"deep",
     "Provide exhaustive, mathematically and algorithmically rigorous explanations. Dive into mechanics and "
     "underlying principles."},
    {"derivation", "Provide explicit step-by-step mathematical or logical derivation, showing every equation transform."},
    {"proof", "Provide formal mathematical proof or logical verification of theorems and properties."},
    {"interview_prep",
     "Structure response like a technical interview answer. Emphasize algorithmic complexity, trade-offs, and optimal "
     "design patterns."},
    {"visual", "Provide detailed spatial/visual walkthroughs of diagrams, graphs, and architecture flows."},
    {"beginner",
     "Explain concepts gently with simple analogies, avoiding excessive jargon. Break down complex steps clearly."},
    {"exam_prep",
     "Focus strictly on exam high-yield facts, common exam traps, key equations, and step-by-step problem solutions."},
};
constexpr std::string_view kGeneralInstruction = "Deliver a comprehensive, clear, and well-structured answer.";

// The member names are a contract with the reader of the reply, so change both together. The
// closing line break lets rule 4 start on a line of its own.
constexpr std::string_view kAnswerSchema =
    "{\n"
    "  \"answer\": \"Your detailed persona-adapted response in Markdown\",\n"
    "  \"confidence\": \"high\" | \"medium\" | \"low\" | \"uncertain\",\n"
    "  \"citations\": [\n"
    "    {\n"
    "      \"ref_type\": \"timestamp\" | \"screenshot\" | \"formula\" | \"code\" | \"concept\",\n"
    "      \"value\": \"Node title or timestamp string\",\n"
    "      \"excerpt\": \"Exact quotation or reference excerpt\",\n"
    "      \"timestamp_ms\": 12000\n"
    "    }\n"
    "  ]\n"
    "}\n";

// mastery × 100 with no decimals, an exact half going to the even neighbour.
std::string percent(double mastery) {
    char buf[64];
    // The product is rounded, not the stored score: 0.125 gives 12.5 and prints 12, while 0.375
    // gives 37.5 and prints 38. The buffer size bounds the output, so a huge score would be cut
    // short rather than overrun it.
    std::snprintf(buf, sizeof buf, "%.0f", mastery * 100);
    return buf;
}

}  // namespace

std::string_view persona_instruction(std::string_view persona) {
    // The returned view points into constant storage and stays valid for the whole run.
    for (const auto& p : kPersonas)
        if (p.name == persona) return p.instruction;
    return kGeneralInstruction;
}

std::string teaching_system_prompt(std::string_view persona, std::span<const TopicProfile> profile) {
    std::string out = "You are LUMORA AI, an intelligent lecture tutor.\nPersona: ";
    out += persona_instruction(persona);
    out += "\nUser Knowledge Profile:\n";
    // Stands in for the list; the loop below then adds nothing.
    if (profile.empty()) out += "No prior profile history.";
    for (const auto& p : profile) {
        out += "- ";
        out += p.topic_name;
        out += ": mastery ";
        out += percent(p.mastery_score);
        out += "%\n";
    }
    out += "\n\nRules for Response:\n";
    out += "1. Base your response STRICTLY on the provided Knowledge Base.\n";
    out += "2. If the requested information is NOT present in the lecture context, respond with: \"";
    // read_teaching_reply recognises a refusal by the words "couldn't find that information", so
    // this sentence must keep them or refusals would pass as ordinary answers.
    out += kTeachingNotFound;
    out += "\"\n3. Format output as valid JSON matching this schema:\n";
    out += kAnswerSchema;
    out += "4. No markdown block wrapping, raw JSON only.";
    return out;
}

// An empty list leaves its heading in place with nothing under it. A node line reads, for example,
// "[concept] Heaps (12000ms): " followed by its excerpt.
std::string teaching_user_prompt(std::string_view question, std::span<const TeachingNode> nodes,
                                 std::span<const TeachingVisual> visuals) {
    std::string out = "User Question: ";
    out += question;
    out += "\n\nLecture Knowledge Nodes:\n";
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto& n = nodes[i];
        // The line break goes between entries, not after the last one, because the next heading
        // brings its own blank line.
        if (i) out += "\n";
        out += "[" + n.node_type + "] " + n.title + " (";
        out += n.start_ms ? std::to_string(*n.start_ms) : std::string("None");
        out += "ms): ";
        out += n.excerpt.value_or("");
    }
    out += "\n\nVisual Frame Analyses:\n";
    for (std::size_t i = 0; i < visuals.size(); ++i) {
        const auto& v = visuals[i];
        if (i) out += "\n";
        out += "[" + v.visual_type + "] Description: " + v.description + " (Purpose: ";
        out += v.purpose.value_or("None");
        out += ")";
    }
    return out;
}

// The lecture id is not checked: an unknown one yields no nodes and no visuals, and the model is
// still asked. A failing read ends the call before any prompt is built.
AppResult<records::GroundedAnswer> teaching_answer(db::Pool& pool, std::string_view lecture_id,
                                                   std::string_view question, std::string_view persona) {
    std::vector<TeachingNode> nodes;
    {
        // The braces around each read give the connection back before the next is acquired, so
        // this function holds at most one at a time and none during the model call. The statement
        // is declared after the connection and so is destroyed before it.
        LUMORA_TRY(auto conn, pool.acquire());
        // Rows are read by column position and some columns are selected but not used, so a change
        // to this list must keep positions 1, 2, 3 and 5 or adjust the reads below. SQLite sorts
        // NULL first in ascending order, so nodes without a start time lead and use up part of the
        // 40.
        auto st = conn->prepare(
            "SELECT id, node_type, title, start_ms, ocr_text, transcript_excerpt, confidence, metadata_json\n"
            "             FROM knowledge_nodes WHERE lecture_id = ? ORDER BY start_ms ASC LIMIT 40");
        st.bind(1, lecture_id);
        LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
            TeachingNode n;
            LUMORA_TRY(n.node_type, row.get<std::string>(1));
            LUMORA_TRY(n.title, row.get<std::string>(2));
            LUMORA_TRY(n.start_ms, row.get<std::optional<std::int64_t>>(3));
            LUMORA_TRY(n.excerpt, row.get<std::optional<std::string>>(5));
            nodes.push_back(std::move(n));
            return {};
        }));
    }
    std::vector<TeachingVisual> visuals;
    {
        LUMORA_TRY(auto conn, pool.acquire());
        // Highest importance first, so the limit drops the least important analyses. The reads
        // below use positions 1, 3 and 4.
        auto st = conn->prepare(
            "SELECT screenshot_id, visual_type, domain, description, purpose, importance_score\n"
            "             FROM visual_analyses WHERE lecture_id = ? ORDER BY importance_score DESC LIMIT 10");
        st.bind(1, lecture_id);
        LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
            TeachingVisual v;
            LUMORA_TRY(v.visual_type, row.get<std::string>(1));
            LUMORA_TRY(v.description, row.get<std::string>(3));
            LUMORA_TRY(v.purpose, row.get<std::optional<std::string>>(4));
            visuals.push_back(std::move(v));
            return {};
        }));
    }
    std::vector<TopicProfile> profile;
    {
        LUMORA_TRY(auto conn, pool.acquire());
        // Not tied to the lecture: the ten topics reviewed last are used for whichever lecture is
        // asked about.
        auto st = conn->prepare(
            "SELECT topic_name, mastery_score FROM user_knowledge_profile ORDER BY last_reviewed_at DESC LIMIT 10");
        LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
            TopicProfile p;
            LUMORA_TRY(p.topic_name, row.get<std::string>(0));
            LUMORA_TRY(p.mastery_score, row.get<double>(1));
            profile.push_back(std::move(p));
            return {};
        }));
    }
    // The user prompt comes first and the system prompt second; both are strings, so the compiler
    // would not notice a swap.
    LUMORA_TRY(auto reply, ai::generate_with_fallback(teaching_user_prompt(question, nodes, visuals),
                                                      teaching_system_prompt(persona, profile), pool));
    return read_teaching_reply(reply, persona);
}

}  // namespace lumora::chat
