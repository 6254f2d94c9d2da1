// Argument types of the export and integration commands.
#pragma once

#include <cstdint>
#include <string>

#include "json/codec.hpp"

namespace lumora::args {

// folder_export: both flags must be given, though the archive does not depend on them.
struct ExportOptions {
    bool includeMedia = false;
    bool includeStudyMaterials = false;
    bool operator==(const ExportOptions&) const = default;
};
constexpr auto describe(json::Tag<ExportOptions>) {
    using T = ExportOptions;
    return json::record<T>("ExportOptions", json::field("includeMedia", &T::includeMedia),
                           json::field("includeStudyMaterials", &T::includeStudyMaterials));
}

// push_task_to_notion: a page to create under a parent page. The page id is also accepted
// as "page_id"; the token is the Notion integration secret.
struct PushNotionInput {
    std::string token;
    std::string pageId;
    std::string title;
    std::string content;
    bool operator==(const PushNotionInput&) const = default;
};
constexpr auto describe(json::Tag<PushNotionInput>) {
    using T = PushNotionInput;
    return json::record<T>("PushNotionInput", json::field("token", &T::token).secret(),
                           json::field("pageId", &T::pageId).alias("page_id"), json::field("title", &T::title),
                           json::field("content", &T::content));
}

// push_to_composio: an action item to hand over (priority is required but not used).
struct PushToComposioInput {
    std::string task;
    std::string owner;
    std::string priority;
    std::string destination;
    bool operator==(const PushToComposioInput&) const = default;
};
constexpr auto describe(json::Tag<PushToComposioInput>) {
    using T = PushToComposioInput;
    return json::record<T>("PushToComposioInput", json::field("task", &T::task), json::field("owner", &T::owner),
                           json::field("priority", &T::priority), json::field("destination", &T::destination));
}

// execute_integration: one call of a built-in integration. `payload` is any JSON value
// (null included; only its absence fails). `auth_token` is a Slack webhook URL or a Drive
// bearer token, so it never appears in the debug form.
struct ExecuteIntegrationInput {
    std::string plugin_id;
    std::string action;
    json::Value payload;
    std::string auth_token;
    bool operator==(const ExecuteIntegrationInput&) const = default;
};
constexpr auto describe(json::Tag<ExecuteIntegrationInput>) {
    using T = ExecuteIntegrationInput;
    return json::record<T>("ExecuteIntegrationInput", json::field("plugin_id", &T::plugin_id),
                           json::field("action", &T::action), json::field("payload", &T::payload),
                           json::field("auth_token", &T::auth_token).secret());
}

// One clip of a highlight reel, in milliseconds. Negative or reversed spans decode; the
// command that uses the times checks them.
struct HighlightSegment {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string label;
    bool operator==(const HighlightSegment&) const = default;
};
constexpr auto describe(json::Tag<HighlightSegment>) {
    using T = HighlightSegment;
    return json::record<T>("HighlightSegment", json::field("startMs", &T::startMs), json::field("endMs", &T::endMs),
                           json::field("label", &T::label));
}

}  // namespace lumora::args
