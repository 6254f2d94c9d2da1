// How each kind of entity is copied into the universal search index (global_search_index
// plus search_index_meta). This one table drives both the triggers of the "universal search"
// and "universal index rowids" migrations (their SQL is generated from it and committed; a
// test regenerates and compares) and the start-up backfill, so they cannot drift apart.
//
// The full-text table cannot index entity_type and entity_id, so global_search_rowids records
// which full-text row holds which entity (fts_rowid, entity_type, entity_id; indexed on type
// and id), and the update and delete triggers remove the old entry by rowid through it. Rule
// for every writer of global_search_index: add one global_search_rowids row for each full-text
// row inserted (its rowid, type and id), and empty global_search_rowids together with the
// index. A full-text row without its lookup row outlives its entity's next change.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace lumora::search {

// SQL expressions over one source row; "$name" stands for the row's column `name` ("new.name"
// in an insert trigger, "old.name" where the old row is meant, plain "name" in the backfill).
struct EntityKind {
    std::string_view entity_type;  // e.g. "lecture"; empty when the type is a column of the row
    std::string_view type_column;  // "artifact_type" for artifacts, else empty
    std::string_view table;
    std::string_view trigger_word;  // the triggers are search_<word>_ai, _au and _ad
    std::string_view parent;        // parent_lecture_id of both rows
    std::string_view title;
    std::string_view body;
    std::string_view metadata;
    std::string_view updated_at;            // meta updated_at (insert trigger and backfill)
    std::string_view updated_at_on_update;  // in the update trigger; empty = same as updated_at
    std::string_view last_opened_at;
    std::string_view is_favorite;
    std::string_view is_pinned;
    std::string_view is_archived;
};

// In index order: lecture, folder, collection, transcript, screenshot, artifacts, note,
// flashcard, quiz, timeline_event, bookmark, conversation, message.
std::span<const EntityKind> entity_kinds();

// `expr` with every "$name" replaced by `prefix` + "name".
std::string render(std::string_view expr, std::string_view prefix);

// The entity type as an SQL expression over the row: a quoted literal, or the type column.
std::string entity_type_expr(const EntityKind& kind, std::string_view prefix);

// The 39 CREATE TRIGGER statements (three per kind) as they stand at the end of the
// "universal search" migration: the old entry is found by a scan of the whole index.
std::string universal_trigger_sql();

// The same 39 triggers as the "universal index rowids" migration replaces them (each kind's
// three DROP TRIGGER statements, then its CREATE TRIGGER statements): they keep
// global_search_rowids and delete by rowid. The entries they leave are those of the triggers
// above.
std::string rowid_trigger_sql();

// The 13 update triggers as the "universal entry unchanged" migration replaces them, each split
// in two: an update that leaves the entity's full-text entry as the trigger above would write it
// again (same values, one lookup row) deletes and inserts only the meta row; any other update
// runs the trigger above. The entries they leave are those of the triggers above, except that
// an unchanged full-text row keeps its rowid.
std::string unchanged_entry_trigger_sql();

}  // namespace lumora::search
