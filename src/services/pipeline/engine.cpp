/*
 * Takes one lecture through the models and stores what comes back. Unless a stored summary ends
 * the run early, the materials are loaded and rendered, the knowledge pass adds chapters and
 * nodes, and one prompt joins them all. The parsed answer is stored as the artifact, the nodes
 * then feed flashcards and quiz, and the summary row follows. The event goes last, once each write
 * has been tried. The database helpers here borrow a connection for their own call only, so they
 * hold none during a model request.
 */
#include "services/pipeline/engine.hpp"

#include <cstdio>

#include "core/ids.hpp"
#include "core/time.hpp"
#include "core/white_space.hpp"
#include "json/codec.hpp"
#include "services/ai/service.hpp"
#include "services/pipeline/answers.hpp"
#include "services/pipeline/pedagogy.hpp"

namespace lumora::pipeline {

namespace {

// The earliest stored done summary, when its text is JSON.
std::optional<json::Value> stored_summary(db::Pool& pool, const std::string& lecture_id) {
    // No connection, a failed query, no row and text that is not JSON all give nothing, and the
    // caller then makes a full run.
    auto conn = pool.acquire();
    if (!conn.ok()) return std::nullopt;
    auto st = (*conn)->prepare(
        "SELECT content_json FROM lecture_artifacts WHERE lecture_id = ? AND artifact_type = 'lecture_intelligence' "
        "AND status = 'done' ORDER BY rowid");
    st.bind(1, lecture_id);
    auto row = st.first_row<std::string>();
    if (!row.ok() || !*row) return std::nullopt;
    return parse_document(**row);
}

std::string two_digits(std::int64_t v) {
    // 32 bytes hold any signed 64-bit number with its sign and end mark. Two digits is a minimum:
    // 125 stays "125".
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(v));
    return buf;
}

// Best effort: the caller learns nothing of a failure. Each call uses a new id, so a forced second
// run adds a row and replaces none.
void store_summary_row(db::Pool& pool, const std::string& lecture_id, const std::string& text, std::int64_t now_ms) {
    auto conn = pool.acquire();
    if (!conn.ok()) return;
    auto st = (*conn)->prepare("INSERT INTO summaries (id, lecture_id, content, generated_at) VALUES (?, ?, ?, ?)");
    st.bind(1, ids::new_uuid_v4()).bind(2, lecture_id).bind(3, text).bind(4, now_ms);
    (void)st.execute();
}

}  // namespace

std::string frames_text(const std::vector<ContextFrame>& frames) {
    std::string out;
    for (const auto& f : frames) {
        // 125500 ms gives 2 minutes and 5500 / 1000 = 5 seconds, shown as "02:05".
        const std::int64_t minutes = f.captured_at / 60000;
        const std::int64_t seconds = (f.captured_at % 60000) / 1000;
        out += "[Slide @ " + two_digits(minutes) + ":" + two_digits(seconds) + " \u2014 " +
               f.change_reason.value_or("Slide") + "] OCR: " + f.ocr_text.value_or("No OCR detected") + "\n";
    }
    return out;
}

std::string meeting_intelligence_prompt(const std::string& transcript_text, const std::string& frames,
                                        const KnowledgeExtraction& knowledge) {
    // The conditional yields a temporary string in either case, and binding it to the reference
    // keeps it alive to the end of the function.
    const std::string& transcript_part =
        text::is_blank(transcript_text) ? std::string("No transcript audio recorded.") : transcript_text;
    const std::string& frames_part = text::is_blank(frames) ? std::string("No visual slides recorded.") : frames;
    return "=== FULL TRANSCRIPT WITH TIMESTAMPS ===\n" + transcript_part + "\n\n=== VISUAL SLIDES & OCR CONTEXT ===\n" +
           frames_part + "\n\n=== TOPIC CHAPTERS ===\n" + json::to_json_pretty(knowledge.chapters) +
           "\n\n=== EXTRACTED KNOWLEDGE NODES ===\n" + json::to_json_pretty(knowledge.nodes);
}

AppResult<json::Value> run_pipeline_v2(EventSink& events, db::Pool& pool, const FrameFiles& files,
                                       const std::string& lecture_id, bool force) {
    if (!force)
        if (auto stored = stored_summary(pool, lecture_id)) return std::move(*stored);

    LUMORA_TRY(auto materials, load_lecture_context(pool, files, lecture_id));
    std::string transcript_text;
    for (const auto& t : materials.transcripts) transcript_text += t.content + "\n";
    const std::string frames = frames_text(materials.frames);
    std::vector<ai::MediaPart> images;
    for (const auto& f : materials.frames) {
        // The loader already keeps to this limit; the test holds it for the request as well.
        if (images.size() >= kMaxImageFrames) break;
        if (f.image_base64) images.push_back({*f.image_base64, "image/png"});
    }

    // Runs before the summary request because the prompt needs its chapters and nodes; a failure
    // here ends the run before that request is made.
    LUMORA_TRY(auto knowledge, run_perception_and_knowledge(pool, files, lecture_id));

    const std::string prompt = meeting_intelligence_prompt(transcript_text, frames, knowledge);
    // The choice depends on loaded images, not on frames: a lecture whose image files were all
    // unreadable uses the text request, with its OCR text still in the prompt.
    LUMORA_TRY(auto answer,
               images.empty()
                   ? ai::generate_with_fallback(prompt, kMeetingIntelligenceInstruction, pool)
                   : ai::generate_multimodal_with_fallback(prompt, kMeetingIntelligenceInstruction, images, pool));
    // Parsing returns a summary and no error, so the steps below do not depend on how well the
    // answer was formed.
    const records::TextbookSummary summary = parse_textbook_summary(answer);
    store_intelligence_artifact(pool, lecture_id, summary, timeutil::now_epoch_ms());

    // Both stages work from the same node text, so without nodes neither is called.
    if (!knowledge.nodes.empty()) {
        const std::string nodes_json = json::to_json_pretty(knowledge.nodes);
        generate_flashcards(pool, lecture_id, nodes_json);
        generate_quiz(pool, lecture_id, nodes_json);
    }

    // One value serves both the stored row and the return, so the caller gets the same content
    // that was offered to the table.
    json::Value value = records::textbook_summary_to_value(summary);
    store_summary_row(pool, lecture_id, json::to_compact(value), timeutil::now_epoch_ms());
    std::string payload;
    {
        json::Writer w(payload);
        w.begin_object();
        w.key("lectureId");
        w.string(lecture_id);
        w.key("artifactType");
        w.string("lecture_intelligence");
        w.key("status");
        w.string("done");
        w.end_object();
    }
    // Sent even when an insert above was refused, since the storing helper returns no result to
    // test.
    events.emit("artifact_progress", payload);
    return value;
}

}  // namespace lumora::pipeline
