// Argument records of the folder and collection commands.
#pragma once

#include <optional>
#include <string>

#include "json/codec.hpp"

namespace lumora::args {

// A folder to create (create_folder). `parentId` not given: a top-level folder.
struct CreateFolderInput {
    std::string name;
    std::optional<std::string> parentId;
    std::optional<std::string> color;
    std::optional<std::string> icon;
    std::optional<std::string> coverImagePath;
    std::optional<std::string> description;
    std::optional<std::string> subject;
    std::optional<std::string> semester;
};
constexpr auto describe(json::Tag<CreateFolderInput>) {
    using T = CreateFolderInput;
    return json::record<T>("CreateFolderInput", json::field("name", &T::name), json::field("parentId", &T::parentId),
                           json::field("color", &T::color), json::field("icon", &T::icon),
                           json::field("coverImagePath", &T::coverImagePath),
                           json::field("description", &T::description), json::field("subject", &T::subject),
                           json::field("semester", &T::semester));
}

// The changes to one folder (update_folder); a field not given leaves its column. There is
// no parent key: this never moves a folder.
struct UpdateFolderInput {
    std::optional<std::string> name;
    std::optional<std::string> color;
    std::optional<std::string> icon;
    std::optional<std::string> coverImagePath;
    std::optional<std::string> description;
    std::optional<std::string> subject;
    std::optional<std::string> semester;
};
constexpr auto describe(json::Tag<UpdateFolderInput>) {
    using T = UpdateFolderInput;
    return json::record<T>("UpdateFolderInput", json::field("name", &T::name), json::field("color", &T::color),
                           json::field("icon", &T::icon), json::field("coverImagePath", &T::coverImagePath),
                           json::field("description", &T::description), json::field("subject", &T::subject),
                           json::field("semester", &T::semester));
}

// A collection to create (create_collection). The flag and the rule use snake_case keys; the
// rule is stored as sent, never parsed.
struct CreateCollectionInput {
    std::string name;
    std::optional<std::string> color;
    std::optional<std::string> icon;
    std::optional<bool> is_smart;
    std::optional<std::string> smart_rule_json;
};
constexpr auto describe(json::Tag<CreateCollectionInput>) {
    using T = CreateCollectionInput;
    return json::record<T>("CreateCollectionInput", json::field("name", &T::name), json::field("color", &T::color),
                           json::field("icon", &T::icon), json::field("is_smart", &T::is_smart),
                           json::field("smart_rule_json", &T::smart_rule_json));
}

}  // namespace lumora::args
