// Folder rows as the page sees them: the one select list, the row-to-record mapping and the
// folder tree. Every reader that answers `Folder` records uses these (the folder commands,
// the folder dashboard, search).
//
//   LUMORA_TRY(auto folder, folders::read_folder(*conn, id));      // one folder, any state
//
//   auto st = conn->prepare(std::string(folders::kFolderSelect) + " WHERE parent_id = ?");
//   st.bind(1, parent_id);
//   ... for each row: LUMORA_TRY(auto child, folders::folder_from_row(st));
//
//   LUMORA_TRY(auto flat, folders::list_active_folders(pool));   // sort_order, then name (bytes)
//   auto roots = folders::build_folder_tree(flat);                // or folder_tree_json(flat)
//
// The lock's hash and the sharing settings are never selected, so they never reach a record.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/connection.hpp"
#include "database/pool.hpp"
#include "json/codec.hpp"
#include "types/records/folders.hpp"

namespace lumora::folders {

// "SELECT <the 17 columns> FROM folders", columns in the order folder_from_row reads them:
// id, name, parent_id, color, icon, cover_image_path, description, subject, semester,
// sort_order, is_locked, is_favorite, is_pinned, is_archived, trashed_at, created_at, updated_at.
inline constexpr std::string_view kFolderSelect =
    "SELECT id, name, parent_id, color, icon, cover_image_path, description, subject, semester, sort_order, "
    "is_locked, is_favorite, is_pinned, is_archived, trashed_at, created_at, updated_at FROM folders";

// The current row of a statement that selects kFolderSelect's columns. A NULL id reads as "";
// isLocked is any non-zero number (NULL, 0 and text read as false); isFavorite, isPinned and
// isArchived only an integer 1. A column of another storage class than its field (text in
// sort_order, an integer in name) fails with the database's decoding error.
AppResult<records::Folder> folder_from_row(const db::Statement& row);

// The folder `id` (in the trash or not) read with kFolderSelect on `conn`; no row is
// AppError::db_no_rows().
AppResult<records::Folder> read_folder(db::Connection& conn, std::string_view id);

// Every folder not in the trash, ordered by sort_order and then name in byte order (SQLite's
// own BINARY order; never re-sorted here). One statement, no transaction. A failure is
// written to standard error as "folders_list error: {}" and answered as it came.
AppResult<std::vector<records::Folder>> list_active_folders(db::Pool& pool);

// The folders of `flat` whose parent is `parent` (none: the root level), each with its
// subtree; siblings stably sorted by sortOrder alone, so equal orders keep the flat order. A
// folder is placed only when its parents lead up to a root of `flat`: children of absent or
// trashed folders, self-parents and cycles are left out, and the `parent` folder never shows
// inside its own subtree. Built without recursion; the nodes themselves are still destroyed and
// written recursively, so a command answers a tree with folder_tree_json.
std::vector<records::FolderTreeNode> build_folder_tree(const std::vector<records::Folder>& flat,
                                                       const std::optional<std::string>& parent = std::nullopt);

// `flat` as a compact JSON array written into one buffer.
json::RawJson folders_json(const std::vector<records::Folder>& flat);

// The root level of build_folder_tree(flat) as compact JSON, written straight from `flat`
// into one buffer (the same text json::to_json gives for the nodes).
json::RawJson folder_tree_json(const std::vector<records::Folder>& flat);

}  // namespace lumora::folders
