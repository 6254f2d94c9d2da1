// Live captions from the extension and the co-pilot's reading of them.
//
// handle_live_caption, per LIVE_CAPTION, in this order (each step runs after earlier failures):
//   1. the target lecture (live_notes.hpp's rule);
//   2-4. one BEGIN IMMEDIATE unit: the lecture's 'live_captions' transcript row gets the trimmed
//        text appended on a new line, or is inserted; a failed look-up writes nothing;
//   5. `live_caption_received` {platform, sessionId: the target, text untrimmed, timestamp};
//   6. TRANSCRIPT_SEGMENT to every extension;
//   7-8. `transcript_update` {content: every transcript row of the lecture, each followed by two
//        line feeds, lectureId};
//   9-10. analyze_live_insight on the last 1,500 code points of that text; a question of the
//        local user's own caption (speakerName "You", or platform "native_mic") is dropped;
//        what remains goes out as INTERVIEW_INSIGHT. Steps 9-10 run as a task of their own, so
//        the session's later messages never wait for the AI provider (insights therefore
//        reach the extensions in the order the answers arrive).
// Runs on the blocking pool.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "services/extension/host.hpp"
#include "types/records/live.hpp"

namespace lumora::extension {

// The co-pilot's system prompt (883 bytes, 17 lines, no final line feed).
extern const std::string_view kCopilotSystemPrompt;

void handle_live_caption(BridgeHost& host, db::Pool& pool, const records::LiveCaptionPayload& caption,
                         const std::optional<std::string>& session_id);

// One AI request on `recent_context`; none when it fails, when the answer (fences removed)
// does not read as an InterviewInsight, or when it reports neither a question nor a decision.
std::optional<records::InterviewInsight> analyze_live_insight(std::string_view recent_context, db::Pool& pool);

// The model's answer without surrounding white space and Markdown code fences.
std::string clean_model_reply(std::string_view reply);
// The last `n` code points of a UTF-8 text (all of it when shorter).
std::string_view last_code_points(std::string_view text, std::size_t n);
// The speaker rule: for the local user's own caption the question is dropped; none when
// nothing is left to send.
std::optional<records::InterviewInsight> apply_speaker_rule(records::InterviewInsight insight,
                                                            const records::LiveCaptionPayload& caption);

}  // namespace lumora::extension
