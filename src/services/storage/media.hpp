// Storage breakdown, deletion of media files and the database backup.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "services/storage/paths.hpp"
#include "types/records/storage.hpp"

namespace lumora::storage {

// Bytes used by the database file, the videos of live lectures, the logs and the rest of the
// Data folder of the current root (whose layout this creates when missing).
AppResult<records::StorageBreakdown> storage_breakdown(const StorageHost& host, db::Pool& pool);

// Records the default root (<Documents>/LUMORA) for the media deletes: capture writes below it
// even after the storage root moved, and the delete commands get no application handle.
// Start-up calls it once; a move calls it too.
void remember_default_root(const std::filesystem::path& root);

// The folders below which media deletes may remove files: the root of the open database, the
// root named by the settings, the remembered default root and, with `paths`, their two roots.
AppResult<std::vector<std::filesystem::path>> deletable_roots(db::Pool& pool, const StoragePaths* paths);

// Whether `file` may be unlinked: a regular file or a symbolic link whose own location lies
// below one of `roots`. Otherwise the reason, for the stderr line.
std::optional<std::string> refuse_delete(const std::filesystem::path& file,
                                         const std::vector<std::filesystem::path>& roots);

// storage_delete_video: removes the video file of lecture `id` (when allowed) and clears
// `video_path`. A file that cannot be removed is reported on stderr, never to the caller.
AppResult<void> delete_video(db::Pool& pool, const std::string& id, const std::vector<std::filesystem::path>& roots);

// storage_delete_screenshot: deletes the row of screenshot `id`, then (when allowed) its file.
AppResult<void> delete_screenshot(db::Pool& pool, const std::string& id,
                                  const std::vector<std::filesystem::path>& roots);

// storage_backup_database: a compact, consistent copy of the live database (VACUUM INTO) at
// `destination`, written to a temporary file beside it (0600) and renamed into place, so a
// failed backup never leaves a torn file under that name. Refuses an empty destination and
// the live database's own files.
AppResult<void> backup_database(db::Pool& pool, const std::string& destination);

}  // namespace lumora::storage
