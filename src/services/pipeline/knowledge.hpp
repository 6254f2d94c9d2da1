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
#include "services/pipeline/readers.hpp"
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

}  // namespace lumora::pipeline
