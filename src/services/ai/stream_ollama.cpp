// Ollama streaming chat: one JSON object per line.
#include "core/white_space.hpp"
#include "json/codec.hpp"
#include "services/ai/requests.hpp"
#include "services/ai/service.hpp"
#include "services/ai/store.hpp"
#include "services/ai/streaming.hpp"

namespace lumora::ai {

namespace {

std::string_view bare_name(std::string_view id) {
    if (id.starts_with("lumora.")) id.remove_prefix(7);
    return id;
}

}  // namespace

AppResult<StreamAnswer> OllamaProvider::stream_chat(db::Pool& pool, EventSink& events, ChatStreamRequest request,
                                                    std::string_view event_name) const {
    const auto rt = runtime();
    // The address the user set for the one-shot requests (lookup A: the integration dialog
    // stores it under the identifier), else lookup B's under the held identifier, else the
    // local default: one address serves every request to Ollama.
    auto found = resolve_provider_api_key(kOllama, pool);
    if (!found.ok()) found = get_provider_api_key(pool, id_);
    const std::string base =
        detail::without_trailing_slashes(found.ok() ? std::string_view(*found) : "http://localhost:11434");

    std::string model = "llama3";
    if (auto row = store::default_model(pool, bare_name(id_)); row.ok() && row->model) model = *row->model;

    const json::Value body = {{"model", model}, {"messages", detail::chat_messages(request)}, {"stream", true}};
    StreamAnswer answer;
    LUMORA_TRY(auto response,
               detail::stream_lines(*rt, detail::json_post(base + "/api/chat", body), [&](std::string_view line) {
                   auto parsed = json::parse(line);
                   if (!parsed.ok()) return;
                   const json::Value* content = detail::value_at(*parsed, {"message", "content"});
                   if (!content || !content->is_string()) return;
                   const auto& piece = content->get_ref<const std::string&>();
                   answer.text.append(piece);
                   events.emit(event_name, detail::chunk_payload(piece, {}, request));
               }));
    if (!detail::is_success(response.status)) return Err{detail::status_error("Ollama API Error ", response, {})};
    answer.text = std::string(text::trim_white_space(answer.text));
    return answer;
}

}  // namespace lumora::ai
