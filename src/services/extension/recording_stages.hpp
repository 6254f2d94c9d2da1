// The late stages of the end-of-recording pipeline (session_end.hpp), run only when the
// recording has a transcript: the lecture's key frames become timeline events, and the
// transcript is cut into overlapping word windows that are embedded and stored in
// vector_chunks (read by the library-wide memory chat).
//
// Neither stage reports anything: a failed query ends the timeline stage, a failed embedding
// skips its window, a failed insert is ignored. Both block on the database and the network:
// run them on the blocking pool.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "database/pool.hpp"
#include "services/extension/host.hpp"

namespace lumora::extension {

// change_reason -> (event_type, label): "formula_appeared" -> "Formula on screen",
// "code_appeared" -> "Code on screen", anything else keeps its text with "Slide change".
// Exact and case-sensitive.
struct TimelineMapping {
    std::string event_type;
    std::string label;
};
TimelineMapping timeline_mapping(const std::string& change_reason);

// One timeline event per key frame of the lecture that has a change reason, in capture order
// (timestamp = captured_at, screenshot_id = the frame), skipping a frame that already has an
// event of that type. No transaction spans a look-up and its insert.
void add_key_frame_timeline_events(db::Pool& pool, const std::string& session_id);

// The word windows of a transcript: words split at Unicode White_Space (invalid UTF-8 read
// lossily), window k = words [120k, min(120k + 150, n)) joined by single spaces, the last
// window the first that reaches the final word. No words: no windows.
std::vector<std::string> chunk_transcript_words(std::string_view transcript);

// Without a database nothing. Otherwise every window is embedded (key: the credential store's
// "gemini_api_key", else GEMINI_API_KEY; never the settings) and stored as a new vector_chunks
// row {uuid, session, window text, embedding as a JSON array of shortest float texts}. Rows
// already stored for the lecture stay: a second run adds a second set.
void store_transcript_vectors(BridgeHost& host, const std::string& session_id, std::string_view transcript);

}  // namespace lumora::extension
