// Results of the storage commands: the storage root's layout and the bytes used per
// category.
#pragma once

#include <cstdint>
#include <filesystem>

#include "json/codec.hpp"

namespace lumora::records {

// The storage root and the folders the commands report (the Data subfolders and Exports
// exist too but have no field).
struct StorageLayout {
    std::filesystem::path root;
    std::filesystem::path data;
    std::filesystem::path logs;
    std::filesystem::path settings;
    std::filesystem::path temp;
};
constexpr auto describe(json::Tag<StorageLayout>) {
    using T = StorageLayout;
    return json::record<T>("StorageLayout", json::field("root", &T::root), json::field("data", &T::data),
                           json::field("logs", &T::logs), json::field("settings", &T::settings),
                           json::field("temp", &T::temp));
}

// Bytes used per category (storage_get_breakdown).
struct StorageBreakdown {
    std::uint64_t databaseBytes = 0;
    std::uint64_t videosBytes = 0;
    std::uint64_t logsBytes = 0;
    std::uint64_t otherBytes = 0;
    std::uint64_t totalBytes = 0;
};
constexpr auto describe(json::Tag<StorageBreakdown>) {
    using T = StorageBreakdown;
    return json::record<T>("StorageBreakdown", json::field("databaseBytes", &T::databaseBytes),
                           json::field("videosBytes", &T::videosBytes), json::field("logsBytes", &T::logsBytes),
                           json::field("otherBytes", &T::otherBytes), json::field("totalBytes", &T::totalBytes));
}

}  // namespace lumora::records
