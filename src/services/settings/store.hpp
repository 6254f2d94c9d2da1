// The settings store: the `settings` table, one text value per key. Booleans are "true" or
// "false", integers decimal text, lists and maps compact JSON; a missing row means unset.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "types/args/settings.hpp"
#include "types/records/settings.hpp"

namespace lumora::settings {

// Keys of the settings table that the program writes for its own purposes: every key of the
// snapshot, the storage root, the preferred provider and the key flags that name no provider
// account. A key added by another feature joins this list. Rows of secrets (the account names
// of provider ids, "<provider>_api_key") are not in it.
inline constexpr std::array<std::string_view, 14> kOwnedKeys = {
    "theme",
    "accent_color",
    "language",
    "storage_root_path",
    "gemini_api_key_ref",
    "smart_search_enabled",
    "ai_provider",
    "ai_max_retries",
    "workspace_panel_sizes",
    "speaker_mapping",
    "auto_export_markdown",
    "markdown_export_path",
    "aiProvider",
    "apiKey",
};
bool is_owned_key(std::string_view key);

// One row by key (bound): its value, or none.
AppResult<std::optional<std::string>> read_setting(db::Connection& conn, std::string_view key);
// INSERT OR REPLACE of one row (key and value bound).
AppResult<void> write_setting(db::Connection& conn, std::string_view key, std::string_view value);
// DELETE of one row by key (bound).
AppResult<void> delete_setting(db::Connection& conn, std::string_view key);

// The preferred AI provider has one value under two keys: "aiProvider", which the AI layer
// resolves and the provider configuration writes, and "ai_provider", the settings snapshot's
// own key that the settings page writes. Every write puts the same value under both, in one
// BEGIN IMMEDIATE transaction; a read takes "aiProvider" and falls back to "ai_provider" (a
// row stored by itself before the two were kept together). None without either row.
AppResult<std::optional<std::string>> read_preferred_provider(db::Connection& conn);
AppResult<void> write_preferred_provider(db::Connection& conn, std::string_view provider_id);

// The snapshot: twelve single-row reads in a fixed order; a row that is missing or does not
// read as its type gives the field's default. The first failing query ends it (Database).
AppResult<records::AppSettings> load_app_settings(db::Pool& pool);

// Writes each given field of `input` as its row, in field order, each statement on its own
// (no transaction): the first failure ends the call with the earlier rows written.
AppResult<void> apply_settings_update(db::Pool& pool, const args::UpdateSettingsInput& input);

// How stored texts read (exposed for tests).
bool read_flag(std::string_view text);                        // exactly "true"
std::optional<std::int32_t> read_i32(std::string_view text);  // [+-]digits within i32

}  // namespace lumora::settings
