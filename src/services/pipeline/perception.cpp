/*
 * Produces a visual analysis for a frame and a topic list for a transcript, asking the model just
 * when needed. A frame is looked up by screenshot id first; on a miss the prompt goes to the
 * model, the reply is read leniently, and the result is inserted for the next lookup. The two
 * database steps treat failure differently: a failed lookup is returned as an error, while a
 * failed insert is ignored because the analysis is already in hand. Transcripts skip the database.
 */
#include "services/pipeline/perception.hpp"

#include "core/ids.hpp"
#include "core/white_space.hpp"
#include "json/codec.hpp"
#include "services/ai/service.hpp"
#include "services/pipeline/answers.hpp"

namespace lumora::pipeline {

// read_frame_answer looks these keys up by name and fills in defaults for missing ones, so a
// renamed key would not raise an error but quietly turn into a default.
const std::string_view kVisualSystemText =
    "You are an expert visual perceptual engine for educational lectures.\n"
    "Analyze the provided slide/frame screenshot and OCR text.\n"
    "Return ONLY valid JSON matching this schema:\n"
    "{\n"
    "  \"visual_type\": \"diagram\" | \"formula\" | \"code\" | \"graph\" | \"flowchart\" | \"ui\" | \"whiteboard\" | \"general\",\n"
    "  \"domain\": \"programming\" | \"math\" | \"physics\" | \"chemistry\" | \"biology\" | \"general\",\n"
    "  \"description\": \"Clear overview of what is shown visually\",\n"
    "  \"purpose\": \"Why this slide is shown and how it contributes to the topic\",\n"
    "  \"importance_score\": 0.0 to 1.0,\n"
    "  \"structured_details\": {\n"
    "    \"language\": \"python/cpp/java/etc if code\",\n"
    "    \"complexity\": \"O(N) or explanation if code\",\n"
    "    \"equations\": [\"equations found if math/physics\"],\n"
    "    \"units_variables\": [\"symbol meanings\"],\n"
    "    \"graph_trends\": \"axes and trend explanation if graph\",\n"
    "    \"diagram_components\": [\"component names and workflow if diagram/flowchart\"]\n"
    "  }\n"
    "}\n"
    "Rules:\n"
    "1. Identify exact visual_type and domain.\n"
    "2. Be extremely thorough with code syntax, math derivations, and diagram relationships.\n"
    "3. No markdown fencing (```json), return raw JSON only.";

// read_transcript_answer takes the list from "topics"; if that key changed here alone, transcripts
// would yield no topics and no error.
const std::string_view kTranscriptSystemText =
    "You are a transcript analysis module for university lectures.\n"
    "Extract structured knowledge and filter out noise (filler words, greetings, class logistics, unrelated banter).\n"
    "Return ONLY valid JSON matching this schema:\n"
    "{\n"
    "  \"topics\": [\"main topics covered\"],\n"
    "  \"definitions\": [\"explicit definitions stated\"],\n"
    "  \"terminology\": [\"key technical terms introduced\"],\n"
    "  \"cleaned_text\": \"Cleaned, polished transcript preserving all educational explanations, formulas, code mentions, and student questions.\"\n"
    "}";

namespace {

// A stored analysis of the screenshot, if one was stored.
AppResult<std::optional<records::VisualAnalysis>> stored_analysis(db::Pool& pool, const std::string& lecture_id,
                                                                  const ContextFrame& frame) {
    // A pool failure is passed up rather than treated as a miss, which would trigger a model call
    // for a frame that may already be stored.
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(
        "SELECT id, visual_type, domain, description, purpose, importance_score, structured_details_json \n"
        "             FROM visual_analyses WHERE screenshot_id = ? ORDER BY rowid");
    st.bind(1, frame.id);
    // The type list follows the SELECT columns in order, with optional for those read as nullable.
    // The extra parentheses keep the commas between template arguments from splitting the macro's
    // arguments.
    LUMORA_TRY(auto row, (st.first_row<std::string, std::string, std::optional<std::string>, std::string,
                                        std::optional<std::string>, double, std::optional<std::string>>()));
    // No row is a success holding an empty optional, which analyze_frame tells apart from an
    // error.
    if (!row) return std::optional<records::VisualAnalysis>();
    auto& [id, visual_type, domain, description, purpose, score, details] = *row;
    records::VisualAnalysis a;
    a.id = std::move(id);
    // The screenshot and lecture ids come from the caller, as the query does not select them.
    a.screenshotId = frame.id;
    a.lectureId = lecture_id;
    a.visualType = std::move(visual_type);
    a.domain = domain.value_or("general");
    a.description = std::move(description);
    a.purpose = std::move(purpose);
    a.importanceScore = score;
    // Set before parsing, so details that are null or unparsable leave an empty object.
    a.structuredDetails = json::Value::object();
    if (details)
        if (auto parsed = parse_document(*details)) a.structuredDetails = std::move(*parsed);
    return std::optional<records::VisualAnalysis>(std::move(a));
}

// If this write fails, the next run finds no row and asks the model again.
void insert_analysis(db::Pool& pool, const records::VisualAnalysis& a) {
    auto conn = pool.acquire();
    if (!conn.ok()) return;
    auto st = (*conn)->prepare(
        "INSERT INTO visual_analyses (id, screenshot_id, lecture_id, visual_type, domain, description, purpose, "
        "importance_score, structured_details_json)\n"
        "             VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, a.id)
        .bind(2, a.screenshotId)
        .bind(3, a.lectureId)
        .bind(4, a.visualType)
        .bind(5, a.domain)
        .bind(6, a.description)
        .bind(7, a.purpose)
        .bind(8, a.importanceScore)
        .bind(9, json::to_compact(a.structuredDetails));
    (void)st.execute();
}

}  // namespace

AppResult<records::VisualAnalysis> analyze_frame(db::Pool& pool, const std::string& lecture_id,
                                                 const ContextFrame& frame) {
    LUMORA_TRY(auto stored, stored_analysis(pool, lecture_id, frame));
    if (stored) return std::move(*stored);

    // This text has two uses: it fills the prompt, and it becomes the description when the reply
    // offers none.
    const std::string ocr = frame.ocr_text.value_or("None");
    const std::string prompt = "Timestamp: " + std::to_string(frame.captured_at) + "ms\nOCR Text:\n" + ocr;
    AppResult<std::string> answer = frame.image_base64
                                        ? ai::generate_multimodal_with_fallback(
                                              prompt, kVisualSystemText,
                                              std::vector<ai::MediaPart>{{*frame.image_base64, "image/png"}}, pool)
                                        : ai::generate_with_fallback(prompt, kVisualSystemText, pool);
    // Returning here keeps a failed request out of the table, so a later run can try again.
    if (!answer.ok()) return Err{std::move(answer).error()};

    // Reading cannot fail, so a reply that gave defaults is stored as well and answers later
    // lookups. The reader fills just the descriptive fields; the ids must be set before the
    // insert.
    records::VisualAnalysis a = read_frame_answer(*answer, ocr);
    a.id = ids::new_uuid_v4();
    a.screenshotId = frame.id;
    a.lectureId = lecture_id;
    insert_analysis(pool, a);
    return a;
}

AppResult<std::vector<std::string>> analyze_transcript(db::Pool& pool, const std::string& transcript_text) {
    // Covers white space as well as an empty string, and saves a model call with nothing to
    // analyse.
    if (text::is_blank(transcript_text)) return std::vector<std::string>{};
    LUMORA_TRY(auto answer, ai::generate_with_fallback(transcript_text, kTranscriptSystemText, pool));
    return read_transcript_answer(answer);
}

}  // namespace lumora::pipeline
