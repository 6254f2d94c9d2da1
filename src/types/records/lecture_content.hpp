// Records of a lecture's content: note snapshots, screenshots and timeline events. Written
// only; the commands fill them from their rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/codec.hpp"

namespace lumora::records {

// One row of `note_versions` (note_versions_list).
struct NoteVersion {
    std::string id;
    std::string content;
    std::int64_t savedAt = 0;  // ms since the epoch
};
constexpr auto describe(json::Tag<NoteVersion>) {
    using T = NoteVersion;
    return json::record<T>("NoteVersion", json::field("id", &T::id), json::field("content", &T::content),
                           json::field("savedAt", &T::savedAt));
}

// One row of `screenshots` (screenshots_get; the key-frame selection answers the same record).
struct Screenshot {
    std::string id;
    std::string filePath;
    std::int64_t capturedAt = 0;
    bool isKeyFrame = false;
    std::optional<std::string> changeReason;
};
constexpr auto describe(json::Tag<Screenshot>) {
    using T = Screenshot;
    return json::record<T>("Screenshot", json::field("id", &T::id), json::field("filePath", &T::filePath),
                           json::field("capturedAt", &T::capturedAt), json::field("isKeyFrame", &T::isKeyFrame),
                           json::field("changeReason", &T::changeReason));
}

// One row of `timeline_events` (timeline_get).
struct TimelineEvent {
    std::string id;
    std::string lectureId;
    std::string eventType;
    std::int64_t timestampMs = 0;
    std::string label;
    std::optional<std::string> screenshotId;
};
constexpr auto describe(json::Tag<TimelineEvent>) {
    using T = TimelineEvent;
    return json::record<T>("TimelineEvent", json::field("id", &T::id), json::field("lectureId", &T::lectureId),
                           json::field("eventType", &T::eventType), json::field("timestampMs", &T::timestampMs),
                           json::field("label", &T::label), json::field("screenshotId", &T::screenshotId));
}

}  // namespace lumora::records
