// Results of the settings and provider commands: the settings snapshot and one configured
// AI provider.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"

namespace lumora::records {

// The application settings as one snapshot (settings_get, settings_update, the job worker).
struct AppSettings {
    std::string theme = "dark";
    std::string accentColor = "lime";
    std::string language = "en";
    std::string storageRootPath;
    bool geminiApiKeySet = false;
    bool smartSearchEnabled = false;
    std::string aiProvider = "gemini";
    std::int32_t aiMaxRetries = 5;
    std::vector<double> workspacePanelSizes{20.0, 55.0, 25.0};
    std::map<std::string, std::string> speakerMapping;
    bool autoExportMarkdown = false;
    std::string markdownExportPath;
};
constexpr auto describe(json::Tag<AppSettings>) {
    using T = AppSettings;
    return json::record<T>(
        "AppSettings", json::field("theme", &T::theme), json::field("accentColor", &T::accentColor),
        json::field("language", &T::language), json::field("storageRootPath", &T::storageRootPath),
        json::field("geminiApiKeySet", &T::geminiApiKeySet), json::field("smartSearchEnabled", &T::smartSearchEnabled),
        json::field("aiProvider", &T::aiProvider), json::field("aiMaxRetries", &T::aiMaxRetries),
        json::field("workspacePanelSizes", &T::workspacePanelSizes), json::field("speakerMapping", &T::speakerMapping),
        json::field("autoExportMarkdown", &T::autoExportMarkdown),
        json::field("markdownExportPath", &T::markdownExportPath));
}

// The outcome of a provider's connection test (settings_test_provider_token): `ok`, or the
// cause in `problem` ("noKey", "invalidKey", "rejected", "unreachable", "timeout", "failed")
// and, either way, a sentence for the settings page in `message`. Never holds the key.
struct ProviderKeyCheck {
    bool ok = false;
    std::string problem;
    std::string message;
};
constexpr auto describe(json::Tag<ProviderKeyCheck>) {
    using T = ProviderKeyCheck;
    return json::record<T>("ProviderKeyCheck", json::field("ok", &T::ok), json::field("problem", &T::problem),
                           json::field("message", &T::message));
}

// One configured AI provider (list_providers). `hasKey` says whether the credential store
// holds an entry for the provider's key account; the key itself is never part of it.
struct ProviderConfigInfo {
    std::string id;
    std::string provider;
    bool enabled = false;
    std::optional<std::string> defaultModel;
    std::optional<std::string> configJson;
    bool hasKey = false;
};
constexpr auto describe(json::Tag<ProviderConfigInfo>) {
    using T = ProviderConfigInfo;
    return json::record<T>("ProviderConfigInfo", json::field("id", &T::id), json::field("provider", &T::provider),
                           json::field("enabled", &T::enabled), json::field("defaultModel", &T::defaultModel),
                           json::field("configJson", &T::configJson), json::field("hasKey", &T::hasKey));
}

}  // namespace lumora::records
