// Results of the lecture-library commands that are not lectures themselves: a tag of the
// library, the answer of a batch move (also returned by the folder subsystem's bulk flag
// commands) and the dashboard summary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/codec.hpp"
#include "types/records/lecture.hpp"

namespace lumora::records {

// One row of `tags`.
struct Tag {
    std::string id;
    std::string name;
};
constexpr auto describe(json::Tag<Tag>) {
    using T = Tag;
    return json::record<T>("Tag", json::field("id", &T::id), json::field("name", &T::name));
}

// The ids a batch moved, and [id, error message] for each id it could not move.
struct BatchMoveResult {
    std::vector<std::string> succeeded;
    std::vector<std::pair<std::string, std::string>> failed;
};
constexpr auto describe(json::Tag<BatchMoveResult>) {
    using T = BatchMoveResult;
    return json::record<T>("BatchMoveResult", json::field("succeeded", &T::succeeded),
                           json::field("failed", &T::failed));
}

// The dashboard page in one answer. A lecture may appear in several of the lecture fields;
// each appearance is a full copy.
struct DashboardSummary {
    std::vector<Lecture> recentLectures;
    std::vector<Lecture> pinnedLectures;
    std::optional<Lecture> continueLearning;
    std::int64_t todayActivityCount = 0;
    std::uint64_t storageUsedBytes = 0;
};
constexpr auto describe(json::Tag<DashboardSummary>) {
    using T = DashboardSummary;
    return json::record<T>("DashboardSummary", json::field("recentLectures", &T::recentLectures),
                           json::field("pinnedLectures", &T::pinnedLectures),
                           json::field("continueLearning", &T::continueLearning),
                           json::field("todayActivityCount", &T::todayActivityCount),
                           json::field("storageUsedBytes", &T::storageUsedBytes));
}

}  // namespace lumora::records
