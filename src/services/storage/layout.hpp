// The storage root and its folder layout.
//
//   root/               the storage root (default: <Documents>/LUMORA)
//     Data/             lumora.sqlite, temp/, videos/, keyframes/, screenshots/
//     Exports/  Logs/  Settings/  Temp/
//
// Start-up calls ensure_storage_layout(root) once for the root it resolved (ignoring the
// error) and opens database_path(root). Commands find the root through the settings row
// `storage_root_path` (resolve_storage_layout); storage_location.txt in the configuration
// folder names the root for the next start (written by a move, see relocation.hpp).
// New folders are created 0700; existing ones are left as they are.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "services/storage/paths.hpp"
#include "types/records/storage.hpp"

namespace lumora::storage {

inline constexpr const char* kPointerFileName = "storage_location.txt";
inline constexpr const char* kRootSettingKey = "storage_root_path";

// Creates the layout under `root` (idempotent) and returns it. The root, Data, Logs, Settings
// and Temp must be created (the first failure is returned as Io); Data/temp, Data/videos,
// Data/keyframes, Data/screenshots and Exports are attempted and their failures ignored.
AppResult<records::StorageLayout> ensure_storage_layout(const std::filesystem::path& root);

// The layout's paths under `root`, without touching the disk.
records::StorageLayout layout_of(const std::filesystem::path& root);
// root/Data/lumora.sqlite
std::filesystem::path database_path(const std::filesystem::path& root);
// The pointer file in the configuration folder: <config_dir>/storage_location.txt.
std::filesystem::path pointer_file(const StoragePaths& paths);

// The default root: <Documents>/LUMORA as start-up resolved it, or ./LUMORA when no
// Documents folder could be resolved.
std::filesystem::path default_root(const StoragePaths& paths);

// The value of the settings row `storage_root_path` (none when the row is absent).
AppResult<std::optional<std::string>> stored_root(db::Connection& conn);

// The root commands work with: the settings row when present (as stored, even empty),
// else the default root. Database error when the query fails.
AppResult<std::filesystem::path> current_root(const StorageHost& host, db::Pool& pool);

// current_root, then ensure_storage_layout of it.
AppResult<records::StorageLayout> resolve_storage_layout(const StorageHost& host, db::Pool& pool);

}  // namespace lumora::storage
