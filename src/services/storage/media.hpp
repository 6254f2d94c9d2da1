// Storage breakdown, deletion of media files and the database backup.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "services/storage/media_scope.hpp"
#include "services/storage/paths.hpp"
#include "types/records/storage.hpp"

namespace lumora::storage {

// Bytes used by the database file, the videos of live lectures, the logs and the rest of the
// Data folder of the current root (whose layout this creates when missing).
AppResult<records::StorageBreakdown> storage_breakdown(const StorageHost& host, db::Pool& pool);

// storage_delete_video: removes the video file of lecture `id` when `scope` admits it and
// clears `video_path` either way. A file that stays is reported on stderr, never to the caller.
AppResult<void> delete_video(db::Pool& pool, const std::string& id, const MediaScope& scope);

// storage_delete_screenshot: deletes the row of screenshot `id`, then its file when `scope`
// admits it.
AppResult<void> delete_screenshot(db::Pool& pool, const std::string& id, const MediaScope& scope);

// storage_backup_database: a compact, consistent copy of the live database (VACUUM INTO) at
// `destination`, written to a temporary file beside it (0600, recorded as scratch in the
// configuration folder) and renamed into place, so a failed or killed backup never leaves a
// torn file under that name; what a killed one left is removed by the next call. Refuses an
// empty destination and the live database's own files.
AppResult<void> backup_database(const StorageHost& host, db::Pool& pool, const std::string& destination);

}  // namespace lumora::storage
