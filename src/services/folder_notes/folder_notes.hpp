// Folder notes: Markdown notes of one folder, each with a free-text kind. "study_guide" and
// "scratchpad" (exactly, case counts) are single per folder; any other kind is unlimited.
// A note starts with an empty body; its kind and folder never change. Times are RFC 3339 UTC
// text ("+00:00", fraction only as long as needed), so ordering by the text orders by time.
// A folder's notes go with its row (ON DELETE CASCADE); trash and restore leave them.
//
// Errors: SQL failures are Database errors (an unknown folder fails the insert on its FOREIGN
// KEY); the refusal below is Internal. Every call blocks on the pool.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "types/records/folders.hpp"

namespace lumora::folder_notes {

// In one BEGIN IMMEDIATE transaction: for the two single kinds, a note of that kind in the
// folder refuses with Internal "Folder already has a note of kind '<kind>'"; then the insert
// (new id, empty body, one time in both columns). Answers the inserted values.
AppResult<records::FolderNote> create_folder_note(db::Pool& pool, const std::string& folder_id,
                                                  const std::string& kind, const std::string& title);

// The folder's notes, newest first (created_at text, descending). One statement.
AppResult<std::vector<records::FolderNote>> list_folder_notes(db::Pool& pool, const std::string& folder_id);

// Sets the title, then the body, each when given, with one updated_at, in one transaction;
// then reads the note back after the commit (no row, an unknown id too: the no-rows Database
// error). Nothing given: no statement runs, and the stored note is answered.
AppResult<records::FolderNote> update_folder_note(db::Pool& pool, const std::string& id,
                                                  const std::optional<std::string>& title,
                                                  const std::optional<std::string>& body_md);

// Deletes the note if there is one. One statement.
AppResult<void> delete_folder_note(db::Pool& pool, const std::string& id);

}  // namespace lumora::folder_notes
