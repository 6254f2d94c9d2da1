// Edits of lectures: the fields of one lecture, and moves between folders.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "database/pool.hpp"
#include "types/args/library.hpp"
#include "types/records/library.hpp"

namespace lumora::library {

// One UPDATE of the given fields, `updated_at` always first and always refreshed. An id that
// matches no row changes nothing and still succeeds. The video path is stored as given:
// whatever later deletes or rewrites that file checks it against the storage root.
// Errors: Database.
AppResult<void> update_lecture(db::Pool& pool, const args::UpdateLectureInput& input);

// Moves the lectures in one statement inside one transaction (BEGIN IMMEDIATE): all or none.
// The answer lists every id as given (repeats and unknown ids too); no ids answer at once,
// without a transaction. An absent target takes the lectures out of their folders; the empty
// text is bound as it is and fails on the folder reference. Errors: Database.
AppResult<records::BatchMoveResult> move_lectures(db::Pool& pool, std::vector<std::string> lecture_ids,
                                                  const std::optional<std::string>& target_folder_id);

}  // namespace lumora::library
