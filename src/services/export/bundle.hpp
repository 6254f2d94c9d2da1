// Folder bundles: one folder's name, description, colour, icon and lecture count carried from
// one library to another (folder_export, folder_import); the archive itself is
// bundle_archive.hpp. No lecture content travels with it.
//
// Every error of both commands but the database's is Internal with the error's own text.
// Both block on the pool: call them from the blocking pool.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "services/export/bundle_archive.hpp"
#include "services/storage/media_scope.hpp"

namespace lumora::exports {

// Creates or replaces `dest` with the archive of `manifest` (files.hpp's writer: absolute path,
// no NUL, not the database, Settings/ or Logs/, written whole through a temporary file; no
// folder is created). Internal error with
// the archive writer's or the OS text.
AppResult<void> write_folder_bundle_zip(std::string_view dest, std::string_view manifest,
                                        const storage::MediaScope& scope);

// folder_export: the folder row by id (a decoding or query failure: Database; no row: Internal
// "Folder not found"), its lecture count (every lecture whose folder_id is the id, trashed
// ones too), the manifest, then write_folder_bundle_zip. Two statements, no transaction.
AppResult<void> export_folder_bundle(db::Pool& pool, const storage::MediaScope& scope, const std::string& folder_id,
                                     std::string_view dest);

// folder_import: read_folder_bundle_zip; `version` must be the integer 1, else Internal
// "Unsupported schema version in backup file."; then one new top-level folder (a new UUID,
// name from folder.name when it is a string else "Imported Folder", description, color and
// icon when strings else NULL, flags and sort order 0, created_at = updated_at = now in epoch
// ms) inserted in one transaction: on any failure (Database) no row is left.
AppResult<void> import_folder_bundle(db::Pool& pool, const storage::MediaScope& scope, std::string_view src,
                                     const BundleLimits& limits = {});

}  // namespace lumora::exports
