// Building one lecture out of others: merging a secondary lecture into a primary one, and
// duplicating a lecture.
#pragma once

#include <string>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"

namespace lumora::lecture_content {

// The fixed text in front of the secondary's transcript on the primary.
inline constexpr std::string_view kMergeHeader = "\n\n--- MERGED FROM SECOND LECTURE ---\n\n";

// Copies the secondary's transcript (as one piece), its newest finished artifacts that are
// newer than the primary's and its tags to the primary, then moves the secondary to the
// trash. Statement by statement, no transaction. Refuses a lecture merged into itself and a
// primary that does not exist (Internal errors) before anything is written. Answers the
// primary's id.
AppResult<std::string> merge_lectures(db::Pool& pool, const std::string& primary_id, const std::string& secondary_id);

// A new lecture with the source's descriptive fields, " (Copy)" after its title, copies of
// its transcript pieces and of its newest note. Answers the copy's id.
AppResult<std::string> duplicate_lecture(db::Pool& pool, const std::string& id);

}  // namespace lumora::lecture_content
