// The trash: lectures moved in and out of it, deleted for good, and the trash emptied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "database/pool.hpp"

namespace lumora::library {

// Sets `deleted_at` of every listed lecture to the same time (ms since the epoch), also of
// one already in the trash; one transaction (BEGIN IMMEDIATE). Unknown ids change nothing.
// Errors: Database.
AppResult<void> trash_lectures(db::Pool& pool, const std::vector<std::string>& ids);

// Clears `deleted_at` of every listed lecture; one transaction. Errors: Database.
AppResult<void> restore_lectures(db::Pool& pool, const std::vector<std::string>& ids);

// Deletes the rows, live or trashed, in one transaction; the schema's cascades take the
// dependent rows and the search entries with them. Tag names and files on disk stay.
// Answers how many ids were given. Errors: Database.
AppResult<std::uint64_t> delete_lectures(db::Pool& pool, const std::vector<std::string>& ids);

// Counts the trash, then empties it: two statements, deliberately without a transaction, so
// the count may differ from what the delete removes when the trash changes in between.
// Errors: Database.
AppResult<std::int64_t> empty_trash(db::Pool& pool);

}  // namespace lumora::library
