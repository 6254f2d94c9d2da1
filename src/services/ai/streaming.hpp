// Steps shared by the streaming providers (not for callers outside src/services/ai).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "json/value.hpp"
#include "platform/http/client.hpp"
#include "services/ai/runtime.hpp"
#include "services/ai/types.hpp"

namespace lumora::ai::detail {

// The turns after the system prompt: every message, then the prompt as a user turn unless the
// last message is a user turn ("user" exactly) with exactly that content.
std::vector<ChatMessage> conversation(const ChatStreamRequest& request);

// {"messages": [system turn when not empty, turns...]} members of the OpenAI-style and Ollama
// chat bodies.
json::Value chat_messages(const ChatStreamRequest& request);

// The chunk event payload: {"chunk": text, "references": [{"refType","value"}, ...]}, then the
// request's event members.
std::string chunk_payload(std::string_view chunk, std::span<const StreamReference> references,
                          const ChatStreamRequest& request);

// Sends a streaming request and hands every line of a 2xx body to `on_line`: split on bytes,
// then decoded (invalid UTF-8 replaced), trimmed, empty ones skipped; an unterminated last line
// is dropped. The response carries the status, and the body when the status is not 2xx. A
// transport failure, before or during the body, is Internal with the client's text.
AppResult<http::Response> stream_lines(const Runtime& rt, const http::Request& request,
                                       const std::function<void(std::string_view line)>& on_line);

// The JSON of a server-sent-event line: the rest after exactly "data: ", when it is JSON;
// none for any other line, "[DONE]" or data that is not JSON.
std::optional<json::Value> sse_json(std::string_view line);

// "{prefix}{status text}: {body}" with the credential redacted.
AppError status_error(std::string_view prefix, const http::Response& response, std::string_view credential);

}  // namespace lumora::ai::detail
