/*
 * Reads and writes the settings table, where every value is stored as text under a key. Small
 * helpers work on a connection the caller already holds, while the snapshot loader and the partial
 * update borrow from the pool themselves. The two must agree on encoding: flags are "true" or
 * "false", the retry count is decimal, panel sizes and speaker names are JSON. The preferred
 * provider lives under two keys, which are written together and read with a fixed preference.
 */
#include "services/settings/store.hpp"

#include <charconv>
#include <limits>

namespace lumora::settings {

// The outer optional says whether a row exists, the inner whether its value is NULL; both cases
// are flattened to none, so callers cannot tell them apart.
AppResult<std::optional<std::string>> read_setting(db::Connection& conn, std::string_view key) {
    auto st = conn.prepare("SELECT value FROM settings WHERE key = ?");
    st.bind(1, key);
    LUMORA_TRY(auto value, st.first_row<std::optional<std::string>>());
    return value.value_or(std::nullopt);
}

AppResult<void> write_setting(db::Connection& conn, std::string_view key, std::string_view value) {
    // OR REPLACE overwrites only if key is unique in the table; without that constraint each write
    // would add a row.
    auto st = conn.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)");
    st.bind(1, key).bind(2, value);
    LUMORA_CHECK(st.execute());
    return {};
}

// Deleting a key that has no row succeeds, so callers need not look first.
AppResult<void> delete_setting(db::Connection& conn, std::string_view key) {
    auto st = conn.prepare("DELETE FROM settings WHERE key = ?");
    st.bind(1, key);
    LUMORA_CHECK(st.execute());
    return {};
}

AppResult<std::optional<std::string>> read_preferred_provider(db::Connection& conn) {
    // The comparison in ORDER BY yields 1 or 0, so descending order puts 'aiProvider' first and
    // 'ai_provider' serves only when that row is absent. An 'aiProvider' row with a NULL value
    // still wins and gives none.
    auto st = conn.prepare(
        "SELECT value FROM settings WHERE key IN ('aiProvider', 'ai_provider') ORDER BY key = 'aiProvider' DESC "
        "LIMIT 1");
    LUMORA_TRY(auto value, st.first_row<std::optional<std::string>>());
    return value.value_or(std::nullopt);
}

AppResult<void> write_preferred_provider(db::Connection& conn, std::string_view provider_id) {
    // One transaction covers both keys, so readers of either spelling see the same provider. An
    // error in either write returns before the commit.
    LUMORA_TRY(auto tx, conn.begin());
    LUMORA_CHECK(write_setting(conn, "aiProvider", provider_id));
    LUMORA_CHECK(write_setting(conn, "ai_provider", provider_id));
    return tx.commit();
}

// The match is exact and case-sensitive: "Theme" is not the same key as "theme".
bool is_owned_key(std::string_view key) {
    for (auto k : kOwnedKeys)
        if (k == key) return true;
    return false;
}

// Anything else, including "TRUE", "1" and an empty text, reads as false.
bool read_flag(std::string_view text) { return text == "true"; }

// Accepts an optional sign followed by digits alone: "+7" and "007" give 7, "-2147483648" gives
// the minimum, while "2147483648", "-", "" and " 5" give none.
std::optional<std::int32_t> read_i32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Catches both an empty input and a lone sign, which the digit loops below would otherwise
    // turn into 0.
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // Magnitude in 64 bits, then the range check (leading zeros are fine).
    std::uint64_t magnitude = 0;
    for (char c : text) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after every digit keeps the sum small: at most 2147483648 enters the next step,
        // and ten times that plus 9 fits easily in 64 bits, so input of any length cannot wrap
        // around. The bound is one above the positive maximum to let the minimum through.
        if (magnitude > 2147483648ull) return std::nullopt;
    }
    // Negated in 64 bits because 2147483648 itself does not fit in 32 signed bits.
    if (negative) return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    return static_cast<std::int32_t>(magnitude);
}

namespace {

// The twelve reads of the snapshot, each with its key as a literal of the statement.
enum Row {
    // The values index kReads, so both lists must keep the same order. load_app_settings loops
    // from the first name to the last, so a new entry at either end also changes its bounds.
    Theme,
    Accent,
    Language,
    StorageRoot,
    GeminiRef,
    SmartSearch,
    Provider,
    Retries,
    Panels,
    Speakers,
    AutoExport,
    ExportPath
};
constexpr const char* kReads[] = {
    "SELECT value FROM settings WHERE key = 'theme'",
    "SELECT value FROM settings WHERE key = 'accent_color'",
    "SELECT value FROM settings WHERE key = 'language'",
    "SELECT value FROM settings WHERE key = 'storage_root_path'",
    "SELECT value FROM settings WHERE key = 'gemini_api_key_ref'",
    "SELECT value FROM settings WHERE key = 'smart_search_enabled'",
    "SELECT value FROM settings WHERE key IN ('aiProvider', 'ai_provider') ORDER BY key = 'aiProvider' DESC LIMIT 1",
    "SELECT value FROM settings WHERE key = 'ai_max_retries'",
    "SELECT value FROM settings WHERE key = 'workspace_panel_sizes'",
    "SELECT value FROM settings WHERE key = 'speaker_mapping'",
    "SELECT value FROM settings WHERE key = 'auto_export_markdown'",
    "SELECT value FROM settings WHERE key = 'markdown_export_path'",
};

}  // namespace

