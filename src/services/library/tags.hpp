// Tags of the library and their links to lectures.
#pragma once

#include <string>
#include <vector>

#include "core/error.hpp"
#include "database/pool.hpp"
#include "types/records/library.hpp"

namespace lumora::library {

// Links the tag named exactly `tag_name` to the lecture, creating the tag first when no tag
// has that name. Look-up, maybe a new tag, and the link share one transaction (BEGIN
// IMMEDIATE), so a new tag is kept only together with its first link (a missing lecture fails
// on the link and takes the tag back). A link that exists already is kept. Errors: Database.
AppResult<void> add_tag(db::Pool& pool, const std::string& lecture_id, const std::string& tag_name);

// Removes the link only; the tag itself stays in the library. An unknown name does nothing.
// Errors: Database.
AppResult<void> remove_tag(db::Pool& pool, const std::string& lecture_id, const std::string& tag_name);

// Every tag, in the name column's byte order (upper case before lower case), never re-sorted
// by locale. Errors: Database.
AppResult<std::vector<records::Tag>> list_tags(db::Pool& pool);

}  // namespace lumora::library
