/*
 * Converts native messages, their payloads and WsMessage values between JSON and typed records.
 * The first half is thin: text goes through json::decode_text, already parsed payload values
 * through json::decode, and output through json::to_json. The second half is a hand-written codec
 * for WsMessage, whose tag decides how the rest is read. As the tag may come after the content in
 * an object, from_text first notes where the values start, then build reads the payload once the
 * tag is known.
 */
#include "types/records/extension.hpp"

#include <array>
#include <vector>

namespace lumora::records {

std::string serialize_native_message(const NativeMessage& message) { return json::to_json(message); }

Result<NativeMessage, std::string> deserialize_native_message(std::string_view text) {
    return json::decode_text<NativeMessage>(text);
}

// The parse functions take the payload by value and move it on, so a caller that no longer needs
// its value can move it in and avoid a copy.
Result<SessionStartPayload, std::string> parse_session_start_payload(json::Value payload) {
    return json::decode<SessionStartPayload>(std::move(payload));
}
Result<SessionStopPayload, std::string> parse_session_stop_payload(json::Value payload) {
    return json::decode<SessionStopPayload>(std::move(payload));
}
Result<ChunkReadyPayload, std::string> parse_chunk_ready_payload(json::Value payload) {
    return json::decode<ChunkReadyPayload>(std::move(payload));
}
Result<LiveCaptionPayload, std::string> parse_live_caption_payload(json::Value payload) {
    return json::decode<LiveCaptionPayload>(std::move(payload));
}
Result<DeleteLecturePayload, std::string> parse_delete_lecture_payload(json::Value payload) {
    return json::decode<DeleteLecturePayload>(std::move(payload));
}
Result<RenameLecturePayload, std::string> parse_rename_lecture_payload(json::Value payload) {
    return json::decode<RenameLecturePayload>(std::move(payload));
}
Result<ConfirmDecisionPayload, std::string> parse_confirm_decision_payload(json::Value payload) {
    return json::decode<ConfirmDecisionPayload>(std::move(payload));
}

Result<WsMessage, std::string> deserialize_ws_message(std::string_view text) {
    return json::decode_text<WsMessage>(text);
}

std::string serialize_chunk_payload(const ChunkPayload& payload) { return json::to_json(payload); }

std::string ipc_body_connection_state(NativeConnectionState state) { return json::to_json(state); }

}  // namespace lumora::records

namespace lumora::json {
namespace {

using records::WsMessage;

// The position in this array is the tag number that build switches on: 0 is the chunk, 1 PING, 2
// START_AUTO_RECORD. Reordering the names means changing build as well.
constexpr std::array<std::string_view, 3> kWsTags = {"CHUNK_READY", "PING", "START_AUTO_RECORD"};
constexpr std::string_view kTagKey = "type";

// The tag's text, looked up among the three names (the error placed right after the text).
std::size_t read_tag(TextReader& r) {
    auto c = r.parse_whitespace();
    if (!c) throw r.peek_error(kEofWhileParsingValue);
    if (*c != '"') throw r.peek_invalid_type("variant identifier");
    // Steps over the opening quote just checked, so that parse_str starts at the first character
    // of the name.
    r.eat_char();
    const std::string name = r.parse_str();
    for (std::size_t i = 0; i < kWsTags.size(); ++i)
        if (kWsTags[i] == name) return i;
    throw r.fix_position(unknown_variant(name, kWsTags.data(), kWsTags.size()));
}

// The content beside the tag is kept as readers positioned at each value (the values were
// checked while skipping them), so the variant's fields are read from the text itself,
// strictly and without a copy of the content.
struct Content {
    std::string key;  // empty in the array form
    TextReader at;
};

WsMessage build(std::size_t tag, std::vector<Content>& content, bool array_form) {
    WsMessage out;
    switch (tag) {
        // The two tags without a payload ignore any content, so {"type":"PING","payload":5} is
        // still a Ping.
        case 1: out.value = records::ws::Ping{}; return out;
        case 2: out.value = records::ws::StartAutoRecord{}; return out;
        default: break;
    }
    records::ws::ChunkReady chunk;
    if (array_form) {
        if (content.empty()) throw invalid_length(0, "struct variant WsMessage::ChunkReady with 1 element");
        chunk.payload = Codec<records::ChunkPayload>::from_text(content[0].at);
        // Checked after the payload is read, so a faulty payload is reported before surplus
        // elements are. The length leaves out the tag: three elements after it report 3.
        if (content.size() > 1) throw invalid_length(content.size(), "1 element in sequence");
    } else {
        bool seen = false;
        for (auto& c : content) {
            // Other keys are passed over. A second payload is an error for this tag only, raised
            // after the first one has been read.
            if (c.key != "payload") continue;
            if (seen) throw duplicate_field("payload");
            seen = true;
            chunk.payload = Codec<records::ChunkPayload>::from_text(c.at);
        }
        if (!seen) throw missing_field("payload");
    }
    out.value = std::move(chunk);
    return out;
}

}  // namespace

WsMessage Codec<WsMessage>::from_text(TextReader& r) {
    const unsigned char c = detail::peek_value(r);
    if (c == '{') {
        return r.container(true, [&] {
            // Stays empty until a tag is read, which keeps "no tag yet" apart from tag number 0.
            std::optional<std::size_t> tag;
            std::vector<Content> content;
            bool first = true;
            while (auto key = r.next_key(first)) {
                if (*key == kTagKey) {
                    if (tag) throw duplicate_field(kTagKey);
                    r.parse_object_colon();
                    tag = read_tag(r);
                    continue;
                }
                r.parse_object_colon();
                r.parse_whitespace();
                // The reader is copied after the white space and before ignore_value, so the copy
                // stands at the value's first character while the main reader moves on to the next
                // key.
                content.push_back({std::move(*key), r});
                r.ignore_value();
            }
            // Can only be decided after the last key, because the tag may stand anywhere in the
            // object.
            if (!tag) throw missing_field(kTagKey);
            return build(*tag, content, false);
        });
    }
    if (c == '[') {
        return r.container(false, [&] {
            bool first = true;
            // In the array form the tag must be the first element, as in ["PING"]; an empty array
            // is reported as a missing tag.
            if (!r.next_element(first)) throw missing_field(kTagKey);
            const std::size_t tag = read_tag(r);
            std::vector<Content> content;
            while (r.next_element(first)) {
                content.push_back({std::string(), r});
                r.ignore_value();
            }
            return build(tag, content, true);
        });
    }
    throw r.peek_invalid_type(expecting());
}

// Appends to the text already in out. The last branch takes whatever is neither a chunk nor a
// Ping, so a new alternative would need its own test before it.
void Codec<WsMessage>::debug(std::string& out, const WsMessage& v) {
    if (const auto* chunk = std::get_if<records::ws::ChunkReady>(&v.value)) {
        out += "ChunkReady { payload: ";
        Codec<records::ChunkPayload>::debug(out, chunk->payload);
        out += " }";
    } else if (std::holds_alternative<records::ws::Ping>(v.value)) {
        out += "Ping";
    } else {
        out += "StartAutoRecord";
    }
}

}  // namespace lumora::json
