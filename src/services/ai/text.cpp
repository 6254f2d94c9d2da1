// One text request to one provider.
#include <array>

#include "json/codec.hpp"
#include "platform/text/case.hpp"
#include "services/ai/requests.hpp"
#include "services/ai/service.hpp"

namespace lumora::ai {

namespace {

// Gets one complete text answer for one prompt, without streaming. call_provider_text matches the
// identifier and picks the request form: OpenAI-style chat, Ollama's generate call, Anthropic's
// messages or, for any identifier it does not match, the chain of Gemini models. The helpers build
// the address and body, while shared request functions send them and read the reply, with an error
// prefix that names the provider. gemini_model_rank stands apart from this path and turns a model
// name into a number.
constexpr std::size_t kFirst = 0;

// Where Gemini API keys are managed, named in the chain's final error.
constexpr std::string_view kGeminiKeyPage = "https://aistudio.google.com/app/apikey";

// The system turn is sent even when its text is empty, unlike in the streaming chat_messages,
// which leaves it out.
json::Value two_messages(std::string_view system_prompt, std::string_view prompt) {
    return json::Value::array({{{"role", "system"}, {"content", std::string(system_prompt)}},
                               {{"role", "user"}, {"content", std::string(prompt)}}});
}

// `id` and `service` must name the same provider, since the identifier travels with a request
// whose host the service picks. The path is a parameter because OpenRouter's starts with "/api".
AppResult<std::string> chat_completion(const Runtime& rt, std::string_view id, endpoints::Service service,
                                       std::string_view path, std::string_view model, std::string_view error,
                                       std::string_view prompt, std::string_view system_prompt, db::Pool& pool) {
    const json::Value body = {{"model", std::string(model)}, {"messages", two_messages(system_prompt, prompt)}};
    return detail::bearer_chat(rt, id, rt.base_url(service) + std::string(path), body, error, pool);
}

// The configured model; otherwise the first model the server lists, else "llama3.1".
std::string ollama_text_model(const Runtime& rt, const std::string& base, db::Pool& pool) {
    // Checked first because a configured model saves the request for the server's list.
    if (auto configured = detail::configured_ollama_model(pool)) return *configured;
    const auto models = detail::ollama_models(rt, base);
    // `name` points into `models`, so the list has to stay alive until the text is copied out. A
    // failed request, an empty list or an entry without a name all end in the fallback.
    const json::Value* name = models ? detail::value_at(*models, {kFirst, "name"}) : nullptr;
    if (!name || !name->is_string()) return "llama3.1";
    return name->get<std::string>();
}

AppResult<std::string> ollama(const Runtime& rt, std::string_view prompt, std::string_view system_prompt,
                              db::Pool& pool) {
    const std::string base = detail::ollama_address(pool);
    const std::string model = ollama_text_model(rt, base, pool);
    // Ollama streams unless told otherwise; with false the reply is a single JSON object whose
    // "response" holds the whole text.
    json::Value body = {
        {"model", model}, {"system", std::string(system_prompt)}, {"prompt", std::string(prompt)}, {"stream", false}};
    LUMORA_TRY(auto response, detail::send(rt, detail::json_post(base + "/api/generate", body)));
    return detail::read_reply(response, {"response"}, "Ollama API Error: ", {});
}

AppResult<std::string> gemini_chain(const Runtime& rt, std::string_view prompt, std::string_view system_prompt,
                                    db::Pool& pool) {
    auto answer = detail::try_gemini_models(rt, pool, "", [&](GeminiService& gemini, const std::string& model) {
        return gemini.generate_cached(prompt, system_prompt, model, pool);
    });
    if (answer.ok()) return std::move(answer).value();
    // Only the last error is kept, wrapped in a text that tells the user where to look.
    return Err{AppError::internal("All Gemini models failed. Last error: " + answer.error().display() +
                                  ". Please check your API key at " + std::string(kGeminiKeyPage))};
}

}  // namespace

AppResult<std::string> call_lmstudio_chat(std::string_view prompt, std::string_view system_prompt, db::Pool& pool) {
    const auto rt = runtime();
    auto found = resolve_provider_api_key(kLmStudio, pool);
    // The address must already include "/v1", because only "/chat/completions" is added below; the
    // streaming lmstudio_url accepts it with or without. A failed lookup means the local default,
    // not an error.
    const std::string base =
        detail::without_trailing_slashes(found.ok() ? std::string_view(*found) : "http://localhost:1234/v1");
    // No model is named, which leaves the choice to the server.
    json::Value body = {{"messages", two_messages(system_prompt, prompt)}};
    LUMORA_TRY(auto response, detail::send(*rt, detail::json_post(base + "/chat/completions", body)));
    return detail::read_reply(response, {"choices", kFirst, "message", "content"}, "LM Studio API Error: ", {});
}

AppResult<std::string> call_provider_text(std::string_view provider_id, std::string_view prompt,
                                          std::string_view system_prompt, db::Pool& pool) {
    const auto rt = runtime();
    using endpoints::Service;
    // The comparisons need the full identifier: a bare "grok" matches none of them and ends in the
    // Gemini chain, although the streaming provider accepts that form.
    if (provider_id == kGrok)
        return chat_completion(*rt, provider_id, Service::Xai, "/v1/chat/completions", "grok-beta",
                               "Grok API Error: ", prompt, system_prompt, pool);
    if (provider_id == kLmStudio) return call_lmstudio_chat(prompt, system_prompt, pool);
    if (provider_id == kOpenAi)
        return chat_completion(*rt, provider_id, Service::OpenAi, "/v1/chat/completions", "gpt-4o",
                               "OpenAI API Error: ", prompt, system_prompt, pool);
    if (provider_id == kOllama) return ollama(*rt, prompt, system_prompt, pool);
    if (provider_id == kAnthropic)
        return detail::anthropic_messages(*rt, std::string(prompt), system_prompt, "Anthropic API Error: ", pool);
    if (provider_id == kOpenRouter)
        return chat_completion(*rt, provider_id, Service::OpenRouter, "/api/v1/chat/completions",
                               "meta-llama/llama-3-70b-instruct", "OpenRouter API Error: ", prompt, system_prompt,
                               pool);
    return gemini_chain(*rt, prompt, system_prompt, pool);
}

unsigned gemini_model_rank(std::string_view model) {
    // The first match wins, so narrow patterns must stand before the wider ones they contain.
    // "gemini-3.5-flash-lite" also contains "3.5-flash" and "flash" but gets 1;
    // "gemini-1.5-flash-8b" gets 7, and "gemini-2.5-pro" reaches the last entry and gets 12.
    static constexpr std::array<std::string_view, 12> kPatterns = {
        "3.5-flash-lite", "3.5-flash", "flash-latest", "3.6-flash", "3.7-flash", "2.0-flash",
        "1.5-flash",      "flash",     "3.5-pro",      "2.0-pro",   "1.5-pro",   "pro"};
    // The patterns are lower case, so the name has to be as well.
    const std::string lower = text::to_lower(model);
    for (std::size_t i = 0; i < kPatterns.size(); ++i)
        if (lower.find(kPatterns[i]) != std::string::npos) return static_cast<unsigned>(i + 1);
    // One more than the last pattern's rank, so unknown names sort after all known ones; it has to
    // grow with the table.
    return 13;
}

}  // namespace lumora::ai