// All reads share one connection but no transaction is opened here, so a write between two reads
// can show up in part of the snapshot. A failing query ends the load, whereas a missing row leaves
// the record's default in place.
AppResult<records::AppSettings> load_app_settings(db::Pool& pool) {
    records::AppSettings s;
    LUMORA_TRY(auto conn, pool.acquire());
    for (int i = Theme; i <= ExportPath; ++i) {
        auto st = conn->prepare(kReads[i]);
        LUMORA_TRY(auto row, st.first_row<std::string>());
        if (!row) continue;
        std::string value = std::move(*row);
        switch (i) {
            case Theme: s.theme = std::move(value); break;
            case Accent: s.accentColor = std::move(value); break;
            case Language: s.language = std::move(value); break;
            case StorageRoot: s.storageRootPath = std::move(value); break;
            case GeminiRef: s.geminiApiKeySet = read_flag(value); break;
            case SmartSearch: s.smartSearchEnabled = read_flag(value); break;
            case Provider: s.aiProvider = std::move(value); break;
            // Text that is not a valid 32-bit integer gives 5; a missing row never reaches this
            // line and keeps the record's own default.
            case Retries: s.aiMaxRetries = read_i32(value).value_or(5); break;
            case Panels:
                // JSON that does not decode is passed over and the field keeps its default, so one
                // damaged value does not block the rest of the settings.
                if (auto v = json::decode_text<std::vector<double>>(value); v.ok())
                    s.workspacePanelSizes = std::move(*v);
                break;
            case Speakers:
                if (auto v = json::decode_text<std::map<std::string, std::string>>(value); v.ok())
                    s.speakerMapping = std::move(*v);
                break;
            case AutoExport: s.autoExportMarkdown = read_flag(value); break;
            case ExportPath: s.markdownExportPath = std::move(value); break;
        }
    }
    return s;
}

namespace {

// Borrows a connection for this one statement and gives it back on return. The key is part of the
// SQL text, so the value is the only parameter.
AppResult<void> put(db::Pool& pool, const char* sql, const std::string& value) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(sql);
    st.bind(1, value);
    LUMORA_CHECK(st.execute());
    return {};
}

// Must produce exactly the "true" that read_flag looks for.
std::string flag(bool b) { return b ? "true" : "false"; }

}  // namespace

// Writes only the fields that are present; an absent one keeps its stored value. The fields are
// written one after another, so an error returns at once and the earlier ones stay changed. The
// storage root and the Gemini key flag, though part of the snapshot, are not written here.
AppResult<void> apply_settings_update(db::Pool& pool, const args::UpdateSettingsInput& in) {
    if (in.theme)
        LUMORA_CHECK(put(pool, "INSERT OR REPLACE INTO settings (key, value) VALUES ('theme', ?)", *in.theme));
    if (in.accentColor)
        LUMORA_CHECK(
            put(pool, "INSERT OR REPLACE INTO settings (key, value) VALUES ('accent_color', ?)", *in.accentColor));
    if (in.language)
        LUMORA_CHECK(put(pool, "INSERT OR REPLACE INTO settings (key, value) VALUES ('language', ?)", *in.language));
    if (in.smartSearchEnabled)
        LUMORA_CHECK(put(pool, "INSERT OR REPLACE INTO settings (key, value) VALUES ('smart_search_enabled', ?)",
                         flag(*in.smartSearchEnabled)));
    // Goes through the two-key writer rather than put, since a write to 'ai_provider' alone would
    // stay hidden behind an existing 'aiProvider' row. The connection is released at the end of
    // the block, before the next put borrows one.
    if (in.aiProvider) {
        LUMORA_TRY(auto conn, pool.acquire());
        LUMORA_CHECK(write_preferred_provider(*conn, *in.aiProvider));
    }
    if (in.aiMaxRetries)
        LUMORA_CHECK(put(pool, "INSERT OR REPLACE INTO settings (key, value) VALUES ('ai_max_retries', ?)",
                         std::to_string(*in.aiMaxRetries)));
    if (in.workspacePanelSizes)
        LUMORA_CHECK(put(pool, "INSERT OR REPLACE INTO settings (key, value) VALUES ('workspace_panel_sizes', ?)",
                         json::to_json(*in.workspacePanelSizes)));
    if (in.speakerMapping)
        LUMORA_CHECK(put(pool, "INSERT OR REPLACE INTO settings (key, value) VALUES ('speaker_mapping', ?)",
                         json::to_json(*in.speakerMapping)));
    if (in.autoExportMarkdown)
        LUMORA_CHECK(put(pool, "INSERT OR REPLACE INTO settings (key, value) VALUES ('auto_export_markdown', ?)",
                         flag(*in.autoExportMarkdown)));
    if (in.markdownExportPath)
        LUMORA_CHECK(put(pool, "INSERT OR REPLACE INTO settings (key, value) VALUES ('markdown_export_path', ?)",
                         *in.markdownExportPath));
    return {};
}

}  // namespace lumora::settings
