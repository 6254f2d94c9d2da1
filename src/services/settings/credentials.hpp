// API keys and provider tokens (credential store + the settings flags that say a secret was
// stored), and the AI provider configurations that carry keys.
//
// Accounts, all under the service "lumora":
//   - "gemini_api_key": the Gemini key (settings_set_api_key, and the provider id "lumora.gemini");
//   - the provider id itself for every other provider token ("lumora.openai", "openai", …);
//   - "<provider>_api_key" for a key saved with a provider's configuration, which is also
//     stored under the account of the provider's id ("lumora." + provider).
// A settings row of a secret holds at most the flag "true", which is never taken for a key.
// No function here logs or returns any part of a secret, except get_provider_token's answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "platform/keyring/credential_store.hpp"
#include "types/args/settings.hpp"
#include "types/records/settings.hpp"

namespace lumora::settings {

inline constexpr std::string_view kGeminiAccount = "gemini_api_key";

// The account of a provider id: "lumora.gemini" -> "gemini_api_key", any other id itself.
std::string account_for_provider_id(std::string_view provider_id);
// The provider id of a provider name: the name when it already begins with "lumora.",
// else "lumora." + name.
std::string provider_id_for(std::string_view provider);
// Exactly "gemini" or "lumora.gemini".
bool is_gemini(std::string_view provider);
// A stored value that may be used as a secret: not blank (Unicode white space) and not the
// flag "true".
bool usable_secret(std::string_view value);

// settings_set_api_key: the key under "gemini_api_key", then the rows gemini_api_key and
// gemini_api_key_ref = "true". Keyring error before any row when the store refuses.
AppResult<void> set_gemini_api_key(db::Pool& pool, keyring::CredentialStore& store, const std::string& key);

// A provider id whose account is a settings key the program owns (store.hpp, kOwnedKeys) is
// refused by the three token commands before anything is read or written: "Internal error:
// the provider id \"theme\" names a setting of the program, not a provider".

// settings_set_provider_token: the token under the id's account, then that row = "true".
AppResult<void> set_provider_token(db::Pool& pool, keyring::CredentialStore& store, const std::string& provider_id,
                                   const std::string& token);

// settings_get_provider_token: the stored secret when not blank, else a plain token held in
// the settings row (never the flag), else none. Store and query failures count as empty.
AppResult<std::optional<std::string>> get_provider_token(db::Pool& pool, keyring::CredentialStore& store,
                                                         const std::string& provider_id);

// Every account under which the program may have stored the secret of a provider id: its own
// account, and for an id "lumora.X" the accounts "lumora.X_api_key" and "X_api_key" that
// save_provider_config fills for the providers of that id.
std::vector<std::string> accounts_of_provider_id(std::string_view provider_id);

// settings_remove_provider_token: deletes every entry of accounts_of_provider_id (store
// failures ignored), then the settings row of each.
AppResult<void> remove_provider_token(db::Pool& pool, keyring::CredentialStore& store, const std::string& provider_id);

// list_providers: the rows of ai_provider_configs in table order with `hasKey`; seeds
// gemini, openai and openrouter when the table is empty. SQL failures: Internal.
AppResult<std::vector<records::ProviderConfigInfo>> list_providers(db::Pool& pool, keyring::CredentialStore& store);

// save_provider_config: key (trimmed; both accounts), switch the others off and make this
// the preferred provider when enabled, then insert or update its row.
AppResult<void> save_provider_config(db::Pool& pool, keyring::CredentialStore& store,
                                     const args::SaveProviderConfigPayload& payload);

}  // namespace lumora::settings
