// The first half of the extension message router: what one message asks for, decided from the
// message alone (type table, required session id, the file-name rule, payload decoding, Base64).
// No file, database or window is touched here, so the decision can be tested and fuzzed on its
// own; router.hpp carries it out.
//
// Order of the checks: the type; the session id where the type requires one; the file-name rule
// (ids::is_valid_session_id) for SESSION_STOP, CHUNK_READY and METADATA_READY, whose work names
// files after the session; then the payload. SESSION_START and CONFIRM_DECISION take ids that
// the rule refuses (they name no file).
//
// Debug lines: the ones that would carry meeting content (the caption, the reader's error text,
// which can quote a string of the payload) name only the message type, the session id and the
// payload's length in bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/value.hpp"
#include "types/records/extension.hpp"

namespace lumora::extension {

namespace route {
struct Drop {};  // no work, no line, no reply
struct StartSession {
    std::string sessionId;
    std::string title;  // courseLabel when it holds a non-white character, else tabTitle
    std::optional<std::string> courseLabel;
};
struct StopSession {
    std::string sessionId;
    std::uint32_t durationMs = 0;
};
struct StoreChunk {
    std::string sessionId;
    bool transcript = false;
    std::string bytes;  // decoded
};
struct Snapshot {
    std::string sessionId;
    json::Value payload;
};
struct Heartbeat {};
struct OpenApp {
    std::optional<std::string> route;  // a string under "route" of an object payload
};
struct DeleteLecture {
    std::string lectureId;
};
struct RenameLecture {
    std::string lectureId;
    std::string newTitle;
};
struct LiveCaption {
    records::LiveCaptionPayload payload;
    std::optional<std::string> sessionId;
};
struct LiveNote {
    std::string text;
    std::optional<std::string> sessionId;
    bool append = false;  // APPEND_LIVE_NOTE: one task item
};
struct ConfirmDecision {
    std::string sessionId;
    std::string decisionText;
};
struct GetHistory {};
}  // namespace route

using RouteAction =
    std::variant<route::Drop, route::StartSession, route::StopSession, route::StoreChunk, route::Snapshot,
                 route::Heartbeat, route::OpenApp, route::DeleteLecture, route::RenameLecture, route::LiveCaption,
                 route::LiveNote, route::ConfirmDecision, route::GetHistory>;

struct RoutePlan {
    RouteAction action = route::Drop{};
    // Lines for the bridge's debug log, written before the action is carried out.
    std::vector<std::string> debug_lines;
};

// Decides what `message` asks for; its payload is moved out.
RoutePlan plan_route(records::NativeMessage& message);

// The session id as debug lines show it: a JSON string, or none.
std::string session_for_log(const std::optional<std::string>& session_id);

}  // namespace lumora::extension
