/*
 * Carries one caption from storage to the screen, to the extensions and to the AI co-pilot. The
 * trimmed line is stored first and the whole transcript is then read back, so the update event and
 * the AI context come from the database and not from the caption alone. A failed store is ignored
 * and the later steps still run. The AI part is posted as a task that owns copies of what it
 * needs, because the caption and the local transcript may be gone when it starts.
 */
#include "services/extension/captions.hpp"

#include "core/ids.hpp"
#include "core/white_space.hpp"
#include "database/busy_retry.hpp"
#include "database/pool.hpp"
#include "json/writer.hpp"
#include "services/ai/service.hpp"
#include "services/extension/live_notes.hpp"

namespace lumora::extension {
namespace {

constexpr std::size_t kRecentContextCodePoints = 1500;

// The live-caption row gets `line` appended (or is created), in one transaction.
AppResult<void> append_caption_line(db::Pool& pool, const std::string& lecture_id, std::string_view line) {
    // The transaction takes the write lock before the look-up. Otherwise two captions arriving
    // together could both find no row and insert two, or one could overwrite the line the other
    // had just appended.
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    LUMORA_TRY(auto row, (conn->prepare("SELECT id, content FROM transcripts WHERE lecture_id = ? AND model_used = "
                                        "'live_captions' LIMIT 1")
                              .bind(1, lecture_id)
                              .first_row<std::string, std::string>()));
    if (!row) {
        LUMORA_CHECK(conn->prepare("INSERT INTO transcripts (id, lecture_id, content, model_used) VALUES (?, ?, ?, "
                                   "'live_captions')")
                         .bind(1, ids::new_uuid_v4())
                         .bind(2, lecture_id)
                         .bind(3, line)
                         .execute());
    } else {
        // The row is rewritten as a whole: "Hello" with the new line "Bob" is stored as
        // "Hello\nBob".
        auto& [id, content] = *row;
        content.push_back('\n');
        content.append(line);
        LUMORA_CHECK(
            conn->prepare("UPDATE transcripts SET content = ? WHERE id = ?").bind(1, content).bind(2, id).execute());
    }
    return tx.commit();
}

// Joins all rows of the lecture, whatever their model_used, oldest first: "A" and "B" give
// "A\n\nB\n\n". A failing pool or query gives an empty text, which the caller cannot tell from a
// lecture without rows.
std::string full_transcript(db::Pool& pool, const std::string& lecture_id) {
    auto conn = pool.acquire();
    if (!conn.ok()) return {};
    auto rows = (*conn)->prepare("SELECT content FROM transcripts WHERE lecture_id = ? ORDER BY generated_at ASC")
                    .bind(1, lecture_id)
                    .rows<std::string>();
    if (!rows.ok()) return {};
    std::string out;
    for (const auto& r : *rows) {
        out += r;
        out += "\n\n";
    }
    return out;
}

}  // namespace

// The key names in the schema match the insight's fields used below, so the two must change
// together. Both flags set to false is the model's way to report nothing, which
// analyze_live_insight turns into no insight.
const std::string_view kCopilotSystemPrompt =
    "You are an expert AI meeting copilot. You are listening to an ongoing conversation.\n"
    "Analyze the provided transcript context in real-time to detect two distinct types of insights:\n"
    "1. INTERVIEW QUESTION: Did the remote speaker just ask the local user a question? If so, generate a highly "
    "accurate suggested answer and key talking points.\n"
    "2. GROUP DECISION: Did the group just reach a consensus, propose a decision, or assign a concrete action item? "
    "If so, extract the decision text.\n"
    "\n"
    "If neither occurred, set both `questionDetected` and `decisionDetected` to false.\n"
    "Respond ONLY in valid JSON matching this schema:\n"
    "{\n"
    "  \"questionDetected\": true/false,\n"
    "  \"questionText\": \"string\",\n"
    "  \"suggestedAnswer\": \"string\",\n"
    "  \"keyTalkingPoints\": [\"string\", \"string\"],\n"
    "  \"decisionDetected\": true/false,\n"
    "  \"decisionText\": \"string\",\n"
    "  \"decisionReasoning\": \"string\"\n"
    "}\n"
    "Raw JSON only, no markdown fencing.";

std::string clean_model_reply(std::string_view reply) {
    // Trimming first puts a fence at the very start and end, where the loops look for it. The
    // longer "```json" has to go before the plain fence, or the word "json" would stay in front of
    // the object. "```json\n{}\n```" loses both fences, and the last trim removes the line feeds,
    // leaving "{}".
    std::string_view s = text::trim_white_space(reply);
    while (s.starts_with("```json")) s.remove_prefix(7);
    while (s.starts_with("```")) s.remove_prefix(3);
    while (s.ends_with("```")) s.remove_suffix(3);
    return std::string(text::trim_white_space(s));
}

// Walks back from the end and counts one for each lead byte reached. For "aé" (61 C3 A9) and n = 1
// it steps from 3 to 2, passes the continuation byte A9 and stops at 1, giving "é". With n = 0 the
// result is empty. The view points into `text` and must not outlive it.
std::string_view last_code_points(std::string_view text, std::size_t n) {
    std::size_t i = text.size();
    std::size_t count = 0;
    while (i > 0 && count < n) {
        --i;
        // Step back over continuation bytes to the start of the code point.
        while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
        ++count;
    }
    return text.substr(i);
}

std::optional<records::InterviewInsight> analyze_live_insight(std::string_view recent_context, db::Pool& pool) {
    std::string prompt = "Recent Conversation Context:\n";
    prompt += recent_context;
    prompt += "\n\nInterviewer just said something. Analyze the context and provide interview insights in JSON format.";
    auto reply = ai::generate_with_fallback(prompt, kCopilotSystemPrompt, pool);
    if (!reply.ok()) return std::nullopt;
    auto insight = records::deserialize_interview_insight(clean_model_reply(*reply));
    if (!insight.ok()) return std::nullopt;
    if (!insight->questionDetected && !insight->decisionDetected) return std::nullopt;
    return std::move(*insight);
}

std::optional<records::InterviewInsight> apply_speaker_rule(records::InterviewInsight insight,
                                                            const records::LiveCaptionPayload& caption) {
    // A missing speaker name counts as someone else's, so such a caption is the user's own only
    // when it comes from "native_mic".
    const bool own = caption.speakerName.value_or("Unknown") == "You" || caption.platform == "native_mic";
    if (own) {
        // The flag and its three fields are cleared together, so no suggested answer goes out
        // without its question. An own caption with both a question and a decision keeps the
        // decision; with a question alone nothing is left.
        insight.questionDetected = false;
        insight.questionText.reset();
        insight.suggestedAnswer.reset();
        insight.keyTalkingPoints.clear();
        if (!insight.decisionDetected) return std::nullopt;
    }
    return insight;
}

void handle_live_caption(BridgeHost& host, db::Pool& pool, const records::LiveCaptionPayload& caption,
                         const std::optional<std::string>& session_id) {
    // The target is looked up once and used for the row, the events and the transcript, so they
    // all name the same lecture.
    const std::string lecture = live_target_lecture(pool, session_id);
    const std::string_view line = text::trim_white_space(caption.text);
    (void)db::retry_while_busy([&] { return append_caption_line(pool, lecture, line); });

    json::Value shown = json::Value::object();
    shown["platform"] = caption.platform;
    shown["sessionId"] = lecture;
    shown["text"] = caption.text;
    shown["timestamp"] = caption.timestamp;
    host.events().emit("live_caption_received", json::to_compact(shown));

    json::Value segment = json::Value::object();
    segment["payload"] = json::Value::object();
    segment["payload"]["text"] = caption.text;
    segment["payload"]["timestamp"] = caption.timestamp;
    segment["type"] = "TRANSCRIPT_SEGMENT";
    (void)host.broadcast_to_extensions(json::to_compact(segment));

    // Read after the append, so the text includes this caption's line when it was stored.
    const std::string transcript = full_transcript(pool, lecture);
    json::Value update = json::Value::object();
    update["content"] = transcript;
    update["lectureId"] = lecture;
    host.events().emit("transcript_update", json::to_compact(update));

    // The AI request runs apart, so the session's later messages never wait for a provider.
    auto shared = host.pool();
    // The task needs shared ownership of the pool, since the `pool` reference is only known to
    // last for this call. Without a pool the AI step is left out.
    if (!shared) return;
    // `host` is captured by reference and must outlive the posted task. The context is copied into
    // a string because last_code_points returns a view into the local `transcript`.
    host.post([&host, shared, caption, context = std::string(last_code_points(transcript, kRecentContextCodePoints))] {
        auto insight = analyze_live_insight(context, *shared);
        if (!insight) return;
        insight = apply_speaker_rule(std::move(*insight), caption);
        if (!insight) return;
        json::Value message = json::Value::object();
        message["payload"] = records::interview_insight_to_value(*insight);
        message["type"] = "INTERVIEW_INSIGHT";
        (void)host.broadcast_to_extensions(json::to_compact(message));
    });
}

}  // namespace lumora::extension
