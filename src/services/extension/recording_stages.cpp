/*
 * Does two follow-up jobs on a recording. Key frames that carry a change reason become timeline
 * events, each looked up before it is inserted, so a repeated run adds no second event for the
 * same frame and type. The transcript is cut into overlapping word windows, and each is embedded
 * and stored as JSON beside its text. Both jobs return nothing: a failure ends the job or skips
 * one item, and what was stored before stays.
 */
#include "services/extension/recording_stages.hpp"

#include "core/ids.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "services/gemini/service.hpp"
#include "services/lecture_content/media.hpp"

namespace lumora::extension {
namespace {

constexpr std::size_t kWindowWords = 150;
// Neighbouring windows share 30 words. The step must stay above zero, or the loop would not
// advance, and no larger than the window, or words would be left out.
constexpr std::size_t kWindowStep = 120;

constexpr const char* kVectorTable =
    "CREATE TABLE IF NOT EXISTS vector_chunks (\n"
    "                id TEXT PRIMARY KEY,\n"
    "                lecture_id TEXT NOT NULL,\n"
    "                chunk_text TEXT NOT NULL,\n"
    "                embedding_json TEXT NOT NULL\n"
    "            )";

struct KeyFrame {
    std::string id;
    std::int64_t captured_at = 0;
    std::string change_reason;
};

AppResult<std::vector<KeyFrame>> key_frames(db::Pool& pool, const std::string& session_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    // Rows without a change reason are filtered out because the column is read into a plain
    // string.
    auto st = conn->prepare(
        "SELECT id, captured_at, change_reason FROM screenshots WHERE lecture_id = ? AND is_key_frame = 1 AND "
        "change_reason IS NOT NULL ORDER BY captured_at ASC");
    st.bind(1, session_id);
    // The extra parentheses keep the commas of the template arguments from splitting the macro's
    // arguments.
    LUMORA_TRY(auto rows, (st.rows<std::string, std::int64_t, std::string>()));
    std::vector<KeyFrame> frames;
    for (auto& [id, at, reason] : rows) frames.push_back({std::move(id), at, std::move(reason)});
    return frames;
}

// An event is identified by lecture, screenshot and type together, so a frame whose change reason
// has changed since gets another event. The result is true when a row was found.
AppResult<bool> has_event(db::Pool& pool, const std::string& session_id, const KeyFrame& frame,
                          const std::string& event_type) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare("SELECT id FROM timeline_events WHERE lecture_id = ? AND screenshot_id = ? AND event_type = ?");
    st.bind(1, session_id).bind(2, frame.id).bind(3, event_type);
    return st.step();
}

}  // namespace

TimelineMapping timeline_mapping(const std::string& change_reason) {
    if (change_reason == "formula_appeared") return {change_reason, "Formula on screen"};
    if (change_reason == "code_appeared") return {change_reason, "Code on screen"};
    // Only the label falls back; the event type remains the reason as it was stored.
    return {change_reason, "Slide change"};
}

void add_key_frame_timeline_events(db::Pool& pool, const std::string& session_id) {
    auto frames = key_frames(pool, session_id);
    if (!frames.ok()) return;
    for (const auto& frame : *frames) {
        const auto mapping = timeline_mapping(frame.change_reason);
        auto found = has_event(pool, session_id, frame, mapping.event_type);
        // Without an answer the event might already exist, so the job stops here. A failed insert,
        // by contrast, only loses its own frame.
        if (!found.ok()) return;
        if (*found) continue;
        (void)lecture_content::insert_timeline_event(pool, session_id, mapping.event_type, frame.captured_at,
                                                     mapping.label, frame.id);
    }
}

std::vector<std::string> chunk_transcript_words(std::string_view transcript) {
    // The views in words point into this copy, so it must outlive them and stay unchanged.
    const std::string text = utf8::is_valid(transcript) ? std::string(transcript) : utf8::lossy(transcript);
    std::vector<std::string_view> words;
    std::size_t i = 0, start = 0;
    bool in_word = false;
    while (i < text.size()) {
        // decode moves i past the character, so its start is kept: a word ends where the white
        // space begins.
        const std::size_t at = i;
        const char32_t cp = utf8::decode(text, i);
        if (text::is_white_space(cp)) {
            if (in_word) words.emplace_back(text.data() + start, at - start);
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            start = at;
        }
    }
    if (in_word) words.emplace_back(text.data() + start, text.size() - start);

    std::vector<std::string> windows;
    for (std::size_t first = 0; first < words.size(); first += kWindowStep) {
        const std::size_t end = std::min(first + kWindowWords, words.size());
        std::string window;
        for (std::size_t w = first; w < end; ++w) {
            // Any run of white space in the transcript becomes a single space in the window.
            if (w != first) window.push_back(' ');
            window += words[w];
        }
        windows.push_back(std::move(window));
        // With 300 words the windows cover 0 to 149, 120 to 269 and 240 to 299. With 130 words the
        // first holds everything; without this break, a second would repeat its last 10.
        if (end == words.size()) break;
    }
    return windows;
}

void store_transcript_vectors(BridgeHost& host, const std::string& session_id, std::string_view transcript) {
    const auto pool = host.pool();
    if (!pool) return;
    const auto embedder = gemini::EmbeddingService::create();
    const auto windows = chunk_transcript_words(transcript);
    {
        // The inner block gives up this connection before the loop starts. A failed creation is
        // ignored, and the inserts then meet whatever table exists.
        auto conn = pool->acquire();
        if (conn.ok()) (void)(*conn)->exec(kVectorTable);
    }
    for (const auto& window : windows) {
        // Embedding comes before acquire, so no connection is held while it runs. A window that
        // fails is left out and the next one is tried.
        auto vector = embedder.embed_text(window);
        if (!vector.ok()) continue;
        auto conn = pool->acquire();
        if (!conn.ok()) continue;
        (void)(*conn)
            ->prepare("INSERT INTO vector_chunks (id, lecture_id, chunk_text, embedding_json) VALUES (?, ?, ?, ?)")
            .bind(1, ids::new_uuid_v4())
            .bind(2, session_id)
            .bind(3, window)
            .bind(4, gemini::f32_vector_json(*vector))
            .execute();
    }
}

}  // namespace lumora::extension
