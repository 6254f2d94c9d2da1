// The instructions behind every artifact type that regeneration can build: a system
// instruction and an instruction, looked up by the type text byte for byte. Any other text,
// the empty one included, takes the last entry (a general analysis).
#pragma once

#include <array>
#include <string_view>

namespace lumora::artifacts {

// Holds the wording sent to the model for each artifact type and the rule for which types also
// send images. A caller looks up the entry by type, adds its instruction to the lecture text and
// passes its system text separately. Nearly everything is data fixed at compile time, so a new
// type is mostly a new table row. The instructions ask for JSON objects, and the text-like types
// use the same "content" key that wrap_answer gives to plain answers.
struct ArtifactPrompt {
    // The views point at string literals, which live as long as the program, so entries can be
    // copied or referenced freely.
    std::string_view artifact_type;
    std::string_view system;
    std::string_view instruction;
};

// The order matters only for the last entry, which is the fallback, so a new type goes in before
// it and the array size grows with it. With too large a size the array would end in blank entries,
// and the fallback would then have no instruction; with too small a size it does not compile. The
// keys in each JSON sample shape what is stored, because an answer that parses is kept as it came,
// so renaming one affects whatever reads that type.
inline constexpr std::array<ArtifactPrompt, 14> kArtifactPrompts{{
    {"summary", "You are an expert academic assistant. Produce a clear, structured summary.",
     "Write a comprehensive summary of this lecture. Use markdown headers and bullet points. Also include a JSON "
     "object at the end with key: 'ai_insights', value: array of objects {label: string, timestamp_hint: string} for "
     "the 3 most important moments in the lecture. Format: {\"content\": \"<markdown summary>\", \"ai_insights\": "
     "[{\"label\": \"...\", \"timestamp_hint\": \"...\"}]}"},
    {"detailed_notes", "You are an expert academic note-taker.",
     "Generate detailed, comprehensive notes from this lecture in markdown format. Include all key concepts, "
     "definitions, examples, and explanations. Return as JSON: {\"content\": \"<markdown notes>\"}"},
    {"chapter_breakdown", "You are an expert at organizing lecture content into chapters.",
     "Break this lecture down into logical chapters/sections. Return as JSON: {\"chapters\": [{\"title\": string, "
     "\"summary\": string, \"timestamp_hint\": string}]}"},
    {"important_topics", "You are an expert at identifying the core topics of a lecture.",
     "List the most important topics covered in this lecture. Return as JSON: {\"topics\": [{\"topic\": string, "
     "\"importance\": \"high|medium|low\", \"description\": string}]}"},
    {"definitions", "You are an expert at extracting definitions and terminology.",
     "Extract all key definitions and technical terms from this lecture. Return as JSON: {\"definitions\": "
     "[{\"term\": string, \"definition\": string}]}"},
    {"formula_sheet", "You are an expert at identifying mathematical and scientific formulas.",
     "Extract all formulas, equations, and mathematical expressions from this lecture. Use LaTeX notation where "
     "possible. Return as JSON: {\"formulas\": [{\"name\": string, \"formula\": string, \"description\": string}]}"},
    {"important_code", "You are an expert programmer and educator.",
     "Extract all code examples, algorithms, and programming concepts from this lecture. Return as JSON: "
     "{\"code_blocks\": [{\"title\": string, \"language\": string, \"code\": string, \"explanation\": string}]}"},
    {"cheat_sheet", "You are an expert at creating concise study references.",
     "Create a comprehensive cheat sheet for this lecture \u2014 the kind a student would want during an exam. "
     "Markdown format, very concise. Return as JSON: {\"content\": \"<markdown cheat sheet>\"}"},
    {"key_takeaways", "You are an expert at distilling the essential lessons from a lecture.",
     "List 5-10 key takeaways from this lecture \u2014 what the student absolutely must remember. Return as JSON: "
     "{\"takeaways\": [{\"takeaway\": string, \"priority\": \"must-know|good-to-know\"}]}"},
    {"mind_map", "You are an expert at creating hierarchical mind maps.",
     "Create a hierarchical mind map structure for this lecture. Return as JSON: {\"root\": {\"label\": string, "
     "\"children\": [{\"label\": string, \"children\": [...]}]}}"},
    {"action_items", "You are an expert at identifying follow-up actions from meetings and lectures.",
     "Extract any action items, to-dos, assignments, or next steps mentioned. Perform step-by-step reasoning in a "
     "'reasoning' field to resolve pronouns and deduce implied deadlines. Return as JSON: {\"items\": [{\"action\": "
     "string, \"owner\": string, \"deadline\": string, \"priority\": \"high|medium|low\", \"reasoning\": string}]}"},
    {"homework", "You are an expert at identifying homework and assignments from lectures.",
     "Extract any homework assignments, readings, or exercises mentioned in this lecture. Return as JSON: "
     "{\"assignments\": [{\"title\": string, \"description\": string, \"due_hint\": string}]}"},
    {"resources", "You are an expert at identifying academic resources.",
     "Extract any books, papers, websites, tools, or other resources mentioned in this lecture. Return as JSON: "
     "{\"resources\": [{\"title\": string, \"type\": \"book|paper|website|tool|other\", \"description\": string}]}"},
    {"", "You are an expert academic assistant.",
     "Analyze this lecture and provide relevant information. Return as JSON: {\"content\": \"<analysis>\"}"},
}};

// The entry of `artifact_type`; the last one for any type the table does not name.
constexpr const ArtifactPrompt& artifact_prompt_pair(std::string_view artifact_type) {
    // The last entry is left out of the search: with 14 entries, i runs from 0 to 12. The
    // comparison is exact, so "Summary" does not find "summary" and falls through.
    for (std::size_t i = 0; i + 1 < kArtifactPrompts.size(); ++i)
        if (kArtifactPrompts[i].artifact_type == artifact_type) return kArtifactPrompts[i];
    // The reference is to the constant table itself, not to a temporary, so a caller may keep it.
    return kArtifactPrompts.back();
}

// Types whose regeneration sends the lecture's frame images when there are any.
constexpr bool is_multimodal_artifact(std::string_view artifact_type) {
    // This list is separate from the table, so a new type that needs pictures must be named here
    // as well. Types not named are sent as text alone, even when the lecture has frames.
    return artifact_type == "summary" || artifact_type == "formula_sheet" || artifact_type == "detailed_notes" ||
           artifact_type == "important_code";
}

}  // namespace lumora::artifacts
