// The lecture as the front end receives it: every lecture list, fetch and dashboard answers
// with this record. Built from a `lectures` row by lecture_from_row
// (services/library/lecture_row.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"

namespace lumora::records {

struct Lecture {
    std::string id;
    std::string title;
    std::optional<std::string> courseLabel;
    std::optional<std::string> folderId;
    std::string createdAt;  // as stored: RFC 3339 or SQLite's default date-time text
    std::string updatedAt;
    std::int64_t durationMs = 0;
    std::string source;
    bool isFavorite = false;
    bool isPinned = false;
    std::vector<std::string> tags;  // supplied by the caller's tag query, in its order
    std::optional<std::string> videoPath;
    std::optional<std::int64_t> deletedAt;  // ms since the epoch; none while the lecture is live
    std::optional<std::string> colorLabel;
    std::optional<std::string> course;
    std::optional<std::string> semester;
    std::optional<std::string> teacher;
    std::optional<std::string> subject;
    bool isArchived = false;
    std::optional<std::string> description;
    std::optional<std::string> workspaceType;
};
constexpr auto describe(json::Tag<Lecture>) {
    using T = Lecture;
    return json::record<T>("Lecture", json::field("id", &T::id), json::field("title", &T::title),
                           json::field("courseLabel", &T::courseLabel), json::field("folderId", &T::folderId),
                           json::field("createdAt", &T::createdAt), json::field("updatedAt", &T::updatedAt),
                           json::field("durationMs", &T::durationMs), json::field("source", &T::source),
                           json::field("isFavorite", &T::isFavorite), json::field("isPinned", &T::isPinned),
                           json::field("tags", &T::tags), json::field("videoPath", &T::videoPath),
                           json::field("deletedAt", &T::deletedAt), json::field("colorLabel", &T::colorLabel),
                           json::field("course", &T::course), json::field("semester", &T::semester),
                           json::field("teacher", &T::teacher), json::field("subject", &T::subject),
                           json::field("isArchived", &T::isArchived), json::field("description", &T::description),
                           json::field("workspaceType", &T::workspaceType));
}

}  // namespace lumora::records
