// One request with images to one provider.
#include "json/codec.hpp"
#include "services/ai/requests.hpp"
#include "services/ai/service.hpp"

namespace lumora::ai {

namespace {

// Typed because a path step holds either a string_view or a std::size_t; a plain 0 is an int and
// would not convert to the index alternative.
constexpr std::size_t kFirst = 0;

// The text part first, then one data-URL image per part, in the caller's order.
AppResult<std::string> chat_completion(const Runtime& rt, std::string_view id, endpoints::Service service,
                                       std::string_view path, std::string_view model, std::string_view error,
                                       bool json_response, std::string_view prompt, std::string_view system_prompt,
                                       std::span<const MediaPart> media, db::Pool& pool) {
    // Starts with the text element, so two media parts give an array of three elements and no
    // media still gives a valid one-element array.
    json::Value content = json::Value::array({{{"type", "text"}, {"text", std::string(prompt)}}});
    // The data is inserted as it stands and must already be base64. A part with type "image/png"
    // and data "AAAA" becomes "data:image/png;base64,AAAA".
    for (const auto& part : media)
        content.push_back(
            {{"type", "image_url"}, {"image_url", {{"url", "data:" + part.mime_type + ";base64," + part.data}}}});
    // The content is moved into the user turn, so it must be complete by this point.
    json::Value body = {{"model", std::string(model)},
                        {"messages", json::Value::array({{{"role", "system"}, {"content", std::string(system_prompt)}},
                                                         {{"role", "user"}, {"content", std::move(content)}}})}};
    if (json_response) body["response_format"] = {{"type", "json_object"}};
    // The key is looked up inside bearer_chat, after the body is built; without a key the lookup
    // error comes back and nothing is sent.
    return detail::bearer_chat(rt, id, rt.base_url(service) + std::string(path), body, error, pool);
}

// The images first, then the text block.
json::Value anthropic_content(std::string_view prompt, std::span<const MediaPart> media) {
    // Here the media type and the base64 data travel as separate fields instead of one data URL.
    // Without media the array still holds the text block.
    json::Value content = json::Value::array();
    for (const auto& part : media)
        content.push_back(
            {{"type", "image"}, {"source", {{"type", "base64"}, {"media_type", part.mime_type}, {"data", part.data}}}});
    content.push_back({{"type", "text"}, {"text", std::string(prompt)}});
    return content;
}

// The configured model (not checked for vision); otherwise the first listed model whose name
// holds "llava", "vision" or "bakllava", else the first listed model, else "llava".
std::string ollama_vision_model(const Runtime& rt, const std::string& base, db::Pool& pool) {
    // A configured model settles the choice without a network call; the model list is fetched only
    // when there is none.
    if (auto configured = detail::configured_ollama_model(pool)) return *configured;
    const auto models = detail::ollama_models(rt, base);
    if (!models) return "llava";
    // The match is case-sensitive and may sit anywhere in the name. From "llama3" and
    // "llama3.2-vision:11b" the second is chosen; from "llama3" and "mistral" nothing matches and
    // the code below takes "llama3". Entries without a string name are passed over.
    for (const auto& entry : *models) {
        const json::Value* name = detail::value_at(entry, {"name"});
        if (!name || !name->is_string()) continue;
        const auto& text = name->get_ref<const std::string&>();
        if (text.find("llava") != std::string::npos || text.find("vision") != std::string::npos ||
            text.find("bakllava") != std::string::npos)
            return text;
    }
    // An empty list is covered as well: index 0 is out of range, value_at gives null and the fixed
    // name is used.
    const json::Value* first = detail::value_at(*models, {kFirst, "name"});
    if (first && first->is_string()) return first->get<std::string>();
    return "llava";
}

// Up to two requests go out, one to list the models when none is configured and one to generate.
// Both use the same base, which is resolved once so that the model comes from the server that will
// run it.
AppResult<std::string> ollama(const Runtime& rt, std::string_view prompt, std::string_view system_prompt,
                              std::span<const MediaPart> media, db::Pool& pool) {
    const std::string base = detail::ollama_address(pool);
    const std::string model = ollama_vision_model(rt, base, pool);
    json::Value images = json::Value::array();
    // Bare base64 strings, without the media type or the data-URL prefix used for chat
    // completions.
    for (const auto& part : media) images.push_back(part.data);
    // Streaming is turned off because read_reply parses the body as one JSON document and takes
    // its "response" string.
    json::Value body = {{"model", model},
                        {"system", std::string(system_prompt)},
                        {"prompt", std::string(prompt)},
                        {"images", std::move(images)},
                        {"stream", false}};
    LUMORA_TRY(auto response, detail::send(rt, detail::json_post(base + "/api/generate", body)));
    return detail::read_reply(response, {"response"}, "Ollama Vision API Error: ", {});
}

// Lets try_gemini_models choose the models and supplies just the call for one of them. The lambda
// may capture by reference because it is run before try_gemini_models returns.
AppResult<std::string> gemini_chain(const Runtime& rt, std::string_view prompt, std::string_view system_prompt,
                                    std::span<const MediaPart> media, db::Pool& pool) {
    auto answer =
        detail::try_gemini_models(rt, pool, "multimodal ", [&](GeminiService& gemini, const std::string& model) {
            return gemini.generate_multimodal_cached(prompt, system_prompt, media, model, pool);
        });
    if (answer.ok()) return std::move(answer).value();
    // Carries the error of the last model tried; those of earlier models reach only the log.
    return Err{
        AppError::internal("All Gemini multimodal models quota-exhausted. Last error: " + answer.error().display())};
}

}  // namespace

// Picks the request form by provider id. Chat-completion services share one builder and differ in
// address, path, model, error prefix and JSON mode. An id that matches no branch is handled by
// Gemini, so an unknown preferred name still gets an attempt.
AppResult<std::string> call_provider_multimodal(std::string_view provider_id, std::string_view prompt,
                                                std::string_view system_prompt, std::span<const MediaPart> media,
                                                db::Pool& pool) {
    // Holding the shared pointer keeps this runtime alive for the entire call, even if set_runtime
    // installs another one meanwhile.
    const auto rt = runtime();
    using endpoints::Service;
    if (provider_id == kOpenAi)
        return chat_completion(*rt, provider_id, Service::OpenAi, "/v1/chat/completions", "gpt-4o",
                               "OpenAI Vision Error: ", false, prompt, system_prompt, media, pool);
    if (provider_id == kGrok)
        return chat_completion(*rt, provider_id, Service::Xai, "/v1/chat/completions", "grok-vision-beta",
                               "Grok Vision Error: ", false, prompt, system_prompt, media, pool);
    // The one caller here that asks for response_format "json_object".
    if (provider_id == kOpenRouter)
        return chat_completion(*rt, provider_id, Service::OpenRouter, "/api/v1/chat/completions",
                               "anthropic/claude-3.5-sonnet", "OpenRouter Vision Error: ", true, prompt, system_prompt,
                               media, pool);
    if (provider_id == kAnthropic)
        return detail::anthropic_messages(*rt, anthropic_content(prompt, media), system_prompt,
                                          "Anthropic Vision Error: ", pool);
    if (provider_id == kOllama) return ollama(*rt, prompt, system_prompt, media, pool);
    if (provider_id == kLmStudio) return call_lmstudio_chat(prompt, system_prompt, pool);
    return gemini_chain(*rt, prompt, system_prompt, media, pool);
}

}  // namespace lumora::ai
