// The lenient readers of the pipeline's model answers, pure functions of the answer text: the
// meeting-intelligence summary with its repair, the flashcard and quiz arrays, a frame's
// analysis, a transcript's topics and the knowledge graph; and the topic list as the graph
// prompt writes it. None fails: members of the wrong kind take their defaults, and an answer
// that is no JSON reads as the fixed fallback of its kind.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "types/records/pipeline.hpp"
#include "types/records/summary.hpp"

namespace lumora::pipeline {

// Summary: the text trimmed; one leading "```json" or "```" and one trailing "```" removed;
// trimmed again; cut to the outer braces; bare keys quoted; commas before "}" or "]" dropped.
// Both replacements also rewrite inside strings.
std::string repair_model_json(std::string_view text);

// The summary by the first reading that succeeds: the fenced-off text, the repaired text,
// the repaired text through the generic tree (which keeps the last of repeated keys); else
// only the executive summary dug out of the repaired text ("Session summary generated." when
// it has none), with \" and \n decoded.
records::TextbookSummary parse_textbook_summary(std::string_view answer);

// The accepted elements of a stage's answer as rows of column values, in order (flashcards:
// question, answer, difficulty; quiz: type, difficulty, question, answer_key, options as
// compact JSON). An element lacking question and answer (answer_key) is skipped.
std::vector<std::vector<std::string>> read_flashcard_answer(std::string_view answer);
std::vector<std::vector<std::string>> read_quiz_answer(std::string_view answer);

// A frame's analysis (id, screenshot and lecture left empty); `ocr` is the description's
// default. An answer that is no JSON gives purpose "Lecture slide context" and details {}.
records::VisualAnalysis read_frame_answer(std::string_view answer, const std::string& ocr);

// The string elements of the answer's "topics" array.
std::vector<std::string> read_transcript_answer(std::string_view answer);

// The topics as the graph prompt lists them: ["a", "b"], with backslash, quote, tab, CR, LF
// and NUL escaped, and other control, format, unassigned, private-use and separator
// characters (the space aside) written as \u{hex}.
std::string topics_text(const std::vector<std::string>& topics);

// One chapter per element: title "Chapter", start and end 0 (unless JSON integers of 64 bits),
// summary "", difficulty "medium", importance 0.5 (unless a number) by default.
std::vector<records::LectureChapter> parse_lecture_chapters(const std::vector<json::Value>& values);

// An edge between two nodes of the same answer, by their positions.
struct GraphEdge {
    std::size_t from = 0;
    std::size_t to = 0;
    std::string relation;
    double weight = 1.0;
};
struct GraphAnswer {
    std::vector<records::LectureChapter> chapters;
    std::vector<records::KnowledgeNode> nodes;  // ids left empty
    std::vector<GraphEdge> edges;               // titles resolved; a later equal title wins
};
// The graph answer as it will be stored (no JSON, or no object, reads as empty lists).
GraphAnswer read_graph_answer(std::string_view answer);

}  // namespace lumora::pipeline
