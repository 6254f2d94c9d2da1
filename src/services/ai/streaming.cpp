// Provider choice and what the three streaming providers share.
#include "services/ai/streaming.hpp"

#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "json/codec.hpp"
#include "json/writer.hpp"
#include "platform/http/lines.hpp"
#include "platform/http/status.hpp"
#include "services/ai/requests.hpp"
#include "services/ai/service.hpp"

namespace lumora::ai {

// Chooses the streaming provider from the stored preference and holds the steps those providers
// share between a chat request and its answer. A preference that names neither Gemini nor Ollama
// goes to the OpenAI-compatible provider, which receives the text unchanged and sorts it out
// itself. In a call, chat_messages forms the body, stream_lines sends it and hands cleaned lines
// to a callback, and chunk_payload wraps the text found there for the event sink. Nothing is kept
// between calls.
AppResult<std::unique_ptr<AiProvider>> resolve_ai_provider(db::Pool& pool) {
    const std::string preferred = get_preferred_provider(pool);
    if (preferred == "gemini" || preferred == kGemini) return std::unique_ptr<AiProvider>(new GeminiProvider());
    if (preferred == "ollama" || preferred == kOllama)
        return std::unique_ptr<AiProvider>(new OllamaProvider(preferred));
    return std::unique_ptr<AiProvider>(new OpenAiCompatibleProvider(preferred));
}

namespace detail {

std::vector<ChatMessage> conversation(const ChatStreamRequest& request) {
    std::vector<ChatMessage> turns = request.messages;
    // The empty test guards back(). A history ending in the user turn "Why?" with the prompt
    // "Why?" stays as it is; if an assistant turn follows, the prompt is added again.
    const bool repeats = !turns.empty() && turns.back().role == "user" && turns.back().content == request.prompt;
    if (!repeats) turns.push_back({"user", request.prompt});
    return turns;
}

json::Value chat_messages(const ChatStreamRequest& request) {
    json::Value messages = json::Value::array();
    if (!request.system_prompt.empty()) messages.push_back({{"role", "system"}, {"content", request.system_prompt}});
    for (auto& turn : conversation(request)) messages.push_back({{"role", turn.role}, {"content", turn.content}});
    return messages;
}

std::string chunk_payload(std::string_view chunk, std::span<const StreamReference> references,
                          const ChatStreamRequest& request) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("chunk");
    w.string(chunk);
    w.key("references");
    w.begin_array();
    for (const auto& r : references) json::write(w, r);
    w.end_array();
    for (const auto& [name, value] : request.event_members) {
        w.key(name);
        w.string(value);
    }
    w.end_object();
    return out;
}

AppResult<http::Response> stream_lines(const Runtime& rt, const http::Request& request,
                                       const std::function<void(std::string_view line)>& on_line) {
    // Lives outside the callback because a network piece can end in the middle of a line; the rest
    // arrives with a later piece.
    http::LineSplitter splitter;
    auto res = rt.client().stream(request, rt.request_options(), [&](std::string_view piece) {
        splitter.feed(piece, [&](std::string_view raw) {
            // Decoding waits for the whole line, so a character cut between two pieces is joined
            // again first. The line handed on is a view into this string and must not be kept
            // after on_line returns.
            const std::string decoded = utf8::lossy(raw);
            const std::string_view line = text::trim_white_space(decoded);
            if (!line.empty()) on_line(line);
        });
        return true;
    });
    if (!res.ok()) return Err{AppError::internal(std::move(res).error().text)};
    return std::move(res).value();
}

std::optional<json::Value> sse_json(std::string_view line) {
    if (!line.starts_with("data: ")) return std::nullopt;
    const std::string_view data = line.substr(6);
    // An exact comparison is enough, as stream_lines has already trimmed the line.
    if (data == "[DONE]") return std::nullopt;
    auto parsed = json::parse(data);
    if (!parsed.ok()) return std::nullopt;
    return std::move(parsed).value();
}

AppError status_error(std::string_view prefix, const http::Response& response, std::string_view credential) {
    // No blank is added after the prefix, so callers include their own, as in "API Error ".
    return AppError::internal(std::string(prefix) + http::status_text(response.status) + ": " +
                              body_text(response.body, credential));
}

}  // namespace detail

}  // namespace lumora::ai
