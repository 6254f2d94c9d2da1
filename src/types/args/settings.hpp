// Argument records of the settings, storage, capture, outbound fetch and log commands.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"

namespace lumora::args {

// General settings (settings_update). Every field is optional and the record has defaults,
// so a short array decodes with its tail absent. A given field replaces one settings row.
struct UpdateSettingsInput {
    std::optional<std::string> theme;
    std::optional<std::string> accentColor;
    std::optional<std::string> language;
    std::optional<bool> smartSearchEnabled;
    std::optional<std::string> aiProvider;
    std::optional<std::int32_t> aiMaxRetries;
    std::optional<std::vector<double>> workspacePanelSizes;
    std::optional<std::map<std::string, std::string>> speakerMapping;
    std::optional<bool> autoExportMarkdown;
    std::optional<std::string> markdownExportPath;
};
constexpr auto describe(json::Tag<UpdateSettingsInput>) {
    using T = UpdateSettingsInput;
    return json::record_with_defaults<T>(
        "UpdateSettingsInput", json::field("theme", &T::theme), json::field("accentColor", &T::accentColor),
        json::field("language", &T::language), json::field("smartSearchEnabled", &T::smartSearchEnabled),
        json::field("aiProvider", &T::aiProvider), json::field("aiMaxRetries", &T::aiMaxRetries),
        json::field("workspacePanelSizes", &T::workspacePanelSizes), json::field("speakerMapping", &T::speakerMapping),
        json::field("autoExportMarkdown", &T::autoExportMarkdown),
        json::field("markdownExportPath", &T::markdownExportPath));
}

// The Gemini API key to store (settings_set_api_key).
struct ApiKeyInput {
    std::string key;
};
constexpr auto describe(json::Tag<ApiKeyInput>) {
    using T = ApiKeyInput;
    return json::record<T>("ApiKeyInput", json::field("key", &T::key).secret());
}

// The provider whose stored token is read or removed. Its key is snake_case.
struct ProviderIdInput {
    std::string provider_id;
};
constexpr auto describe(json::Tag<ProviderIdInput>) {
    using T = ProviderIdInput;
    return json::record<T>("ProviderIdInput", json::field("provider_id", &T::provider_id));
}

// A provider token to store. Its keys are snake_case.
struct ProviderTokenInput {
    std::string provider_id;
    std::string token;
};
constexpr auto describe(json::Tag<ProviderTokenInput>) {
    using T = ProviderTokenInput;
    return json::record<T>("ProviderTokenInput", json::field("provider_id", &T::provider_id),
                           json::field("token", &T::token).secret());
}

// A provider whose connection is tested (settings_test_provider_token): the key to test (for
// Ollama and LM Studio the server's address), or none for the stored one. Its keys are
// snake_case, as those of the other provider-token inputs.
struct ProviderTestInput {
    std::string provider_id;
    std::optional<std::string> token;
};
constexpr auto describe(json::Tag<ProviderTestInput>) {
    using T = ProviderTestInput;
    return json::record<T>("ProviderTestInput", json::field("provider_id", &T::provider_id),
                           json::field("token", &T::token).secret());
}

// The configuration of one AI provider (save_provider_config).
struct SaveProviderConfigPayload {
    std::string provider;
    bool enabled = false;
    std::optional<std::string> defaultModel;
    std::optional<std::string> configJson;
    std::optional<std::string> apiKey;
};
constexpr auto describe(json::Tag<SaveProviderConfigPayload>) {
    using T = SaveProviderConfigPayload;
    return json::record<T>("SaveProviderConfigPayload", json::field("provider", &T::provider),
                           json::field("enabled", &T::enabled), json::field("defaultModel", &T::defaultModel),
                           json::field("configJson", &T::configJson), json::field("apiKey", &T::apiKey).secret());
}

// Where to write a copy of the database (storage_backup_database).
struct BackupDatabaseInput {
    std::string destinationPath;
};
constexpr auto describe(json::Tag<BackupDatabaseInput>) {
    using T = BackupDatabaseInput;
    return json::record<T>("BackupDatabaseInput", json::field("destinationPath", &T::destinationPath));
}

// The folder that is to become the storage root (storage_change_location).
struct ChangeLocationInput {
    std::string newPath;
};
constexpr auto describe(json::Tag<ChangeLocationInput>) {
    using T = ChangeLocationInput;
    return json::record<T>("ChangeLocationInput", json::field("newPath", &T::newPath));
}

// A front-end log line (logger_write).
struct LogInput {
    std::string level;
    std::string module;
    std::string message;
};
constexpr auto describe(json::Tag<LogInput>) {
    using T = LogInput;
    return json::record<T>("LogInput", json::field("level", &T::level), json::field("module", &T::module),
                           json::field("message", &T::message));
}

// The next piece of a lecture's recording, Base64-encoded (save_video_chunk).
struct SaveChunkInput {
    std::string lectureId;
    std::string chunkBase64;
};
constexpr auto describe(json::Tag<SaveChunkInput>) {
    using T = SaveChunkInput;
    return json::record<T>("SaveChunkInput", json::field("lectureId", &T::lectureId),
                           json::field("chunkBase64", &T::chunkBase64));
}

// One key-frame image of a lecture, Base64-encoded (save_keyframe). `timestampMs` may exceed
// the signed 64-bit range; whoever stores it checks that first.
struct SaveKeyframeInput {
    std::string lectureId;
    std::uint64_t timestampMs = 0;
    std::string imageBase64;
};
constexpr auto describe(json::Tag<SaveKeyframeInput>) {
    using T = SaveKeyframeInput;
    return json::record<T>("SaveKeyframeInput", json::field("lectureId", &T::lectureId),
                           json::field("timestampMs", &T::timestampMs), json::field("imageBase64", &T::imageBase64));
}

// An HTTP request made on the page's behalf (fetch_custom). Header names and values are
// taken as sent; the request checks them before use. The headers never show in the debug
// form (an Authorization header rides there).
struct FetchOptions {
    std::string method;
    std::map<std::string, std::string> headers;
    std::optional<std::string> body;
};
constexpr auto describe(json::Tag<FetchOptions>) {
    using T = FetchOptions;
    return json::record<T>("FetchOptions", json::field("method", &T::method),
                           json::field("headers", &T::headers).secret(), json::field("body", &T::body));
}

}  // namespace lumora::args
