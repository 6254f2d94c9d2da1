// The messages exchanged with the browser extension: the envelope used on the native-messaging
// channel and the WebSocket, its payload records, the WebSocket-only messages and the link
// state shown to the front end. Pure readers and writers; framing and routing live with the
// capture bridge.
//
// Envelopes are read from text in one pass (keys in text order, repeated known keys refused,
// errors with positions); the payload is kept as a generic value and handed, moved, to the
// payload reader its type calls for, which moves long texts (the Base64 media) out of it
// instead of copying them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.hpp"
#include "json/codec.hpp"

namespace lumora::records {

enum class NativeMessageType {
    SessionStart,
    SessionStop,
    ChunkReady,
    TranscriptProcess,
    MetadataReady,
    Heartbeat,
    Ack,
    Error,
    DeleteLecture,
    RenameLecture,
    TriggerSnapshot,
    LiveCaption,
    LiveNote,
    AppendLiveNote,
    ConfirmDecision,
    OpenApp,
    GetHistory,
    HistoryData,
};
constexpr auto describe(json::Tag<NativeMessageType>) {
    using E = NativeMessageType;
    return json::enumeration<E>(
        "NativeMessageType", json::variant("SESSION_START", E::SessionStart),
        json::variant("SESSION_STOP", E::SessionStop), json::variant("CHUNK_READY", E::ChunkReady),
        json::variant("TRANSCRIPT_PROCESS", E::TranscriptProcess), json::variant("METADATA_READY", E::MetadataReady),
        json::variant("HEARTBEAT", E::Heartbeat), json::variant("ACK", E::Ack), json::variant("ERROR", E::Error),
        json::variant("DELETE_LECTURE", E::DeleteLecture), json::variant("RENAME_LECTURE", E::RenameLecture),
        json::variant("TRIGGER_SNAPSHOT", E::TriggerSnapshot), json::variant("LIVE_CAPTION", E::LiveCaption),
        json::variant("LIVE_NOTE", E::LiveNote), json::variant("APPEND_LIVE_NOTE", E::AppendLiveNote),
        json::variant("CONFIRM_DECISION", E::ConfirmDecision), json::variant("OPEN_APP", E::OpenApp),
        json::variant("GET_HISTORY", E::GetHistory), json::variant("HISTORY_DATA", E::HistoryData));
}

// The envelope. `payload` is any JSON value (null is a present payload).
struct NativeMessage {
    std::string version;  // not checked; "1.0" in messages we originate, copied into replies
    NativeMessageType type = NativeMessageType::Heartbeat;
    json::Value payload;
    std::int64_t timestamp = 0;  // ms since the epoch
    std::optional<std::string> sessionId;
};
constexpr auto describe(json::Tag<NativeMessage>) {
    using T = NativeMessage;
    return json::record<T>("NativeMessage", json::field("version", &T::version), json::field("type", &T::type),
                           json::field("payload", &T::payload), json::field("timestamp", &T::timestamp),
                           json::field("sessionId", &T::sessionId));
}

// --- payload records (read only) ------------------------------------------------------------

struct SessionStartPayload {
    std::string tabTitle;
    std::string tabUrl;
    std::optional<std::string> courseLabel;
    bool captureAudio = false;
    bool captureVideo = false;
    std::optional<std::uint32_t> screenshotIntervalMs;
    std::optional<std::string> resolution;
};
constexpr auto describe(json::Tag<SessionStartPayload>) {
    using T = SessionStartPayload;
    return json::record<T>("SessionStartPayload", json::field("tabTitle", &T::tabTitle),
                           json::field("tabUrl", &T::tabUrl), json::field("courseLabel", &T::courseLabel),
                           json::field("captureAudio", &T::captureAudio), json::field("captureVideo", &T::captureVideo),
                           json::field("screenshotIntervalMs", &T::screenshotIntervalMs),
                           json::field("resolution", &T::resolution));
}

struct SessionStopPayload {
    std::string endedAt;
    std::uint32_t durationMs = 0;
};
constexpr auto describe(json::Tag<SessionStopPayload>) {
    using T = SessionStopPayload;
    return json::record<T>("SessionStopPayload", json::field("endedAt", &T::endedAt),
                           json::field("durationMs", &T::durationMs));
}

struct ChunkReadyPayload {
    std::uint32_t chunkIndex = 0;
    std::string mimeType;
    std::string dataBase64;
    std::uint32_t byteLength = 0;
    std::optional<bool> isTranscriptChunk;  // true: the separate transcript-audio recording
};
constexpr auto describe(json::Tag<ChunkReadyPayload>) {
    using T = ChunkReadyPayload;
    return json::record<T>("ChunkReadyPayload", json::field("chunkIndex", &T::chunkIndex),
                           json::field("mimeType", &T::mimeType), json::field("dataBase64", &T::dataBase64),
                           json::field("byteLength", &T::byteLength),
                           json::field("isTranscriptChunk", &T::isTranscriptChunk));
}

struct LiveCaptionPayload {
    std::string text;
    std::optional<std::string> speakerName;
    std::int64_t timestamp = 0;
    std::string platform;
};
constexpr auto describe(json::Tag<LiveCaptionPayload>) {
    using T = LiveCaptionPayload;
    return json::record<T>("LiveCaptionPayload", json::field("text", &T::text),
                           json::field("speakerName", &T::speakerName), json::field("timestamp", &T::timestamp),
                           json::field("platform", &T::platform));
}

struct DeleteLecturePayload {
    std::string lectureId;
};
constexpr auto describe(json::Tag<DeleteLecturePayload>) {
    return json::record<DeleteLecturePayload>("DeleteLecturePayload",
                                              json::field("lectureId", &DeleteLecturePayload::lectureId));
}

struct RenameLecturePayload {
    std::string lectureId;
    std::string newTitle;
};
constexpr auto describe(json::Tag<RenameLecturePayload>) {
    using T = RenameLecturePayload;
    return json::record<T>("RenameLecturePayload", json::field("lectureId", &T::lectureId),
                           json::field("newTitle", &T::newTitle));
}

struct ConfirmDecisionPayload {
    std::string decisionText;
};
constexpr auto describe(json::Tag<ConfirmDecisionPayload>) {
    return json::record<ConfirmDecisionPayload>("ConfirmDecisionPayload",
                                                json::field("decisionText", &ConfirmDecisionPayload::decisionText));
}

// --- WebSocket-only messages --------------------------------------------------------------

// Read from a CHUNK_READY WebSocket message; written as the `live_chunk_received` event.
struct ChunkPayload {
    std::string sessionId;
    std::uint32_t chunkIndex = 0;
    std::string blobBase64;
    std::string mimeType;
};
constexpr auto describe(json::Tag<ChunkPayload>) {
    using T = ChunkPayload;
    return json::record<T>("ChunkPayload", json::field("sessionId", &T::sessionId),
                           json::field("chunkIndex", &T::chunkIndex), json::field("blobBase64", &T::blobBase64),
                           json::field("mimeType", &T::mimeType));
}

namespace ws {
struct ChunkReady {
    ChunkPayload payload;
};
struct Ping {};
struct StartAutoRecord {};
}  // namespace ws

// Internally tagged: {"type":"CHUNK_READY","payload":{…}}, {"type":"PING"}, … with the tag
// anywhere among the keys, or the array form ["CHUNK_READY", {…}]. Read only.
struct WsMessage {
    std::variant<ws::ChunkReady, ws::Ping, ws::StartAutoRecord> value;
};

// The state of the link to the extension, written as its bare name.
enum class NativeConnectionState { Disconnected, Connecting, Connected, Degraded };
constexpr auto describe(json::Tag<NativeConnectionState>) {
    using E = NativeConnectionState;
    return json::enumeration<E>("NativeConnectionState", json::variant("disconnected", E::Disconnected),
                                json::variant("connecting", E::Connecting), json::variant("connected", E::Connected),
                                json::variant("degraded", E::Degraded));
}

// --- readers and writers ------------------------------------------------------------------

// {"version":…,"type":…,"payload":…,"timestamp":…,"sessionId":…}; payload objects come out
// with their keys in byte order.
std::string serialize_native_message(const NativeMessage& message);
// One envelope from a complete text (only white space after it).
Result<NativeMessage, std::string> deserialize_native_message(std::string_view text);

// Payload readers: an object by key, an array by position; errors carry no position. Pass the
// envelope's payload moved in, so long texts are moved out of it rather than copied.
Result<SessionStartPayload, std::string> parse_session_start_payload(json::Value payload);
Result<SessionStopPayload, std::string> parse_session_stop_payload(json::Value payload);
Result<ChunkReadyPayload, std::string> parse_chunk_ready_payload(json::Value payload);
Result<LiveCaptionPayload, std::string> parse_live_caption_payload(json::Value payload);
Result<DeleteLecturePayload, std::string> parse_delete_lecture_payload(json::Value payload);
Result<RenameLecturePayload, std::string> parse_rename_lecture_payload(json::Value payload);
Result<ConfirmDecisionPayload, std::string> parse_confirm_decision_payload(json::Value payload);

// One WebSocket message from a complete text.
Result<WsMessage, std::string> deserialize_ws_message(std::string_view text);

std::string serialize_chunk_payload(const ChunkPayload& payload);
// The status command's whole result: the state's name as a JSON string.
std::string ipc_body_connection_state(NativeConnectionState state);

}  // namespace lumora::records

namespace lumora::json {

template <>
struct Codec<records::WsMessage> {
    static std::string label() { return "WsMessage"; }
    static std::string expecting() { return "internally tagged enum WsMessage"; }
    static records::WsMessage from_text(TextReader& r);
    static void debug(std::string& out, const records::WsMessage& v);
};

}  // namespace lumora::json
