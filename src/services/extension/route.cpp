/*
 * One switch over the message type turns a message into a RoutePlan: a case checks the session id
 * it needs, hands the payload to its parser and moves the decoded fields into the matching route
 * struct. A refusal comes back as Drop, which tells the sender nothing; undecodable SESSION_START
 * and caption payloads also leave a debug line. Payloads are consumed on the way, while the type
 * and session id stay in the message, so the router can still build its answer from it afterwards.
 */
#include "services/extension/route.hpp"

#include "core/base64.hpp"
#include "core/ids.hpp"
#include "core/white_space.hpp"
#include "json/writer.hpp"

namespace lumora::extension {
namespace {

using records::NativeMessageType;

// The caller decides what bytes counts: the compact JSON of the whole payload when decoding
// failed, the caption text alone when it succeeded.
std::string content_line(std::string_view head, const std::optional<std::string>& session_id, std::size_t bytes) {
    return std::string(head) + ": session=" + session_for_log(session_id) + " bytes=" + std::to_string(bytes);
}

// A string under "text" of an object payload.
std::optional<std::string> text_of(json::Value& payload) {
    if (!payload.is_object()) return std::nullopt;
    auto it = payload.find("text");
    if (it == payload.end() || !it->is_string()) return std::nullopt;
    // Moved out rather than copied, so the payload's text must not be read again after this call.
    return std::move(it->get_ref<std::string&>());
}

RoutePlan plan(RouteAction action) { return RoutePlan{std::move(action), {}}; }

}  // namespace

std::string session_for_log(const std::optional<std::string>& session_id) {
    // JSON quoting escapes line breaks, so an id cannot split a log line; SESSION_START ids reach
    // the log without passing the file-name rule. It also keeps an id spelled none, shown in
    // quotes, apart from a missing one, shown bare.
    return session_id ? json::quote(*session_id) : std::string("none");
}

RoutePlan plan_route(records::NativeMessage& m) {
    // The reference stays valid through the switch because the cases move out the payload only;
    // the routes that need the id copy it.
    const auto& sid = m.sessionId;
    switch (m.type) {
        case NativeMessageType::TranscriptProcess:
        case NativeMessageType::Ack:
        case NativeMessageType::Error:
        case NativeMessageType::TriggerSnapshot:
        case NativeMessageType::HistoryData:
            return plan(route::Drop{});

        case NativeMessageType::Heartbeat:
            return plan(route::Heartbeat{});

        case NativeMessageType::OpenApp: {
            // A missing route or one that is not a string does not refuse the message: the app is
            // still opened, just without navigating.
            route::OpenApp open;
            if (m.payload.is_object()) {
                auto it = m.payload.find("route");
                if (it != m.payload.end() && it->is_string()) open.route = it->get<std::string>();
            }
            return plan(std::move(open));
        }

        case NativeMessageType::GetHistory: {
            RoutePlan p = plan(route::GetHistory{});
            p.debug_lines.push_back("Received GET_HISTORY request from extension");
            return p;
        }

        case NativeMessageType::SessionStart: {
            if (!sid) return plan(route::Drop{});
            // Measured before the parser takes the payload by move; afterwards there would be
            // nothing reliable left to measure for the failure line.
            const std::size_t bytes = json::to_compact(m.payload).size();
            auto payload = records::parse_session_start_payload(std::move(m.payload));
            if (!payload.ok()) {
                RoutePlan p = plan(route::Drop{});
                p.debug_lines.push_back(content_line("Failed to parse SessionStartPayload", sid, bytes));
                return p;
            }
            route::StartSession start;
            start.sessionId = *sid;
            start.courseLabel = std::move(payload->courseLabel);
            // The label has to be in start already, since it is read from there and copied,
            // serving both fields. Label "Algebra" with tab title "Room 4" gives the title
            // "Algebra"; a label of two spaces gives "Room 4", while courseLabel keeps the spaces.
            start.title = start.courseLabel && !text::is_blank(*start.courseLabel) ? *start.courseLabel
                                                                                    : std::move(payload->tabTitle);
            return plan(std::move(start));
        }

        case NativeMessageType::SessionStop: {
            if (!sid || !ids::is_valid_session_id(*sid)) return plan(route::Drop{});
            auto payload = records::parse_session_stop_payload(std::move(m.payload));
            if (!payload.ok()) return plan(route::Drop{});
            return plan(route::StopSession{*sid, payload->durationMs});
        }

        case NativeMessageType::ChunkReady: {
            if (!sid || !ids::is_valid_session_id(*sid)) return plan(route::Drop{});
            auto payload = records::parse_chunk_ready_payload(std::move(m.payload));
            if (!payload.ok()) return plan(route::Drop{});
            auto bytes = base64::decode_strict(payload->dataBase64);
            if (!bytes.ok()) return plan(route::Drop{});
            // A chunk without the flag counts as video.
            const bool transcript = payload->isTranscriptChunk.value_or(false);
            RoutePlan p;
            p.debug_lines.push_back("Received ChunkReady: is_transcript=" + std::string(transcript ? "true" : "false") +
                                    ", bytes=" + std::to_string(bytes->size()));
            p.action = route::StoreChunk{*sid, transcript, std::move(*bytes)};
            return p;
        }

        case NativeMessageType::MetadataReady:
            if (!sid || !ids::is_valid_session_id(*sid)) return plan(route::Drop{});
            // The payload travels on undecoded: only the session id is checked here, and reading
            // the fields is left to the snapshot task.
            return plan(route::Snapshot{*sid, std::move(m.payload)});

        case NativeMessageType::DeleteLecture: {
            auto payload = records::parse_delete_lecture_payload(std::move(m.payload));
            if (!payload.ok()) return plan(route::Drop{});
            return plan(route::DeleteLecture{std::move(payload->lectureId)});
        }

        case NativeMessageType::RenameLecture: {
            auto payload = records::parse_rename_lecture_payload(std::move(m.payload));
            if (!payload.ok()) return plan(route::Drop{});
            return plan(route::RenameLecture{std::move(payload->lectureId), std::move(payload->newTitle)});
        }

        case NativeMessageType::LiveCaption: {
            const std::size_t bytes = json::to_compact(m.payload).size();
            auto payload = records::parse_live_caption_payload(std::move(m.payload));
            RoutePlan p;
            // The plan still holds its default Drop action here, so returning it carries the debug
            // line and no work.
            if (!payload.ok()) {
                p.debug_lines.push_back(content_line("Failed to parse LiveCaptionPayload", sid, bytes));
                return p;
            }
            // The length is read before the next statement moves the payload away.
            p.debug_lines.push_back(content_line("Received LiveCaption", sid, payload->text.size()));
            p.action = route::LiveCaption{std::move(*payload), sid};
            return p;
        }

        case NativeMessageType::LiveNote:
        case NativeMessageType::AppendLiveNote: {
            auto text = text_of(m.payload);
            if (!text) return plan(route::Drop{});
            // Both note types share the decoding and differ only in the append flag. The session
            // id may be absent here, unlike for a decision.
            return plan(route::LiveNote{std::move(*text), sid, m.type == NativeMessageType::AppendLiveNote});
        }

        case NativeMessageType::ConfirmDecision: {
            if (!sid) return plan(route::Drop{});
            auto payload = records::parse_confirm_decision_payload(std::move(m.payload));
            if (!payload.ok()) return plan(route::Drop{});
            return plan(route::ConfirmDecision{*sid, std::move(payload->decisionText)});
        }
    }
    // Reached only by a type value that matches no case above. Leaving out a default label lets
    // compilers warn when a new message type has no case.
    return plan(route::Drop{});
}

}  // namespace lumora::extension
