// The folder page: the statistics cache (`folder_statistics_cache`, one row per folder) and
// the dashboard that assembles the page in one answer.
//
// Only two figures are counted: the folder's lectures (soft-deleted ones too) and the
// workspace notes that carry the folder's tag ("folder:<id>" as a JSON string in their
// `tags_json`). Study hours, storage bytes, flashcards, quizzes and completion are stored as
// zero. A cached row is never refreshed by anything but compute_and_store_folder_statistics:
// filing lectures, tagging notes, trash and restore leave it as it was.
//
// Connections: neither function holds two pool connections at once, so any number of
// dashboards can run together on a pool of any size. Every call blocks on the pool: call
// them from the blocking pool.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "types/records/folders.hpp"

namespace lumora::folders {

// The LIKE pattern of the notes filed under the folder: %"folder:<id>"% (the quotes keep an
// id that is a prefix of another from matching). Always bound, never spliced into SQL.
std::string folder_tag_pattern(std::string_view folder_id);

// Counts the folder's lectures and tagged notes and upserts the folder's cache row, in one
// BEGIN IMMEDIATE transaction on a connection of its own (returned before it answers). A
// failure of the note count is dropped (0 is stored); any other failure is a Database error
// and stores nothing; an id that names no folder fails on the row's FOREIGN KEY. Answers the
// nine values stored, `computedAt` being the time of the call as RFC 3339 UTC text.
AppResult<records::FolderStatistics> compute_and_store_folder_statistics(db::Pool& pool, const std::string& folder_id);

// The folder page, in this order:
// 1. the folder (in the trash or archived too): none → Internal "Folder not found", a row
//    that does not decode → Database;
// 2. its cache row as stored, whatever its age; none → the connection goes back to the pool
//    and compute_and_store_folder_statistics runs (its row stays stored when a later step
//    fails);
// 3. in one read snapshot (a deferred BEGIN, so writers are not queued behind it): the ten
//    newest lectures of the folder that are not deleted (by created_at, each with its tags; a
//    failed tag read leaves that lecture without tags; `workspaceType` is not read, so null),
//    and the ten most recently updated notes carrying the folder's tag as FolderNote records
//    (`folderId` the argument, `kind` "custom", `bodyMd` the stored HTML; an unreadable text
//    gives ""; a failed note read gives no notes).
// `pinnedLectures` and `recentChats` are empty, `continueLearning` null.
AppResult<records::FolderDashboard> folder_dashboard(db::Pool& pool, const std::string& folder_id);

}  // namespace lumora::folders
