/*
 * Keeps secrets in the credential store and marks them in the settings table with the flag "true",
 * and maintains the provider configuration rows. One account string, derived from the provider id,
 * names both the store entry and the settings row, which is why the token functions first refuse
 * ids that collide with the program's own settings. Writers fill the store before the flag, so a
 * refused secret leaves no flag behind. Saving a configuration may fill two accounts for one
 * provider, and removing a token clears every account that could hold it.
 */
#include "services/settings/credentials.hpp"

#include <algorithm>

#include "core/ids.hpp"
#include "core/white_space.hpp"
#include "services/settings/store.hpp"

namespace lumora::settings {

// Only the prefixed id is mapped: plain "gemini" stays "gemini" and is a different account from
// "lumora.gemini".
std::string account_for_provider_id(std::string_view provider_id) {
    if (provider_id == "lumora.gemini") return std::string(kGeminiAccount);
    return std::string(provider_id);
}

// Applying it twice changes nothing: "openai" becomes "lumora.openai", which is then returned as
// it is.
std::string provider_id_for(std::string_view provider) {
    if (provider.starts_with("lumora.")) return std::string(provider);
    return "lumora." + std::string(provider);
}

bool is_gemini(std::string_view provider) { return provider == "gemini" || provider == "lumora.gemini"; }

// The flag is compared after trimming, so " true " is refused as well, while "TRUE" counts as a
// secret. Callers get only a verdict; the value itself is not trimmed.
bool usable_secret(std::string_view value) {
    if (text::is_blank(value)) return false;
    return text::trim_white_space(value) != "true";
}

// ---------------------------------------------------------------------------------------------
// Keys and tokens

AppResult<void> set_gemini_api_key(db::Pool& pool, keyring::CredentialStore& store, const std::string& key) {
    // The store comes first, so that a refusal returns before any row claims that a key exists.
    LUMORA_CHECK(store.set(kGeminiAccount, key));
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_CHECK(write_setting(*conn, "gemini_api_key", "true"));
    LUMORA_CHECK(write_setting(*conn, "gemini_api_key_ref", "true"));
    return {};
}

namespace {

// The account of a provider id, refused when it is a settings key of the program: the row of
// a secret would overwrite, read or delete that setting.
AppResult<std::string> provider_account(std::string_view provider_id) {
    std::string account = account_for_provider_id(provider_id);
    if (is_owned_key(account))
        return Err{AppError::internal("the provider id \"" + std::string(provider_id) +
                                      "\" names a setting of the program, not a provider")};
    return account;
}

}  // namespace

// "lumora.openai" gives "lumora.openai", "lumora.openai_api_key" and "openai_api_key".
// "lumora.gemini" gives only "gemini_api_key" and "lumora.gemini_api_key", because the last name
// repeats the first and is dropped. An id without the prefix gives just its own account.
std::vector<std::string> accounts_of_provider_id(std::string_view provider_id) {
    std::vector<std::string> out{account_for_provider_id(provider_id)};
    auto add = [&](std::string account) {
        if (std::find(out.begin(), out.end(), account) == out.end()) out.push_back(std::move(account));
    };
    if (provider_id.starts_with("lumora.")) {
        // save_provider_config keeps a key under "<provider>_api_key" for the providers whose id
        // this is: the name as given with the prefix, and without it.
        add(std::string(provider_id) + "_api_key");
        // 7 is the length of "lumora.".
        add(std::string(provider_id.substr(7)) + "_api_key");
    }
    return out;
}

AppResult<void> set_provider_token(db::Pool& pool, keyring::CredentialStore& store, const std::string& provider_id,
                                   const std::string& token) {
    LUMORA_TRY(const std::string account, provider_account(provider_id));
    // A database failure after this line is returned as an error although the token is already in
    // the store.
    LUMORA_CHECK(store.set(account, token));
    LUMORA_TRY(auto conn, pool.acquire());
    return write_setting(*conn, account, "true");
}

AppResult<std::optional<std::string>> get_provider_token(db::Pool& pool, keyring::CredentialStore& store,
                                                         const std::string& provider_id) {
    LUMORA_TRY(const std::string account, provider_account(provider_id));
    // A store error and a blank secret are handled alike: both fall through to the settings row.
    if (auto secret = store.get(account); secret.ok() && !text::is_blank(*secret))
        return std::optional<std::string>(std::move(*secret));
    // From here each failure answers none, so a refused provider id is the only error this
    // function reports itself.
    auto conn = pool.acquire();
    if (!conn.ok()) return std::optional<std::string>{};
    auto row = read_setting(**conn, account);
    // Three cases give none: the query failed, there is no value, or the value is blank or just
    // the flag that set_provider_token writes.
    if (!row.ok() || !*row || !usable_secret(**row)) return std::optional<std::string>{};
    return std::optional<std::string>(std::move(**row));
}

AppResult<void> remove_provider_token(db::Pool& pool, keyring::CredentialStore& store, const std::string& provider_id) {
    // Called only for its refusal; the account it returns is the first entry of the list built
    // next.
    LUMORA_CHECK(provider_account(provider_id));
    const auto accounts = accounts_of_provider_id(provider_id);
    // Some of these accounts may never have been filled, so a failed removal must not stop the
    // others. The secrets go before the rows, so a database error below cannot keep them from
    // being tried.
    for (const auto& account : accounts) (void)store.remove(account);
    LUMORA_TRY(auto conn, pool.acquire());
    for (const auto& account : accounts) LUMORA_CHECK(delete_setting(*conn, account));
    return {};
}

// ---------------------------------------------------------------------------------------------
// Provider configurations

namespace {

// SQL failures of the provider commands reach the page as Internal with the SQL text
// (internal_on_error).

AppResult<std::vector<records::ProviderConfigInfo>> read_providers(db::Connection& conn,
                                                                   keyring::CredentialStore& store) {
    using OptText = std::optional<std::string>;
    // The column order must match the type list of rows<> and the fields filled below. A NULL id
    // is read as an empty string.
    auto st = conn.prepare("SELECT id, provider, enabled, default_model, config_json FROM ai_provider_configs");
    LUMORA_TRY(auto rows, internal_on_error(st.rows<OptText, std::string, std::int64_t, OptText, OptText>()));
    std::vector<records::ProviderConfigInfo> out;
    out.reserve(rows.size());
    for (auto& [id, provider, enabled, model, config] : rows)
        out.push_back({id.value_or(""), std::move(provider), enabled != 0, std::move(model), std::move(config)});
    // Only whether an entry exists; the secret is dropped at once.
    for (auto& p : out) p.hasKey = store.get(p.provider + "_api_key").ok();
    return out;
}

}  // namespace

AppResult<std::vector<records::ProviderConfigInfo>> list_providers(db::Pool& pool, keyring::CredentialStore& store) {
    LUMORA_TRY(auto conn, internal_on_error(pool.acquire()));
    LUMORA_TRY(auto list, read_providers(*conn, store));
    // Any existing row prevents seeding, even when it is for a provider outside the seed list.
    if (!list.empty()) return list;

    struct Seed {
        const char* provider;
        bool enabled;
        const char* model;
    };
    static constexpr Seed kSeeds[] = {
        {"gemini", true, "gemini-2.0-flash-lite"},
        {"openai", false, "gpt-4o"},
        {"openrouter", false, "anthropic/claude-3-haiku"},
    };
    for (const auto& s : kSeeds) {
        auto st = conn->prepare(
            "INSERT INTO ai_provider_configs (id, provider, enabled, default_model, config_json) "
            "VALUES (?, ?, ?, ?, NULL)");
        st.bind(1, ids::new_uuid_v4()).bind(2, s.provider).bind(3, s.enabled).bind(4, s.model);
        LUMORA_CHECK(internal_on_error(st.execute()));
    }
    // Read again rather than assembled from the seeds, so the answer carries the generated ids and
    // a hasKey for keys that were already in the store.
    return read_providers(*conn, store);
}

// Runs in a fixed order: key, flags, switching the others off, then the provider's own row. An
// absent or blank apiKey skips the key steps and leaves a stored key as it is.
AppResult<void> save_provider_config(db::Pool& pool, keyring::CredentialStore& store,
                                     const args::SaveProviderConfigPayload& p) {
    const std::string new_id = ids::new_uuid_v4();
    const std::string provider_id = provider_id_for(p.provider);

    // The key goes to the store before anything else is written.
    const bool has_key = p.apiKey && !text::is_blank(*p.apiKey);
    if (has_key) {
        const std::string key(text::trim_white_space(*p.apiKey));
        // The two accounts for "openai" are "openai_api_key" and "lumora.openai", so the key is
        // found both by list_providers and by get_provider_token. For "gemini" both names are
        // "gemini_api_key", and the comparison below avoids a second write.
        const std::string key_account = p.provider + "_api_key";
        LUMORA_CHECK(store.set(key_account, key));
        const std::string id_account = account_for_provider_id(provider_id);
        if (id_account != key_account) LUMORA_CHECK(store.set(id_account, key));
    }

    LUMORA_TRY(auto conn, internal_on_error(pool.acquire()));
    if (has_key) {
        // Flags only; a failure to write one does not undo the stored key.
        (void)write_setting(*conn, p.provider + "_api_key", "true");
        if (is_gemini(p.provider)) {
            (void)write_setting(*conn, "gemini_api_key", "true");
            (void)write_setting(*conn, "apiKey", "true");
        }
    }
    // Clears the flag on every row, this provider's included; the insert or update below sets it
    // again, leaving this one enabled. Saving a disabled provider touches neither the other rows
    // nor the preferred provider.
    if (p.enabled) {
        LUMORA_CHECK(internal_on_error(conn->prepare("UPDATE ai_provider_configs SET enabled = 0").execute()));
        (void)write_preferred_provider(*conn, provider_id);  // a flag write like the others
    }

    bool exists = false;
    {
        // The lookup uses the name exactly as given, so "openai" and "lumora.openai" are separate
        // rows even though they share the account "lumora.openai". The block ends the lookup
        // statement before the table is written.
        auto st = conn->prepare("SELECT id FROM ai_provider_configs WHERE provider = ?");
        st.bind(1, p.provider);
        LUMORA_TRY(exists, internal_on_error(st.step()));
    }
    if (!exists) {
        auto st = conn->prepare(
            "INSERT INTO ai_provider_configs (id, provider, enabled, default_model, config_json) VALUES (?, ?, ?, ?, "
            "?)");
        st.bind(1, new_id).bind(2, p.provider).bind(3, p.enabled).bind(4, p.defaultModel).bind(5, p.configJson);
        LUMORA_CHECK(internal_on_error(st.execute()));
    } else {
        // The row keeps its id, and new_id goes unused. Model and configuration are replaced by
        // the payload's values, not merged with the old ones.
        auto st = conn->prepare(
            "UPDATE ai_provider_configs SET enabled = ?, default_model = ?, config_json = ? WHERE provider = ?");
        st.bind(1, p.enabled).bind(2, p.defaultModel).bind(3, p.configJson).bind(4, p.provider);
        LUMORA_CHECK(internal_on_error(st.execute()));
    }
    return {};
}

}  // namespace lumora::settings
