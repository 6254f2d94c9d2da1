#include "services/pipeline/knowledge.hpp"

#include <unicode/uchar.h>

#include <map>

#include "core/ids.hpp"
#include "core/time.hpp"
#include "core/utf8.hpp"
#include "json/codec.hpp"
#include "services/ai/service.hpp"
#include "services/pipeline/answers.hpp"
#include "services/pipeline/perception.hpp"

namespace lumora::pipeline {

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

bool escaped_as_hex(char32_t c) {
    if (c == U' ') return false;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return true;
        default:
            return false;
    }
}

void append_topic(std::string& out, std::string_view raw) {
    const std::string topic = utf8::lossy(raw);
    out += '"';
    for (std::size_t i = 0; i < topic.size();) {
        const std::size_t at = i;
        const char32_t c = utf8::decode(topic, i);
        switch (c) {
            case U'\\': out += "\\\\"; break;
            case U'"': out += "\\\""; break;
            case U'\t': out += "\\t"; break;
            case U'\r': out += "\\r"; break;
            case U'\n': out += "\\n"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (escaped_as_hex(c)) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out.append(topic, at, i - at);
                }
        }
    }
    out += '"';
}

records::KnowledgeNode read_node(const json::Value& v) {
    records::KnowledgeNode n;
    n.title = string_member(v, "title").value_or("Untitled Node");
    n.nodeType = string_member(v, "node_type").value_or("concept");
    n.startMs = int64_member(v, "start_ms");
    n.endMs = int64_member(v, "end_ms");
    n.ocrText = string_member(v, "ocr_text");
    n.transcriptExcerpt = string_member(v, "transcript_excerpt");
    n.confidence = string_member(v, "confidence").value_or("high");
    n.metadata = any_member(v, "metadata");
    return n;
}

void insert_node(db::Pool& pool, const std::string& lecture_id, const records::KnowledgeNode& n,
                 std::int64_t created_at) {
    auto conn = pool.acquire();
    if (!conn.ok()) return;
    auto st = (*conn)->prepare(
        "INSERT INTO knowledge_nodes (id, lecture_id, node_type, title, start_ms, end_ms, ocr_text, "
        "transcript_excerpt, confidence, metadata_json, created_at)\n"
        "                     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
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

std::string topics_text(const std::vector<std::string>& topics) {
    std::string out = "[";
    for (std::size_t i = 0; i < topics.size(); ++i) {
        if (i) out += ", ";
        append_topic(out, topics[i]);
    }
    out += ']';
    return out;
}

std::vector<records::LectureChapter> parse_lecture_chapters(const std::vector<json::Value>& values) {
    std::vector<records::LectureChapter> out;
    out.reserve(values.size());
    for (const auto& v : values) {
        records::LectureChapter c;
        c.title = string_member(v, "title").value_or("Chapter");
        c.startMs = int64_member(v, "start_ms").value_or(0);
        c.endMs = int64_member(v, "end_ms").value_or(0);
        c.summary = string_member(v, "summary").value_or("");
        c.difficulty = string_member(v, "difficulty").value_or("medium");
        c.importance = number_member(v, "importance").value_or(0.5);
        out.push_back(std::move(c));
    }
    return out;
}

GraphAnswer read_graph_answer(std::string_view answer) {
    GraphAnswer g;
    const auto parsed = parse_answer(answer);
    if (!parsed || !parsed->is_object()) return g;
    const json::Value& root = *parsed;

    std::map<std::string, std::size_t, std::less<>> by_title;
    if (const auto it = root.find("nodes"); it != root.end() && it->is_array()) {
        for (const auto& element : *it) {
            g.nodes.push_back(read_node(element));
            by_title[g.nodes.back().title] = g.nodes.size() - 1;
        }
    }
    if (const auto it = root.find("edges"); it != root.end() && it->is_array()) {
        for (const auto& element : *it) {
            const std::string from = string_member(element, "from_title").value_or("");
            const std::string to = string_member(element, "to_title").value_or("");
            const auto f = by_title.find(from);
            const auto t = by_title.find(to);
            if (f == by_title.end() || t == by_title.end()) continue;
            g.edges.push_back({f->second, t->second, string_member(element, "relation").value_or("explains"),
                               number_member(element, "weight").value_or(1.0)});
        }
    }
    if (const auto it = root.find("chapters"); it != root.end() && it->is_array())
        g.chapters = parse_lecture_chapters(std::vector<json::Value>(it->begin(), it->end()));
    return g;
}

AppResult<KnowledgeExtraction> run_perception_and_knowledge(db::Pool& pool, const FrameFiles& files,
                                                            const std::string& lecture_id) {
    LUMORA_TRY(auto materials, load_lecture_context(pool, files, lecture_id));
    const std::string raw_context = build_lecture_text_payload(materials);
    const std::vector<ContextFrame> frames = select_distinct_frames(materials.frames);

    std::vector<records::VisualAnalysis> analyses;
    for (const auto& frame : frames)
        if (auto a = analyze_frame(pool, lecture_id, frame); a.ok()) analyses.push_back(std::move(*a));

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

    std::vector<ai::MediaPart> images;
    for (const auto& frame : frames)
        if (frame.image_base64) images.push_back({*frame.image_base64, "image/png"});
    LUMORA_TRY(auto answer, images.empty()
                                ? ai::generate_with_fallback(prompt, kGraphSystemText, pool)
                                : ai::generate_multimodal_with_fallback(prompt, kGraphSystemText, images, pool));

    GraphAnswer graph = read_graph_answer(answer);
    const std::int64_t created_at = timeutil::now_epoch_ms();
    for (auto& node : graph.nodes) {
        node.id = ids::new_uuid_v4();
        insert_node(pool, lecture_id, node, created_at);
    }
    for (const auto& edge : graph.edges)
        insert_edge(pool, lecture_id, graph.nodes[edge.from].id, graph.nodes[edge.to].id, edge);
    return KnowledgeExtraction{std::move(graph.chapters), std::move(graph.nodes)};
}

}  // namespace lumora::pipeline
