/*
 * Reads and changes the application's settings, and manages the keys and tokens of its providers.
 * Plain settings need only the database, while the credential commands pass the service both the
 * database and the system's credential store. Setters that have nothing to report answer true, and
 * their failures come back as errors, not as false. The two provider configuration commands answer
 * failures as plain text instead.
 */
#include "commands/settings/commands.hpp"

#include <cstdlib>

#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "platform/keyring/credential_store.hpp"
#include "services/ai/service.hpp"
#include "services/settings/credentials.hpp"
#include "services/settings/store.hpp"

namespace lumora::commands {
namespace {

AppResult<records::AppSettings> settings_get(DbState& state) { return settings::load_app_settings(*state.pool); }

AppResult<records::AppSettings> settings_update(const args::UpdateSettingsInput& input, DbState& state) {
    LUMORA_CHECK(settings::apply_settings_update(*state.pool, input));
    // Loaded again after the update, so the caller gets the settings as they now stand and not an
    // echo of its input.
    return settings::load_app_settings(*state.pool);
}

AppResult<bool> settings_set_api_key(const args::ApiKeyInput& input, DbState& state) {
    LUMORA_CHECK(settings::set_gemini_api_key(*state.pool, *keyring::store(), input.key));
    return true;
}

AppResult<bool> settings_set_provider_token(const args::ProviderTokenInput& input, DbState& state) {
    LUMORA_CHECK(settings::set_provider_token(*state.pool, *keyring::store(), input.provider_id, input.token));
    return true;
}

// The key typed on the page, or the stored one; the answer says ok or why not.
AppResult<records::ProviderKeyCheck> settings_test_provider_token(const args::ProviderTestInput& input,
                                                                  DbState& state) {
    // Left empty when no token was typed, which asks the check to use the stored key. Otherwise it
    // is a view into input.token and must not be kept beyond this call.
    std::optional<std::string_view> key;
    if (input.token) key = *input.token;
    return ai::check_provider_key(input.provider_id, key, *state.pool);
}

// The feedback webhook may come from the program's environment instead; a saved one wins.
constexpr std::string_view kFeedbackWebhookId = "lumora.feedback.webhook";
// A C string, because std::getenv needs a null-terminated name.
constexpr const char* kFeedbackWebhookVariable = "LUMORA_FEEDBACK_WEBHOOK_URL";

AppResult<std::optional<std::string>> settings_get_provider_token(const args::ProviderIdInput& input, DbState& state) {
    // The stored token is looked up first, and a failed lookup ends the command, so the
    // environment does not hide a credential store error.
    LUMORA_TRY(auto stored, settings::get_provider_token(*state.pool, *keyring::store(), input.provider_id));
    // Only the webhook's id goes past this point; for other ids a missing token is simply answered
    // as absent.
    if (stored || input.provider_id != kFeedbackWebhookId) return stored;
    const char* from_env = std::getenv(kFeedbackWebhookVariable);
    // The null test must come first, as the other two read the text. A variable that is unset, not
    // valid UTF-8 or blank counts as no webhook, and stored is known to be empty here.
    if (!from_env || !utf8::is_valid(from_env) || text::is_blank(from_env)) return stored;
    // Surrounding white space is dropped, so " abc " is answered as "abc". The result is an owned
    // copy, since the environment's buffer does not belong to this code.
    return std::optional<std::string>(std::string(text::trim_white_space(from_env)));
}

AppResult<bool> settings_remove_provider_token(const args::ProviderIdInput& input, DbState& state) {
    LUMORA_CHECK(settings::remove_provider_token(*state.pool, *keyring::store(), input.provider_id));
    return true;
}

// The provider commands take the pool from the application handle; without a database they
// answer the same text as a command whose state is missing.
Result<std::vector<records::ProviderConfigInfo>, TextError> list_providers(const app::AppHandle& app) {
    auto db = app->db();
    if (!db) return Err{TextError{args::state_not_managed("state", sig::list_providers.name)}};
    auto r = settings::list_providers(*db->pool, *keyring::store());
    if (!r.ok()) return Err{TextError{r.error().display()}};
    // Moves the list out of the result instead of copying it; r is not used afterwards.
    return std::move(*r);
}

Result<void, TextError> save_provider_config(const app::AppHandle& app,
                                             const args::SaveProviderConfigPayload& payload) {
    auto db = app->db();
    if (!db) return Err{TextError{args::state_not_managed("state", sig::save_provider_config.name)}};
    auto r = settings::save_provider_config(*db->pool, *keyring::store(), payload);
    if (!r.ok()) return Err{TextError{r.error().display()}};
    return {};
}

const app::Binding kSettingsCommands[] = {
    app::bind<sig::settings_get, &settings_get>(),
    app::bind<sig::settings_update, &settings_update>(),
    app::bind<sig::settings_set_api_key, &settings_set_api_key>(),
    app::bind<sig::settings_set_provider_token, &settings_set_provider_token>(),
    app::bind<sig::settings_get_provider_token, &settings_get_provider_token>(),
    app::bind<sig::settings_remove_provider_token, &settings_remove_provider_token>(),
    app::bind<sig::settings_test_provider_token, &settings_test_provider_token>(),
    app::bind<sig::list_providers, &list_providers>(),
    app::bind<sig::save_provider_config, &save_provider_config>(),
};

}  // namespace

std::span<const app::Binding> settings_commands() { return kSettingsCommands; }

}  // namespace lumora::commands
