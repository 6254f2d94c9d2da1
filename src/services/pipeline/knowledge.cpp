/*
 * Runs a lecture through perception and one graph request, then writes the resulting nodes and
 * edges. Control goes from the lecture materials to frame analyses and transcript topics, which
 * are merged with the raw context into a single prompt. The reply is read into a graph whose edges
 * refer to nodes by position. Nodes therefore get their ids and rows first, and the edges are
 * written from those ids afterwards. Errors that end the run come before the first node insert, so
 * a failed run leaves no part of a graph.
 */
#include "services/pipeline/knowledge.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"
#include "core/utf8.hpp"
#include "json/codec.hpp"
#include "services/ai/service.hpp"
#include "services/pipeline/answers.hpp"
#include "services/pipeline/perception.hpp"

namespace lumora::pipeline {

// The key names here are a contract with read_graph_answer, which looks up chapters, nodes and
// edges by these spellings. Edges name their ends by title because node ids do not exist until the
// reply has been read.
const std::string_view kGraphSystemText =
    "You are the central Knowledge Extraction & Graph Engine of the LUMORA AI pipeline.\n"
    "Your job is to read the lecture transcript, slide OCR, and visual frame analyses, and produce a unified structured knowledge graph.\n"
    "\n"
    "Return ONLY valid JSON matching this schema:\n"
    "{\n"
    "  \"chapters\": [\n"
    "    {\n"
    "      \"title\": \"Chapter title\",\n"
    "      \"start_ms\": 0,\n"
    "      \"end_ms\": 300000,\n"
    "      \"summary\": \"Chapter summary\",\n"
    "      \"difficulty\": \"easy\" | \"medium\" | \"hard\",\n"
    "      \"importance\": 0.0 to 1.0\n"
    "    }\n"
    "  ],\n"
    "  \"nodes\": [\n"
    "    {\n"
    "      \"node_type\": \"concept\" | \"definition\" | \"formula\" | \"code\" | \"diagram\" | \"graph\" | \"question\" | \"example\" | \"analogy\" | \"misconception\",\n"
    "      \"title\": \"Title or expression of node\",\n"
    "      \"start_ms\": 0,\n"
    "      \"end_ms\": 300000,\n"
    "      \"ocr_text\": \"Extracted OCR text if applicable\",\n"
    "      \"transcript_excerpt\": \"Relevant transcript excerpt\",\n"
    "      \"confidence\": \"high\" | \"medium\" | \"low\",\n"
    "      \"metadata\": {\n"
    "        \"formula_derivation\": \"step-by-step derivation if formula\",\n"
    "        \"code_language\": \"python/cpp if code\",\n"
    "        \"diagram_components\": [\"components if diagram\"],\n"
    "        \"graph_trend\": \"trend explanation if graph\"\n"
    "      }\n"
    "    }\n"
    "  ],\n"
    "  \"edges\": [\n"
    "    {\n"
    "      \"from_title\": \"Title of source node\",\n"
    "      \"to_title\": \"Title of target node\",\n"
    "      \"relation\": \"prerequisite_of\" | \"explains\" | \"derives\" | \"example_of\" | \"contrasts_with\",\n"
    "      \"weight\": 1.0\n"
    "    }\n"
    "  ]\n"
    "}\n"
    "\n"
    "Rules:\n"
    "1. Extract ALL granular concepts, formulas, code, diagrams, graphs, examples, analogies, questions, and misconceptions.\n"
    "2. Link them logically with semantic edges.\n"
    "3. Be highly thorough and accurate. Do not skip math equations, code algorithms, or diagram workflows.\n"
    "4. Return raw JSON only, no markdown fencing.";

namespace {

// Expects n.id to be set already, since edge rows will refer to it. Without a connection it
// returns silently, and the caller goes on as if the row existed.
void insert_node(db::Pool& pool, const std::string& lecture_id, const records::KnowledgeNode& n,
                 std::int64_t created_at) {
    auto conn = pool.acquire();
    if (!conn.ok()) return;
    auto st = (*conn)->prepare(
        "INSERT INTO knowledge_nodes (id, lecture_id, node_type, title, start_ms, end_ms, ocr_text, "
        "transcript_excerpt, confidence, metadata_json, created_at)\n"
        "                     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The placeholders follow the column list, so a new column needs the same position in both.
    // Metadata is stored as compact JSON text.
    st.bind(1, n.id)
        .bind(2, lecture_id)
        .bind(3, n.nodeType)
        .bind(4, n.title)
        .bind(5, n.startMs)
        .bind(6, n.endMs)
        .bind(7, n.ocrText)
        .bind(8, n.transcriptExcerpt)
        .bind(9, n.confidence)
        .bind(10, json::to_compact(n.metadata))
        .bind(11, created_at);
    (void)st.execute();
}

// Takes node ids in from and to; the from and to inside e are positions in the node list, which
// the caller has already resolved. Just the relation and weight are read from e.
void insert_edge(db::Pool& pool, const std::string& lecture_id, const std::string& from, const std::string& to,
                 const GraphEdge& e) {
    auto conn = pool.acquire();
    if (!conn.ok()) return;
    auto st = (*conn)->prepare(
        "INSERT INTO knowledge_edges (id, lecture_id, from_node_id, to_node_id, relation, weight)\n"
        "                         VALUES (?, ?, ?, ?, ?, ?)");
    st.bind(1, ids::new_uuid_v4()).bind(2, lecture_id).bind(3, from).bind(4, to).bind(5, e.relation).bind(6, e.weight);
    (void)st.execute();
}

}  // namespace

AppResult<KnowledgeExtraction> run_perception_and_knowledge(db::Pool& pool, const FrameFiles& files,
                                                            const std::string& lecture_id) {
    LUMORA_TRY(auto materials, load_lecture_context(pool, files, lecture_id));
    // Built from the full materials, before the frames are narrowed to the distinct ones.
    const std::string raw_context = build_lecture_text_payload(materials);
    const std::vector<ContextFrame> frames = select_distinct_frames(materials.frames);

    // May end up shorter than frames, because a failed frame adds nothing; do not match the two by
    // index.
    std::vector<records::VisualAnalysis> analyses;
    for (const auto& frame : frames)
        if (auto a = analyze_frame(pool, lecture_id, frame); a.ok()) analyses.push_back(std::move(*a));

    // Joins the pieces with a newline between them and none at the ends: "a" and "b" give "a\nb".
    // With no transcripts the text stays empty and analyze_transcript returns no topics without a
    // model call.
    std::string transcript_text;
    for (std::size_t i = 0; i < materials.transcripts.size(); ++i) {
        if (i) transcript_text += '\n';
        transcript_text += materials.transcripts[i].content;
    }
    LUMORA_TRY(auto topics, analyze_transcript(pool, transcript_text));

    const std::string analyses_json = json::to_json_pretty(analyses);
    const std::string prompt = "Lecture Title: " + materials.title + "\nDuration: " +
                               std::to_string(materials.duration_ms) + "ms\nVisual Analyses: " + analyses_json +
                               "\nCleaned Transcript Topics: " + topics_text(topics) + "\nRaw Context:\n" + raw_context;

    // Images come from the frames, not from the analyses, so a frame whose analysis failed still
    // shows its picture to the graph request.
    std::vector<ai::MediaPart> images;
    for (const auto& frame : frames)
        if (frame.image_base64) images.push_back({*frame.image_base64, "image/png"});
    LUMORA_TRY(auto answer, images.empty()
                                ? ai::generate_with_fallback(prompt, kGraphSystemText, pool)
                                : ai::generate_multimodal_with_fallback(prompt, kGraphSystemText, images, pool));

    // Edges now hold indexes into graph.nodes. Reordering or erasing nodes before the edge loop
    // would connect the wrong ones.
    GraphAnswer graph = read_graph_answer(answer);
    const std::int64_t created_at = timeutil::now_epoch_ms();
    // Iterates by reference so that the new id stays in graph.nodes, where the edge loop and the
    // returned result pick it up. The nodes of one run share one created_at.
    for (auto& node : graph.nodes) {
        node.id = ids::new_uuid_v4();
        insert_node(pool, lecture_id, node, created_at);
    }
    // An edge {0, 2} becomes a row linking the id of the first node to the id of the third.
    for (const auto& edge : graph.edges)
        insert_edge(pool, lecture_id, graph.nodes[edge.from].id, graph.nodes[edge.to].id, edge);
    // The move empties graph.nodes, so it has to follow the edge loop.
    return KnowledgeExtraction{std::move(graph.chapters), std::move(graph.nodes)};
}

}  // namespace lumora::pipeline
