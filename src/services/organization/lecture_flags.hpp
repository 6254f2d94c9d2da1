// Bulk lecture flags: pinned, favourite or archived set to one value for a list of lectures.
#pragma once

#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"

namespace lumora::organization {

enum class LectureFlag { Pinned, Favorite, Archived };

// Sets the flag's column (is_pinned, is_favorite, is_archived: a fixed table, never outside
// text) to 1 or 0 for every listed lecture, whatever its value or state (in the trash,
// deleted, archived), with one statement "UPDATE lectures SET <column> = ? WHERE id IN (?, …)"
// (the value bound first, then the ids) in one BEGIN IMMEDIATE transaction: all or none.
// `updated_at` and every other column stay. Unknown ids are passed over. An empty list returns
// at once. More than 32,765 ids exceed the bound-parameter limit: Database error, nothing set.
// Every updated row fires the search-index triggers, so a long list takes seconds: call it
// from the blocking pool.
AppResult<void> set_lectures_flag(db::Pool& pool, LectureFlag flag, const std::vector<std::string>& lecture_ids,
                                  bool value);

}  // namespace lumora::organization
