// Workspace notes: free-standing HTML notes with a pinned flag and a list of tags. A tag
// "folder:<id>" files the note under that folder for the folder page (services/folders/
// statistics.hpp), which finds it by matching the stored `tags_json` text; so `tags_json` is
// always the compact JSON writer's text of the list, each tag as its JSON string.
//
// Stored times are RFC 3339 UTC text; the records carry them as epoch milliseconds
// (records::read_note_time_ms; 0 for a text that does not read), and the tags as read by
// records::read_note_tags ([] for a text that is not an array of strings).
//
// Errors: SQL failures are Database errors. Every call blocks on the pool.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "types/records/folders.hpp"

namespace lumora::workspace_notes {

// Inserts an unpinned note without tags, one statement, created and updated at one instant:
// stored as its RFC 3339 text, answered as its milliseconds (rounded down, as the list reads
// the text back).
AppResult<records::WorkspaceNote> create_workspace_note(db::Pool& pool, const std::string& title,
                                                        const std::string& content);

// Every note, pinned ones first, each group most recently updated first. One statement.
AppResult<std::vector<records::WorkspaceNote>> list_workspace_notes(db::Pool& pool);

struct WorkspaceNoteChanges {
    std::optional<std::string> title;
    std::optional<std::string> content;
    std::optional<bool> is_pinned;
    std::optional<std::vector<std::string>> tags;  // replaces the list as a whole
};

// One statement per given field, in the order title, content, isPinned, tags, each also
// setting updated_at to one time, in one BEGIN IMMEDIATE transaction; then the note read back
// after the commit (none, an unknown id too: the no-rows Database error). Nothing given: no
// statement runs and the stored note is answered.
AppResult<records::WorkspaceNote> update_workspace_note(db::Pool& pool, const std::string& id,
                                                        const WorkspaceNoteChanges& changes);

// Deletes the note if there is one. One statement.
AppResult<void> delete_workspace_note(db::Pool& pool, const std::string& id);

}  // namespace lumora::workspace_notes
