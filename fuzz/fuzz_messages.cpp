// The readers of outside messages: browser-extension envelopes and their payloads, WebSocket
// messages, the AI answers read from a model's reply (the folder suggestions after their reply
// cleaning), stored scope texts and a workspace note's stored tags and times. The first byte
// picks the reader, the rest is the text. Every outcome must be a value or an error text (with
// its position for the text readers); a value written and read again must give the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/codec.hpp"
#include "types/args/chat.hpp"
#include "types/records/ai_answers.hpp"
#include "types/records/extension.hpp"
#include "types/records/folder_texts.hpp"
#include "types/records/live.hpp"
#include "types/records/summary.hpp"

namespace {

using namespace lumora;
using namespace lumora::records;

void require(bool ok) {
    if (!ok) std::abort();
}

void positioned(const std::string& error) { require(error.find(" at line ") != std::string::npos); }

// A text reader: errors carry positions; a value written, read and written again is stable.
// Only a 32-bit float that became infinite (written null) may fail to come back.
template <class T>
void text_reader(std::string_view text) {
    auto r = json::decode_text<T>(text);
    if (!r.ok()) {
        positioned(r.error());
        return;
    }
    const std::string once = json::to_json(*r);
    auto back = json::decode_text<T>(once);
    if (!back.ok()) {
        require(once.find("null") != std::string::npos);
        return;
    }
    require(json::to_json(*back) == once);
    (void)json::debug_string(*r);
}

template <class T>
void payload_reader(Result<T, std::string> (*parse)(json::Value), json::Value payload) {
    auto r = parse(std::move(payload));
    if (!r.ok()) {
        require(!r.error().empty() && r.error().find(" at line ") == std::string::npos);
        return;
    }
    (void)json::debug_string(*r);
}

void envelope(std::string_view text) {
    auto m = deserialize_native_message(text);
    if (!m.ok()) {
        positioned(m.error());
        return;
    }
    const std::string once = serialize_native_message(*m);
    auto back = deserialize_native_message(once);
    require(back.ok() && serialize_native_message(*back) == once);
    json::Value payload = std::move(m->payload);
    switch (m->type) {
        case NativeMessageType::SessionStart: payload_reader(parse_session_start_payload, std::move(payload)); break;
        case NativeMessageType::SessionStop: payload_reader(parse_session_stop_payload, std::move(payload)); break;
        case NativeMessageType::ChunkReady: payload_reader(parse_chunk_ready_payload, std::move(payload)); break;
        case NativeMessageType::LiveCaption: payload_reader(parse_live_caption_payload, std::move(payload)); break;
        case NativeMessageType::DeleteLecture: payload_reader(parse_delete_lecture_payload, std::move(payload)); break;
        case NativeMessageType::RenameLecture: payload_reader(parse_rename_lecture_payload, std::move(payload)); break;
        case NativeMessageType::ConfirmDecision:
            payload_reader(parse_confirm_decision_payload, std::move(payload));
            break;
        default: break;
    }
}

void ws_message(std::string_view text) {
    auto m = deserialize_ws_message(text);
    if (!m.ok()) {
        positioned(m.error());
        return;
    }
    // The chunk payload, written for the page, reads back through a CHUNK_READY message.
    if (const auto* chunk = std::get_if<ws::ChunkReady>(&m->value)) {
        const std::string once = serialize_chunk_payload(chunk->payload);
        auto back = deserialize_ws_message(R"({"type":"CHUNK_READY","payload":)" + once + "}");
        require(back.ok() && serialize_chunk_payload(std::get<ws::ChunkReady>(back->value).payload) == once);
    }
    (void)json::debug_string(*m);
}

void summary(std::string_view text) {
    text_reader<TextbookSummary>(text);
    auto v = json::parse(text);
    if (!v.ok()) return;
    auto r = parse_textbook_summary_value(std::move(*v));
    if (!r.ok()) {
        require(r.error().find(" at line ") == std::string::npos);
        return;
    }
    const std::string once = textbook_summary_to_json(*r);
    auto back = deserialize_textbook_summary(once);
    require(back.ok() && textbook_summary_to_json(*back) == once);
}

void scope(std::string_view text) {
    auto s = args::read_scope_ref(text);
    if (!s.ok()) return;
    const std::string once = args::scope_ref_json(*s);
    auto back = args::read_scope_ref(once);
    require(back.ok() && *back == *s && args::scope_ref_json(*back) == once);
}

// The cleaned reply is a piece of the reply; what reads is what the plain reader reads.
void suggestion_reply(std::string_view text) {
    const std::string_view cleaned = clean_folder_suggestion_reply(text);
    require(cleaned.empty() || (cleaned.data() >= text.data() && cleaned.data() + cleaned.size() <= text.data() + text.size()));
    require(clean_folder_suggestion_reply(cleaned).size() <= cleaned.size());
    auto r = read_folder_suggestion_reply(text);
    if (!r.ok()) {
        positioned(r.error());
        return;
    }
    text_reader<std::vector<FolderSuggestion>>(cleaned);
}

// Tags: whatever reads is written back as the same list.
void note_tags(std::string_view text) {
    const auto tags = read_note_tags(text);
    require(read_note_tags(json::to_json(tags)) == tags);
}

// Times: a text that reads reads the same with "Z" in place of "+00:00".
void note_time(std::string_view text) {
    const std::int64_t ms = read_note_time_ms(text);
    if (text.ends_with("+00:00")) {
        std::string z(text.substr(0, text.size() - 6));
        z += 'Z';
        require(read_note_time_ms(z) == ms);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 17) {
        case 0: envelope(text); break;
        case 1: ws_message(text); break;
        case 2: text_reader<PatternResult>(text); break;
        case 3: text_reader<PatternConcept>(text); break;
        case 4: text_reader<ComparisonResult>(text); break;
        case 5: text_reader<SemanticSearchResult>(text); break;
        case 6: text_reader<std::vector<HighlightBlock>>(text); break;
        case 7: text_reader<std::vector<FolderSuggestion>>(text); break;
        case 8: text_reader<std::vector<SpeakerStat>>(text); break;
        case 9: text_reader<std::vector<SentimentPoint>>(text); break;
        case 10: text_reader<InterviewInsight>(text); break;
        case 11: summary(text); break;
        case 12: scope(text); break;
        case 14: suggestion_reply(text); break;
        case 15: note_tags(text); break;
        case 16: note_time(text); break;
        default: envelope(text); break;  // the busiest reader gets two selectors
    }
    return 0;
}
