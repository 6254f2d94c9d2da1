// The folder operations behind the folder commands: creation and edits, moves and order, the
// lock, trash and deletion, duplication. One file per topic. Rows become records through
// folder_row.hpp; passwords are stored and checked by password.hpp.
//
// Rules shared by all of them:
// - Folders nest one level: a folder is a root (parent_id NULL) or the child of a root. Only
//   creating and moving check it; the tree follows whatever the rows hold.
// - Each call reads the clock once: `updated_at` and `created_at` in epoch milliseconds,
//   `trashed_at` as RFC 3339 UTC text; every row it writes gets that one value.
// - Writes of more than one statement share one BEGIN IMMEDIATE transaction (a failure rolls
//   all of it back); the record a call answers is read after the commit. Single statements
//   run on their own. Unknown ids change nothing and are no error, except where stated.
// - Refusals are Internal errors with the texts below; SQL failures are Database errors.
// - The lock is a mark for the page: only the lock functions read or write it.
// - Every call blocks on the pool: call them from the blocking pool.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "types/args/folders.hpp"
#include "types/records/folders.hpp"

namespace lumora::folders {

// --- edits.cpp --------------------------------------------------------------------------------

// A new folder at the root or under `parentId`, last among its siblings (the largest sort_order
// under that parent, trashed folders counted, plus one; 0 for the first), unflagged, unlocked.
// The parent is checked inside the transaction: none → "Parent folder does not exist."; a
// parent that has a parent → "Maximum nesting depth is 1. Cannot nest subfolders.". A parent in
// the trash is accepted. Answers the record built from the written values.
AppResult<records::Folder> create_folder(db::Pool& pool, const args::CreateFolderInput& input);

// Sets each given field (name, color, icon, coverImagePath, description, subject, semester, in
// that order, one statement each) in one transaction, then answers the row read back after the
// commit. An empty input writes nothing and still reads back. An unknown id changes nothing
// and fails at the read-back with the no-rows Database error.
AppResult<records::Folder> update_folder(db::Pool& pool, const std::string& id, const args::UpdateFolderInput& input);

// The name exactly as given (empty included). One statement.
AppResult<void> rename_folder(db::Pool& pool, const std::string& id, const std::string& name);

enum class FolderFlag { Archived, Pinned, Favorite };
// Writes 1 or 0 (and updated_at), also when the flag already had that value. One statement.
AppResult<void> set_folder_flag(db::Pool& pool, FolderFlag flag, const std::string& id, bool value);

// --- order.cpp --------------------------------------------------------------------------------

// Gives the folder a new parent (none: the root) and puts it last there. Checks, in order, the
// first failing one answering (Internal errors):
// - new parent == id, before any database work: "Cannot move a folder into itself";
// - the new parent does not exist: "Parent folder does not exist.";
// - the new parent has a parent itself:
//   "Maximum nesting depth is 1. Cannot move subfolder into another subfolder.";
// - the folder has a child (trashed ones count): "Cannot nest a folder that already contains subfolders.".
// A move to the root checks nothing. The new sort_order is the largest under the new parent
// (trashed folders and the folder itself counted) plus one, or 0. One transaction.
AppResult<void> move_folder(db::Pool& pool, const std::string& id, const std::optional<std::string>& new_parent);

// Writes each listed id's list position (from 0) as its sort_order, only where the folder has
// `parent` as its parent (none: the root level); other ids are skipped and keep their gap, a
// repeated id ends with its last position, unlisted siblings keep theirs. One transaction.
AppResult<void> reorder_folders(db::Pool& pool, const std::optional<std::string>& parent,
                                const std::vector<std::string>& ordered_ids);

// --- lock.cpp ---------------------------------------------------------------------------------
// No transaction: the hash is made or checked while no connection is held (it takes ~0.1 s).

// Locks the folder with a new Argon2id hash of `password`, replacing any lock without asking
// for the old password. Unknown id: nothing changes.
AppResult<void> lock_folder(db::Pool& pool, const std::string& id, std::string_view password);

// The stored lock value that `password` opens, none when it opens nothing (no such folder, no
// lock, a wrong password, a stored value of neither form). A legacy digest that opens is
// replaced by an Argon2id string with a compare-and-set on the old value that touches neither
// is_locked nor updated_at; the answer is the value stored afterwards (the old one when the
// replacement lost a race or failed, which is written to standard error without the password).
AppResult<std::optional<std::string>> matching_lock(db::Pool& pool, const std::string& id, std::string_view password);

// Whether `password` opens the folder's lock (matching_lock has a value). Writes nothing else.
AppResult<bool> verify_folder_password(db::Pool& pool, const std::string& id, std::string_view password);

// Clears the lock (is_locked 0, no hash, updated_at now) only while the stored value is still
// `verified`; false when it changed in between (or the folder is gone).
AppResult<bool> clear_folder_lock(db::Pool& pool, const std::string& id, const std::string& verified);

// matching_lock, then clear_folder_lock with the value that opened. No match, or a lock
// replaced in between: Internal "Invalid password".
AppResult<void> remove_folder_lock(db::Pool& pool, const std::string& id, std::string_view password);

// --- trash.cpp --------------------------------------------------------------------------------
// One transaction each; the folder's `updated_at` is never touched.

// Unfiles the lectures of the folder and of its direct children (soft-deleted lectures too;
// nothing refiles them later), then stamps the children and the folder with one trash time.
AppResult<void> trash_folder(db::Pool& pool, const std::string& id);

// Clears the trash time of the folder, then of its direct children. Lectures stay unfiled.
AppResult<void> restore_folder(db::Pool& pool, const std::string& id);

// Deletes the direct children, then the folder, trashed or not; their notes, cached statistics
// and tag links go with them (cascades). A lecture still filed in one of them makes it fail
// with the database's FOREIGN KEY error, deleting nothing.
AppResult<void> delete_folder_permanently(db::Pool& pool, const std::string& id);

// --- duplicate.cpp ----------------------------------------------------------------------------

// Copies the folder beside its source: a new id, the name plus " (Copy)", the same parent,
// appearance, descriptive fields, flags and lock (is_locked and password_hash together, so the
// source's password opens the copy), placed last among the siblings (trashed ones and the
// source counted), created and updated now, not in the trash. With `deep` the source's notes
// are copied too (new ids, everything else kept). Child folders, lectures, statistics and tags
// are never copied. An unknown id fails with the no-rows Database error, writing nothing.
// Answers the copy as read back after the commit.
AppResult<records::Folder> duplicate_folder(db::Pool& pool, const std::string& id, bool deep);

}  // namespace lumora::folders
