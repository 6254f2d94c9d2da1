// The knowledge pass of the lecture intelligence run: perception of every distinct frame and
// of the transcript (perception.hpp), then one model call for a knowledge graph of the whole
// lecture (chapters, typed nodes, edges between them). Nodes and edges are stored (each run
// adds its own set; earlier ones stay), chapters and nodes go back to the engine.
//
// A graph answer that is no JSON, or lacks members, gives empty lists and still succeeds.
// Node and edge inserts run one at a time, each on a borrowed connection; their failures are
// ignored (a node whose insert failed still counts for the edges and the result).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "json/value.hpp"
#include "services/pipeline/context.hpp"
#include "types/records/pipeline.hpp"

namespace lumora::pipeline {

extern const std::string_view kGraphSystemText;

struct KnowledgeExtraction {
    std::vector<records::LectureChapter> chapters;
    std::vector<records::KnowledgeNode> nodes;
};

// The materials, the distinct frames' analyses (an error for one frame drops it), the
// transcript's topics, the graph call (multimodal when a distinct frame has an image), then
// the rows. Errors: the materials', the transcript analysis', the graph call's.
AppResult<KnowledgeExtraction> run_perception_and_knowledge(db::Pool& pool, const FrameFiles& files,
                                                            const std::string& lecture_id);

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
// The graph answer as it will be stored (fences removed; no JSON reads as empty lists).
GraphAnswer read_graph_answer(std::string_view answer);

// The topics as the graph prompt lists them: ["a", "b"], with backslash, quote, tab, CR, LF
// and NUL escaped, and other control, format, unassigned, private-use and separator
// characters (the space aside) written as \u{hex}.
std::string topics_text(const std::vector<std::string>& topics);

}  // namespace lumora::pipeline
