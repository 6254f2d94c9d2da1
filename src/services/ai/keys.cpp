// The preferred provider and the two credential lookups.
#include <vector>

#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "platform/text/case.hpp"
#include "services/ai/requests.hpp"
#include "services/ai/runtime.hpp"
#include "services/ai/service.hpp"
#include "services/ai/store.hpp"

namespace lumora::ai {

namespace {

struct Sources {
    std::string account;
    std::vector<std::string_view> variables;  // read in order while unset (see below)
    std::vector<std::string> settings;
};

Sources sources_of(std::string_view id) {
    if (id == kGemini)
        return {
            "gemini_api_key", {"GEMINI_API_KEY"}, {"gemini_api_key", "apiKey", "geminiApiKey", "gemini_api_key_ref"}};
    if (id == kOpenAi)
        return {std::string(id), {"OPENAI_API_KEY"}, {"openai_api_key", "openaiApiKey", std::string(id)}};
    if (id == kAnthropic)
        return {std::string(id),
                {"ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_API_KEY"},
                {"anthropic_api_key", "anthropicApiKey", std::string(id)}};
    if (id == kOpenRouter)
        return {std::string(id), {"OPENROUTER_API_KEY"}, {"openrouter_api_key", "openrouterApiKey", std::string(id)}};
    if (id == kGrok) return {std::string(id), {}, {"grok_api_key", "grokApiKey", std::string(id)}};
    return {std::string(id), {}, {std::string(id)}};
}

using detail::usable_setting;
std::optional<std::string> usable(std::string_view value) { return detail::usable_secret(value); }

}  // namespace

std::string get_preferred_provider(db::Pool& pool) {
    auto row = store::preferred_provider(pool);
    if (!row.ok() || !*row) return std::string(kGemini);
    const std::string& value = **row;
    const std::string_view trimmed = text::trim_white_space(value);
    if (trimmed.empty()) return std::string(kGemini);
    if (value == "gemini") return std::string(kGemini);
    if (value == "ollama") return std::string(kOllama);
    return std::string(trimmed);
}

AppResult<std::string> resolve_provider_api_key(std::string_view provider_id, db::Pool& pool) {
    const auto rt = runtime();
    const Sources src = sources_of(provider_id);

    if (auto secret = rt->credentials().get(src.account); secret.ok())
        if (auto key = usable(*secret)) return std::move(*key);

    // A variable that is set (as valid UTF-8) ends the environment step: its value, or the
    // settings when it is blank. Only an unset one lets the next variable be read.
    for (auto name : src.variables) {
        auto value = rt->variable(name);
        if (!value || !utf8::is_valid(*value)) continue;
        if (auto key = usable(*value)) return std::move(*key);
        break;
    }

    for (const auto& key : src.settings) {
        auto row = store::setting(pool, key);
        if (!row.ok() || !*row) continue;
        if (auto found = usable_setting(**row)) return std::move(*found);
    }
    return Err{AppError::internal("API Key not configured for " + std::string(provider_id))};
}

AppResult<std::string> get_provider_api_key(db::Pool& pool, std::string_view provider) {
    const auto rt = runtime();
    const std::string account = std::string(provider) + "_api_key";

    // Every failure of the store (no entry, no service, unreadable) passes over to the next source.
    if (auto secret = rt->credentials().get(account); secret.ok())
        if (auto key = usable(*secret)) return std::move(*key);

    if (auto value = rt->variable(text::to_upper(provider) + "_API_KEY"))
        if (auto key = usable(*value)) return std::move(*key);

    auto row = store::setting(pool, account);
    if (!row.ok()) return Err{AppError::internal(row.error().message())};
    if (*row) {
        if (auto key = usable_setting(**row)) {
            (void)rt->credentials().set(account, *key);  // the row stays as it is
            return std::move(*key);
        }
    }
    return Err{AppError::internal("No API key found for provider: " + std::string(provider))};
}

}  // namespace lumora::ai
