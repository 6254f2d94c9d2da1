// Collections: named groups of lectures made by hand, across the folder tree. A lecture is in
// a collection at most once (primary key); memberships go with their collection or their
// lecture row (ON DELETE CASCADE); trash, soft deletion and archiving leave them. `is_smart`
// and `smart_rule_json` are stored and listed, never interpreted.
//
// Id lists become one statement with one placeholder per id (three per id for the add), so a
// list beyond the connection's limit of 32,766 bound parameters (10,922 ids for an add, 32,765
// for a removal from one collection, 32,766 from all) fails as a Database error and changes
// nothing. An empty list answers at once, without touching the database.
//
// Times are RFC 3339 UTC text, taken once per call. Errors: SQL failures are Database errors.
// Every call blocks on the pool.
#pragma once

#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "types/args/folders.hpp"
#include "types/records/folders.hpp"

namespace lumora::collections {

// Inserts the collection as given (nothing validated; `is_smart` absent is false, sort order
// 0, created and updated at one time), one statement; answers the values written.
AppResult<records::Collection> create_collection(db::Pool& pool, const args::CreateCollectionInput& input);

// Every collection with its number of member rows (lectures in the trash counted), by sort
// order, then newest first. One statement.
AppResult<std::vector<records::CollectionWithCount>> list_collections(db::Pool& pool);

// Deletes the collection and its memberships in one transaction; the lectures stay.
AppResult<void> delete_collection(db::Pool& pool, const std::string& id);

// One INSERT OR IGNORE of every id, in one transaction: members already there keep their row
// and first `added_at`, repeated ids give one row. A collection or lecture id that names no
// row fails the whole statement on its FOREIGN KEY, adding none of the list.
AppResult<void> add_lectures(db::Pool& pool, const std::string& collection_id, const std::vector<std::string>& lecture_ids);

// Removes the listed lectures from one collection / from every collection, one DELETE in one
// transaction; ids that are not members are passed over.
AppResult<void> remove_lectures(db::Pool& pool, const std::string& collection_id,
                                const std::vector<std::string>& lecture_ids);
AppResult<void> remove_lectures_from_all(db::Pool& pool, const std::vector<std::string>& lecture_ids);

}  // namespace lumora::collections
