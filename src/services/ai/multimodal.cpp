// One request with images to one provider.
#include "json/codec.hpp"
#include "services/ai/requests.hpp"
#include "services/ai/service.hpp"
#include "services/ai/store.hpp"

namespace lumora::ai {

namespace {

constexpr std::size_t kFirst = 0;

struct VisionEndpoint {
    endpoints::Service service;
    std::string_view path;
    std::string_view model;
    std::string_view error;
    bool json_response = false;  // OpenRouter asks for a JSON object
};

// The text part first, then one data-URL image per part, in the caller's order.
AppResult<std::string> chat_completion(const Runtime& rt, std::string_view id, const VisionEndpoint& e,
                                       std::string_view prompt, std::string_view system_prompt,
                                       std::span<const MediaPart> media, db::Pool& pool) {
    LUMORA_TRY(auto key, resolve_provider_api_key(id, pool));
    json::Value content = json::Value::array({{{"type", "text"}, {"text", std::string(prompt)}}});
    for (const auto& part : media)
        content.push_back(
            {{"type", "image_url"}, {"image_url", {{"url", "data:" + part.mime_type + ";base64," + part.data}}}});
    json::Value body = {{"model", std::string(e.model)},
                        {"messages", json::Value::array({{{"role", "system"}, {"content", std::string(system_prompt)}},
                                                         {{"role", "user"}, {"content", std::move(content)}}})}};
    if (e.json_response) body["response_format"] = {{"type", "json_object"}};
    auto request = detail::json_post(rt.base_url(e.service) + std::string(e.path), body);
    request.headers.push_back({"Authorization", "Bearer " + key, true});
    LUMORA_TRY(auto response, detail::send(rt, request));
    return detail::read_reply(response, {"choices", kFirst, "message", "content"}, e.error, key);
}

// The images first, then the text block.
AppResult<std::string> anthropic(const Runtime& rt, std::string_view prompt, std::string_view system_prompt,
                                 std::span<const MediaPart> media, db::Pool& pool) {
    LUMORA_TRY(auto key, resolve_provider_api_key(kAnthropic, pool));
    json::Value content = json::Value::array();
    for (const auto& part : media)
        content.push_back(
            {{"type", "image"}, {"source", {{"type", "base64"}, {"media_type", part.mime_type}, {"data", part.data}}}});
    content.push_back({{"type", "text"}, {"text", std::string(prompt)}});
    json::Value body = {{"model", "claude-3-5-sonnet-20240620"},
                        {"max_tokens", 4096},
                        {"system", std::string(system_prompt)},
                        {"messages", json::Value::array({{{"role", "user"}, {"content", std::move(content)}}})}};
    auto request = detail::json_post(rt.base_url(endpoints::Service::Anthropic) + "/v1/messages", body);
    request.headers.push_back({"x-api-key", key, true});
    request.headers.push_back({"anthropic-version", "2023-06-01"});
    LUMORA_TRY(auto response, detail::send(rt, request));
    return detail::read_reply(response, {"content", kFirst, "text"}, "Anthropic Vision Error: ", key);
}

// The configured model when it is non-empty text (not checked for vision); otherwise the
// first listed model whose name holds "llava", "vision" or "bakllava", else the first listed
// model, else "llava". The model list's status is not looked at and its failures are silent.
std::string ollama_vision_model(const Runtime& rt, const std::string& base, db::Pool& pool) {
    auto row = store::default_model(pool, "ollama");
    if (row.ok() && row->model && !row->model->empty()) return *row->model;
    http::Request tags;
    tags.url = base + "/api/tags";
    auto response = detail::send(rt, tags);
    if (!response.ok()) return "llava";
    auto parsed = json::parse(response->body);
    if (!parsed.ok()) return "llava";
    const json::Value* models = detail::value_at(*parsed, {"models"});
    if (!models || !models->is_array() || models->empty()) return "llava";
    for (const auto& entry : *models) {
        const json::Value* name = detail::value_at(entry, {"name"});
        if (!name || !name->is_string()) continue;
        const auto& text = name->get_ref<const std::string&>();
        if (text.find("llava") != std::string::npos || text.find("vision") != std::string::npos ||
            text.find("bakllava") != std::string::npos)
            return text;
    }
    const json::Value* first = detail::value_at(*models, {kFirst, "name"});
    if (first && first->is_string()) return first->get<std::string>();
    return "llava";
}

AppResult<std::string> ollama(const Runtime& rt, std::string_view prompt, std::string_view system_prompt,
                              std::span<const MediaPart> media, db::Pool& pool) {
    const std::string base = detail::ollama_address(pool);
    const std::string model = ollama_vision_model(rt, base, pool);
    json::Value images = json::Value::array();
    for (const auto& part : media) images.push_back(part.data);
    json::Value body = {{"model", model},
                        {"system", std::string(system_prompt)},
                        {"prompt", std::string(prompt)},
                        {"images", std::move(images)},
                        {"stream", false}};
    LUMORA_TRY(auto response, detail::send(rt, detail::json_post(base + "/api/generate", body)));
    return detail::read_reply(response, {"response"}, "Ollama Vision API Error: ", {});
}

AppResult<std::string> gemini_chain(const Runtime& rt, std::string_view prompt, std::string_view system_prompt,
                                    std::span<const MediaPart> media, db::Pool& pool) {
    auto answer =
        detail::try_gemini_models(rt, pool, "multimodal ", [&](GeminiService& gemini, const std::string& model) {
            return gemini.generate_multimodal_cached(prompt, system_prompt, media, model, pool);
        });
    if (answer.ok()) return std::move(answer).value();
    return Err{AppError::internal("All Gemini multimodal models quota-exhausted. Last error: " + answer.error())};
}

}  // namespace

AppResult<std::string> call_provider_multimodal(std::string_view provider_id, std::string_view prompt,
                                                std::string_view system_prompt, std::span<const MediaPart> media,
                                                db::Pool& pool) {
    const auto rt = runtime();
    using endpoints::Service;
    if (provider_id == kOpenAi)
        return chat_completion(*rt, provider_id,
                               {Service::OpenAi, "/v1/chat/completions", "gpt-4o", "OpenAI Vision Error: "}, prompt,
                               system_prompt, media, pool);
    if (provider_id == kGrok)
        return chat_completion(*rt, provider_id,
                               {Service::Xai, "/v1/chat/completions", "grok-vision-beta", "Grok Vision Error: "},
                               prompt, system_prompt, media, pool);
    if (provider_id == kOpenRouter)
        return chat_completion(*rt, provider_id,
                               {Service::OpenRouter, "/api/v1/chat/completions", "anthropic/claude-3.5-sonnet",
                                "OpenRouter Vision Error: ", true},
                               prompt, system_prompt, media, pool);
    if (provider_id == kAnthropic) return anthropic(*rt, prompt, system_prompt, media, pool);
    if (provider_id == kOllama) return ollama(*rt, prompt, system_prompt, media, pool);
    if (provider_id == kLmStudio) return call_lmstudio_chat(prompt, system_prompt, pool);
    return gemini_chain(*rt, prompt, system_prompt, media, pool);
}

}  // namespace lumora::ai
