// Results of the folder, collection, workspace-note, conversation, saved-prompt and
// recently-viewed commands. Written only; the commands fill them from their rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"
#include "types/records/lecture.hpp"

namespace lumora::records {

// One row of `folders` (lock hashes and sharing settings stay out).
struct Folder {
    std::string id;
    std::string name;
    // None for a folder without a parent; otherwise the id of another folder.
    std::optional<std::string> parentId;
    std::optional<std::string> color;
    std::optional<std::string> icon;
    std::optional<std::string> coverImagePath;
    std::optional<std::string> description;
    std::optional<std::string> subject;
    std::optional<std::string> semester;
    std::int64_t sortOrder = 0;
    // Only the yes or no of the lock is exposed here.
    bool isLocked = false;
    bool isFavorite = false;
    bool isPinned = false;
    bool isArchived = false;
    std::optional<std::string> trashedAt;   // text; none while not in the trash
    // These two are numbers while `trashedAt` is text, so the three can't be compared without
    // converting one side.
    std::optional<std::int64_t> createdAt;  // ms since the epoch
    std::optional<std::int64_t> updatedAt;  // ms since the epoch
};
// C++ has no reflection to find the members, so a member reaches the JSON only through its entry
// here. The quoted string is the key the front end sees: renaming the member alone leaves the
// output unchanged, while changing the string breaks its readers.
constexpr auto describe(json::Tag<Folder>) {
    using T = Folder;
    return json::record<T>("Folder", json::field("id", &T::id), json::field("name", &T::name),
                           json::field("parentId", &T::parentId), json::field("color", &T::color),
                           json::field("icon", &T::icon), json::field("coverImagePath", &T::coverImagePath),
                           json::field("description", &T::description), json::field("subject", &T::subject),
                           json::field("semester", &T::semester), json::field("sortOrder", &T::sortOrder),
                           json::field("isLocked", &T::isLocked), json::field("isFavorite", &T::isFavorite),
                           json::field("isPinned", &T::isPinned), json::field("isArchived", &T::isArchived),
                           json::field("trashedAt", &T::trashedAt), json::field("createdAt", &T::createdAt),
                           json::field("updatedAt", &T::updatedAt));
}

// A node owns its subtree by value, so a tree can't contain a cycle or share a branch. Folder A
// with subfolders B and C is one node for A whose `children` holds two nodes. The vector of a
// still incomplete type is allowed since C++17.
struct FolderTreeNode {
    Folder folder;
    std::vector<FolderTreeNode> children;  // [] for a leaf
};
// The `children` entry leads back to this same description, so writing a tree recurses once per
// level of nesting.
constexpr auto describe(json::Tag<FolderTreeNode>) {
    using T = FolderTreeNode;
    return json::record<T>("FolderTreeNode", json::field("folder", &T::folder), json::field("children", &T::children));
}

// One row of `folder_statistics_cache`.
struct FolderStatistics {
    std::string folderId;
    std::int64_t lectureCount = 0;
    // Fractional hours: 90 minutes is 1.5, unlike the lecture's own duration, which is whole
    // milliseconds.
    double studyHours = 0;
    // A reader that holds JSON numbers as doubles keeps this exact up to 2^53, about 9 petabytes.
    std::int64_t storageBytes = 0;
    std::int64_t flashcardCount = 0;
    std::int64_t quizCount = 0;
    std::int64_t noteCount = 0;
    double completionPct = 0;
    // The figures above are as of this moment and may lag behind the folder's present content. It
    // is text, not a number.
    std::string computedAt;
};
constexpr auto describe(json::Tag<FolderStatistics>) {
    using T = FolderStatistics;
    return json::record<T>("FolderStatistics", json::field("folderId", &T::folderId),
                           json::field("lectureCount", &T::lectureCount), json::field("studyHours", &T::studyHours),
                           json::field("storageBytes", &T::storageBytes),
                           json::field("flashcardCount", &T::flashcardCount), json::field("quizCount", &T::quizCount),
                           json::field("noteCount", &T::noteCount), json::field("completionPct", &T::completionPct),
                           json::field("computedAt", &T::computedAt));
}

// One row of `folder_notes`.
struct FolderNote {
    std::string id;
    std::string folderId;
    std::optional<std::string> title;
    std::string bodyMd;
    std::string kind;
    // Both times are text here, unlike the millisecond numbers of Folder and WorkspaceNote,
    // although the keys have the same names.
    std::string createdAt;
    std::string updatedAt;
};
constexpr auto describe(json::Tag<FolderNote>) {
    using T = FolderNote;
    return json::record<T>("FolderNote", json::field("id", &T::id), json::field("folderId", &T::folderId),
                           json::field("title", &T::title), json::field("bodyMd", &T::bodyMd),
                           json::field("kind", &T::kind), json::field("createdAt", &T::createdAt),
                           json::field("updatedAt", &T::updatedAt));
}

// One row of `conversations`.
struct Conversation {
    std::string id;
    std::string title;
    std::string scopeType;     // the scope's variant name
    // As a JSON string its inner quotes are escaped, so a reader must parse it a second time to
    // reach the scope's own fields. Giving it an object type here would change what the front end
    // receives.
    std::string scopeRefJson;  // the scope's stored text, carried as a JSON string
    // The three flags are independent; nothing in this record keeps a conversation from being
    // pinned and archived at once.
    bool isPinned = false;
    bool isFavorite = false;
    bool isArchived = false;
    std::string provider;
    std::string model;
    std::string createdAt;
    std::string updatedAt;
};
constexpr auto describe(json::Tag<Conversation>) {
    using T = Conversation;
    return json::record<T>("Conversation", json::field("id", &T::id), json::field("title", &T::title),
                           json::field("scopeType", &T::scopeType), json::field("scopeRefJson", &T::scopeRefJson),
                           json::field("isPinned", &T::isPinned), json::field("isFavorite", &T::isFavorite),
                           json::field("isArchived", &T::isArchived), json::field("provider", &T::provider),
                           json::field("model", &T::model), json::field("createdAt", &T::createdAt),
                           json::field("updatedAt", &T::updatedAt));
}

// Gathers one folder's view into a single answer, with the parts nested as whole objects rather
// than merged, so the `id` of the folder can't collide with the ids in the lists.
struct FolderDashboard {
    Folder folder;
    // Not optional: if the filling command leaves it untouched, it goes out with zero counts and
    // empty texts rather than as a missing value.
    FolderStatistics statistics;
    // The lists hold full copies. A lecture that is both recent and pinned can therefore appear in
    // both, and the two copies don't follow each other's changes.
    std::vector<Lecture> recentLectures;
    std::vector<Lecture> pinnedLectures;
    std::vector<Conversation> recentChats;
    std::vector<FolderNote> recentNotes;
    // None when there is no lecture to offer, which a default Lecture with an empty id would not
    // make clear.
    std::optional<Lecture> continueLearning;
};
constexpr auto describe(json::Tag<FolderDashboard>) {
    using T = FolderDashboard;
    return json::record<T>("FolderDashboard", json::field("folder", &T::folder),
                           json::field("statistics", &T::statistics), json::field("recentLectures", &T::recentLectures),
                           json::field("pinnedLectures", &T::pinnedLectures),
                           json::field("recentChats", &T::recentChats), json::field("recentNotes", &T::recentNotes),
                           json::field("continueLearning", &T::continueLearning));
}

// One row of `collections` (snake_case keys).
struct Collection {
    std::string id;
    std::string name;
    std::optional<std::string> color;
    std::optional<std::string> icon;
    bool is_smart = false;
    // Rule text carried as a string, so a reader has to parse it separately; none when no rule is
    // stored.
    std::optional<std::string> smart_rule_json;
    // 32 bits, narrower than the 64-bit `sortOrder` of Folder, so a value copied between them must
    // fit in this range.
    std::int32_t sort_order = 0;
    std::string created_at;
    std::string updated_at;
};
// The member names are snake_case to match these keys, but the strings decide the output.
// Switching them to the camelCase of the neighbouring records would change the format.
constexpr auto describe(json::Tag<Collection>) {
    using T = Collection;
    return json::record<T>("Collection", json::field("id", &T::id), json::field("name", &T::name),
                           json::field("color", &T::color), json::field("icon", &T::icon),
                           json::field("is_smart", &T::is_smart), json::field("smart_rule_json", &T::smart_rule_json),
                           json::field("sort_order", &T::sort_order), json::field("created_at", &T::created_at),
                           json::field("updated_at", &T::updated_at));
}

// The collection's keys, then the number of its lectures.
struct CollectionWithCount {
    // The members of Collection are repeated instead of nested, which keeps the JSON flat: `id`
    // and `lecture_count` sit side by side in one object. Nothing ties the two types together, so
    // a field added to Collection must also be added here and in the description below.
    std::string id;
    std::string name;
    std::optional<std::string> color;
    std::optional<std::string> icon;
    bool is_smart = false;
    std::optional<std::string> smart_rule_json;
    std::int32_t sort_order = 0;
    std::string created_at;
    std::string updated_at;
    std::int32_t lecture_count = 0;
};
constexpr auto describe(json::Tag<CollectionWithCount>) {
    using T = CollectionWithCount;
    return json::record<T>("CollectionWithCount", json::field("id", &T::id), json::field("name", &T::name),
                           json::field("color", &T::color), json::field("icon", &T::icon),
                           json::field("is_smart", &T::is_smart), json::field("smart_rule_json", &T::smart_rule_json),
                           json::field("sort_order", &T::sort_order), json::field("created_at", &T::created_at),
                           json::field("updated_at", &T::updated_at), json::field("lecture_count", &T::lecture_count));
}

// One row of `workspace_notes`.
struct WorkspaceNote {
    std::string id;
    std::string title;
    std::string content;  // content_html
    bool isPinned = false;
    // Filled as a real list, so the front end gets an array and not text to parse. With
    // read_note_tags, a stored value that isn't an array of strings becomes an empty list,
    // indistinguishable from a note without tags.
    std::vector<std::string> tags;  // the list held as text in tags_json
    // read_note_time_ms gives 0 for text it can't parse, so 0 may mean an unreadable time as well
    // as the epoch itself.
    std::int64_t createdAt = 0;     // ms since the epoch
    std::int64_t updatedAt = 0;
};
// The key is `content`, not the column name `content_html`; the quoted names here, not the
// database's, are what readers depend on.
constexpr auto describe(json::Tag<WorkspaceNote>) {
    using T = WorkspaceNote;
    return json::record<T>("WorkspaceNote", json::field("id", &T::id), json::field("title", &T::title),
                           json::field("content", &T::content), json::field("isPinned", &T::isPinned),
                           json::field("tags", &T::tags), json::field("createdAt", &T::createdAt),
                           json::field("updatedAt", &T::updatedAt));
}

// One row of `message_references`.
struct MessageReference {
    std::string id;
    std::string lectureId;
    // Whole seconds, not milliseconds: 1 min 30 s is 90 here but 90000 in a millisecond field such
    // as Lecture's `durationMs`. None means no position is given, which differs from 0.
    std::optional<std::int64_t> timestampSeconds;
    std::string refType;
    std::optional<std::string> excerpt;
};
constexpr auto describe(json::Tag<MessageReference>) {
    using T = MessageReference;
    return json::record<T>("MessageReference", json::field("id", &T::id), json::field("lectureId", &T::lectureId),
                           json::field("timestampSeconds", &T::timestampSeconds), json::field("refType", &T::refType),
                           json::field("excerpt", &T::excerpt));
}

// One row of `messages` with its references in ascending sort order.
struct ConversationMessage {
    std::string id;
    std::string role;
    std::string content;
    std::string createdAt;
    // The order of this vector carries the sort order, since MessageReference has no sort field of
    // its own. Reordering it loses that information for the reader.
    std::vector<MessageReference> references;
};
constexpr auto describe(json::Tag<ConversationMessage>) {
    using T = ConversationMessage;
    return json::record<T>("ConversationMessage", json::field("id", &T::id), json::field("role", &T::role),
                           json::field("content", &T::content), json::field("createdAt", &T::createdAt),
                           json::field("references", &T::references));
}

// One row of `recently_viewed` with its lecture's title.
struct RecentlyViewedItem {
    std::string lectureId;
    std::int64_t viewedAt = 0;  // ms since the epoch
    // Optional, so an entry can still be listed by its lecture id when no title is available.
    std::optional<std::string> title;
};
constexpr auto describe(json::Tag<RecentlyViewedItem>) {
    using T = RecentlyViewedItem;
    return json::record<T>("RecentlyViewedItem", json::field("lectureId", &T::lectureId),
                           json::field("viewedAt", &T::viewedAt), json::field("title", &T::title));
}

// One row of `saved_prompts`.
struct SavedPrompt {
    std::string id;
    std::string name;
    std::string body;
    std::optional<std::string> category;
    bool isFavorite = false;
    // Separate from `isFavorite`: a built-in prompt can also be a favourite.
    bool isBuiltin = false;
    std::string createdAt;
    std::string updatedAt;
};
// `category` is optional, so readers must cope with a prompt that belongs to none.
constexpr auto describe(json::Tag<SavedPrompt>) {
    using T = SavedPrompt;
    return json::record<T>("SavedPrompt", json::field("id", &T::id), json::field("name", &T::name),
                           json::field("body", &T::body), json::field("category", &T::category),
                           json::field("isFavorite", &T::isFavorite), json::field("isBuiltin", &T::isBuiltin),
                           json::field("createdAt", &T::createdAt), json::field("updatedAt", &T::updatedAt));
}

}  // namespace lumora::records
