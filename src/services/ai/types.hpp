// The AI layer's own types: provider identifiers, the media of a multimodal request, the
// input and answer of a streaming chat call, and the streaming provider interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "types/args/chat.hpp"
#include "types/records/ai_answers.hpp"

namespace lumora::db {
class Pool;
}

namespace lumora::ai {

// Provider identifiers: plain texts, compared byte for byte. Any other text may arrive as an
// identifier too (the requests send it to the Gemini chain).
inline constexpr std::string_view kGemini = "lumora.gemini";
inline constexpr std::string_view kOpenAi = "lumora.openai";
inline constexpr std::string_view kAnthropic = "lumora.anthropic";
inline constexpr std::string_view kOpenRouter = "lumora.openrouter";
inline constexpr std::string_view kGrok = "lumora.grok";
inline constexpr std::string_view kOllama = "lumora.ollama";
inline constexpr std::string_view kLmStudio = "lumora.lmstudio";

// One inline image of a multimodal request: Base64 text (standard alphabet, no "data:"
// prefix) and its MIME type. Every provider carries it as an image; LM Studio drops it.
struct MediaPart {
    std::string data;
    std::string mime_type;
};

using args::ChatMessage;  // role ("user" exactly marks the user's turns) and content

// The input of one streaming chat call.
struct ChatStreamRequest {
    std::string system_prompt;          // may be empty
    std::vector<ChatMessage> messages;  // earlier turns, oldest first
    std::string prompt;                 // the current user turn; may be empty
    // Members added after "chunk" and "references" to every chunk event's payload, as JSON
    // strings in this order (none by default), e.g. the conversation a chat turn belongs to.
    std::vector<std::pair<std::string, std::string>> event_members;
};

// One "[REF:type:value]" marker found in a Gemini answer ({"refType","value"} in JSON).
using StreamReference = records::ChatChunkReference;

struct StreamAnswer {
    std::string text;                         // everything received, trimmed at both ends
    std::vector<StreamReference> references;  // in the order found (Gemini only)
};

// A streaming chat provider (resolve_ai_provider in service.hpp picks one). Made for one
// request and dropped after it; holds no connection or cache between calls.
class AiProvider {
public:
    virtual ~AiProvider() = default;
    // Streams one answer: each piece of text is emitted to `events` as `event_name` with the
    // payload {"chunk": piece, "references": [all references so far]}, in arrival order, all
    // before the call returns. Blocks until the answer has ended (call it from the blocking
    // pool). Errors: AppError Internal with the texts of each provider (service.hpp).
    virtual AppResult<StreamAnswer> stream_chat(db::Pool& pool, EventSink& events, ChatStreamRequest request,
                                                std::string_view event_name) const = 0;
    // Context size in tokens; no caller reads it.
    virtual std::uint32_t context_window() const = 0;
};

}  // namespace lumora::ai
