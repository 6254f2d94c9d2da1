// Feeds arbitrary text to the readers of the pipeline's other model answers: the knowledge
// graph, a frame's analysis, a transcript's topics and the flashcard and quiz arrays. Nothing
// may crash or throw; every edge names nodes of the same answer; kept cards and questions
// are complete; whatever is read writes as JSON (the prompts and rows carry it).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/codec.hpp"
#include "services/pipeline/readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto graph = pipeline::read_graph_answer(text);
    for (const auto& e : graph.edges)
        if (e.from >= graph.nodes.size() || e.to >= graph.nodes.size()) std::abort();
    (void)json::to_json_pretty(graph.nodes);
    (void)json::to_json_pretty(graph.chapters);
    for (const auto& n : graph.nodes) (void)json::to_compact(n.metadata);

    const auto frame = pipeline::read_frame_answer(text, "ocr");
    (void)json::to_json(frame);
    (void)json::to_compact(frame.structuredDetails);

    const auto topics = pipeline::read_transcript_answer(text);
    const std::string listed = pipeline::topics_text(topics);
    if (listed.size() < 2 || listed.front() != '[' || listed.back() != ']') std::abort();

    for (const auto& card : pipeline::read_flashcard_answer(text))
        if (card.size() != 3 || card[0].empty() || card[1].empty()) std::abort();
    for (const auto& q : pipeline::read_quiz_answer(text)) {
        if (q.size() != 5 || q[2].empty() || q[3].empty()) std::abort();
        auto options = json::parse(q[4]);
        if (!options.ok() || !options->is_array()) std::abort();
    }
    return 0;
}
