// A lecture's note and its saved snapshots. The lecture's note is its `notes` row with the
// greatest `updated_at` (the later row among equal times).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "types/records/lecture_content.hpp"

namespace lumora::lecture_content {

// The content of the lecture's note, or none.
AppResult<std::optional<std::string>> latest_note(db::Pool& pool, const std::string& lecture_id);

// The note when it holds more than white space (answered untrimmed), else the live
// scratchpad text as stored, else none.
AppResult<std::optional<std::string>> note_or_scratchpad(db::Pool& pool, const std::string& lecture_id);

// Saves the note (creating the placeholder lecture and the note row when needed) and stores a
// snapshot of it.
AppResult<void> save_note(db::Pool& pool, const std::string& lecture_id, const std::string& content);

// The newest 50 snapshots of the lecture's note, newest first.
AppResult<std::vector<records::NoteVersion>> list_note_versions(db::Pool& pool, const std::string& lecture_id);

// Puts snapshot `version_id` back into every note row of the lecture; "Version not found"
// (Internal) when no snapshot has the id.
AppResult<void> restore_note_version(db::Pool& pool, const std::string& version_id, const std::string& lecture_id);

}  // namespace lumora::lecture_content
