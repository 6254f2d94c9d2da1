/*
 * Describes how each source table feeds the search index and generates the trigger SQL that keeps
 * the index current. One table of mappings holds SQL expressions with $column placeholders; render
 * gives them a row prefix, so the same mapping serves triggers on new rows and the backfill's
 * plain selects. Small builders produce the insert and delete statements, and three public
 * functions assemble them into trigger sets: one that finds full-text rows by scanning, one that
 * uses the rowid lookup table, and one that replaces the lookup set's update triggers to spare
 * unchanged full-text rows.
 */
#include "services/search/index_mapping.hpp"

#include <cctype>

namespace lumora::search {
namespace {

constexpr std::string_view kNow = "datetime('now')";

// Entries are positional, so a value added or left out shifts all that follow. Expressions are SQL
// text: "NULL" and "0" are literals to be written, while an empty string means the field does not
// apply. Either the first field or the second is set: a fixed entity type, or the column that
// holds it. The order here is also the order of the backfill and of the generated triggers.
const EntityKind kKinds[] = {
    {"lecture", "", "lectures", "lectures", "NULL", "$title", "$course_label || ' ' || COALESCE($tags_flat, '')",
     "json_object('course', $course_label, 'teacher', $teacher, 'semester', $semester)",
     "coalesce($updated_at, datetime('now'))", "", "$last_opened_at", "coalesce($is_favorite, 0)",
     "coalesce($is_pinned, 0)", "0"},
    {"folder", "", "folders", "folders", "NULL", "$name", "$description", "NULL", kNow, "", "NULL", "0", "0", "0"},
    {"collection", "", "collections", "collections", "NULL", "$name", "NULL", "NULL",
     "coalesce($updated_at, datetime('now'))", "", "NULL", "0", "0", "0"},
    {"transcript", "", "transcripts", "transcripts", "$lecture_id", "NULL", "$content", "NULL",
     "coalesce($generated_at, datetime('now'))", "", "NULL", "0", "0", "0"},
    {"screenshot", "", "screenshots", "screenshots", "$lecture_id", "NULL", "$ocr_text", "NULL", kNow, "", "NULL", "0",
     "0", "0"},
    {"", "artifact_type", "lecture_artifacts", "artifacts", "$lecture_id", "NULL", "$content_json", "NULL", kNow, "",
     "NULL", "0", "0", "0"},
    {"note", "", "notes", "notes", "$lecture_id", "NULL", "$content", "NULL", "coalesce($updated_at, datetime('now'))",
     "", "NULL", "0", "0", "0"},
    {"flashcard", "", "flashcards", "flashcards", "$lecture_id", "$question", "$answer", "NULL",
     "coalesce($created_at, datetime('now'))", kNow, "NULL", "0", "0", "0"},
    {"quiz", "", "quizzes", "quizzes", "$lecture_id", "$question", "$options", "NULL", kNow, "", "NULL", "0", "0", "0"},
    {"timeline_event", "", "timeline_events", "timeline", "$lecture_id", "$label", "$event_type", "NULL", kNow, "",
     "NULL", "0", "0", "0"},
    {"bookmark", "", "bookmarks", "bookmarks", "$lecture_id", "$label", "$note", "NULL", kNow, "", "NULL", "0", "0",
     "0"},
    {"conversation", "", "conversations", "conversations", "NULL", "$title", "$scope_type", "NULL",
     "coalesce($updated_at, datetime('now'))", "", "NULL", "coalesce($is_favorite, 0)", "coalesce($is_pinned, 0)",
     "coalesce($is_archived, 0)"},
    {"message", "", "messages", "messages", "NULL", "$role", "$content", "NULL",
     "coalesce($created_at, datetime('now'))", "", "NULL", "0", "0", "0"},
};

// The cast is needed because isalnum is undefined for negative values, which a plain char can hold
// for non-ASCII bytes.
bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string meta_insert_sql(const EntityKind& k, std::string_view prefix, bool on_update);

// The inserts that index one row, from the row named by `prefix`: the full-text row, with
// `by_rowid` its lookup row, then the meta row.
std::string insert_sql(const EntityKind& k, std::string_view prefix, bool on_update, bool by_rowid) {
    const std::string type = entity_type_expr(k, prefix);
    const std::string id = std::string(prefix) + "id";
    std::string s;
    s += "    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)\n";
    s += "    VALUES (" + type + ", " + id + ", " + render(k.parent, prefix) + ", " + render(k.title, prefix) + ", " +
         render(k.body, prefix) + ", " + render(k.metadata, prefix) + ");\n";
    if (by_rowid) {
        // Has to follow the full-text insert directly, since last_insert_rowid() must still name
        // that row when the lookup row is written.
        s += "    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)\n";
        s += "    VALUES (last_insert_rowid(), " + type + ", " + id + ");\n";
    }
    return s + meta_insert_sql(k, prefix, on_update);
}

// The insert of the meta row; columns left at their defaults are not named.
std::string meta_insert_sql(const EntityKind& k, std::string_view prefix, bool on_update) {
    const std::string type = entity_type_expr(k, prefix);
    const std::string id = std::string(prefix) + "id";
    std::string cols = "entity_type, entity_id";
    std::string vals = type + ", " + id;
    // Compares SQL text, not values: "0" is left out as the default, but "coalesce($is_pinned, 0)"
    // is written even if it yields 0. A folder therefore names just entity_type, entity_id and
    // updated_at.
    auto add = [&](std::string_view col, std::string_view expr, std::string_view dflt) {
        if (expr == dflt) return;
        cols += ", ";
        cols += col;
        vals += ", " + render(expr, prefix);
    };
    add("parent_lecture_id", k.parent, "NULL");
    // Flashcards are the one kind with a separate update expression: an insert takes created_at,
    // an update takes the current time. The empty default matches no mapping, so updated_at is
    // always named.
    add("updated_at", on_update && !k.updated_at_on_update.empty() ? k.updated_at_on_update : k.updated_at, "");
    add("last_opened_at", k.last_opened_at, "NULL");
    add("is_favorite", k.is_favorite, "0");
    add("is_pinned", k.is_pinned, "0");
    add("is_archived", k.is_archived, "0");
    std::string s;
    s += "    INSERT INTO search_index_meta (" + cols + ")\n";
    s += "    VALUES (" + vals + ");\n";
    return s;
}

// Uses the old row, so an update that changes an entity's id or type still finds the entry stored
// under the former one.
std::string old_entity_match(const EntityKind& k) {
    return "entity_type = " + entity_type_expr(k, "old.") + " AND entity_id = old.id";
}

std::string meta_delete_sql(const EntityKind& k) {
    return "    DELETE FROM search_index_meta WHERE " + old_entity_match(k) + ";\n";
}

// Removes the old row's entry. Without `by_rowid` the full-text rows are found by their
// unindexed type and id columns (a scan of the whole index); with it, through the lookup, still
// checking type and id on each row found, so a lookup row left behind by a writer that cleared
// the index cannot remove another entity's row.
std::string delete_sql(const EntityKind& k, bool by_rowid) {
    const std::string match = old_entity_match(k);
    std::string s;
    if (by_rowid) {
        // The full-text rows go first because their subquery reads the lookup rows; with the
        // lookup deleted earlier, it would find nothing and leave them behind.
        s += "    DELETE FROM global_search_index\n";
        s += "    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE " + match + ")\n";
        s += "        AND " + match + ";\n";
        s += "    DELETE FROM global_search_rowids WHERE " + match + ";\n";
    } else {
        s += "    DELETE FROM global_search_index WHERE " + match + ";\n";
    }
    return s + meta_delete_sql(k);
}

// True when the update leaves the entity's entry as the update trigger would write it again:
// the same type and id, exactly one lookup row, and the full-text row it names holding the new
// values, each of the same type. The update trigger would delete that row and insert the same
// values again; the entry's contents would not change.
std::string unchanged_entry_sql(const EntityKind& k) {
    const std::string old_type = entity_type_expr(k, "old.");
    const std::string new_type = entity_type_expr(k, "new.");
    const std::string lookup = "global_search_rowids WHERE " + old_entity_match(k);
    std::string s;
    s += "old.id IS new.id";
    // For a kind with a fixed type both sides would be the same literal, so only the kind with a
    // type column needs the comparison.
    if (!k.type_column.empty()) s += " AND " + old_type + " IS " + new_type;
    s += "\n";
    // Exactly one lookup row is required before its rowid is used. None means the entity has no
    // entry to keep, and several mean duplicates, which the full rewrite clears away.
    s += "    AND (SELECT count(*) FROM " + lookup + ") = 1\n";
    s += "    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM " + lookup + ")";
    const std::pair<const char*, std::string> cols[] = {
        {"entity_type", new_type},          {"entity_id", "new.id"},         {"parent_lecture_id", render(k.parent, "new.")},
        {"title", render(k.title, "new.")}, {"body", render(k.body, "new.")}, {"metadata", render(k.metadata, "new.")},
    };
    for (const auto& [col, expr] : cols) {
        // IS treats two NULLs as equal, where = would give NULL and make both the condition and
        // its negation fail to hold. IS also finds 1 and 1.0 equal, so typeof is compared as well,
        // to notice a value that changed from integer to real.
        s += "\n        AND g." + std::string(col) + " IS (" + expr + ") AND typeof(g." + col + ") = typeof(" + expr + ")";
    }
    s += ")";
    return s;
}

std::string trigger_sql(bool by_rowid) {
    std::string s;
    for (const auto& k : kKinds) {
        const std::string name = "search_" + std::string(k.trigger_word);
        const std::string table(k.table);
        s += "\n-- " + table + "\n";
        // CREATE TRIGGER IF NOT EXISTS keeps a trigger that already has the name. The lookup
        // variant shares its names with the scanning one, so it must drop the old triggers for its
        // own bodies to take effect.
        if (by_rowid) {
            for (const char* ev : {"_ai", "_au", "_ad"}) s += "DROP TRIGGER IF EXISTS " + name + ev + ";\n";
            s += "\n";
        }
        s += "CREATE TRIGGER IF NOT EXISTS " + name + "_ai AFTER INSERT ON " + table + " BEGIN\n";
        s += insert_sql(k, "new.", false, by_rowid);
        s += "END;\n\n";
        s += "CREATE TRIGGER IF NOT EXISTS " + name + "_au AFTER UPDATE ON " + table + " BEGIN\n";
        // An update is a delete of the old entry followed by an insert of the new one. In the
        // reverse order, the delete would also match the entry just written whenever id and type
        // stay the same.
        s += delete_sql(k, by_rowid);
        s += insert_sql(k, "new.", true, by_rowid);
        s += "END;\n\n";
        s += "CREATE TRIGGER IF NOT EXISTS " + name + "_ad AFTER DELETE ON " + table + " BEGIN\n";
        s += delete_sql(k, by_rowid);
        s += "END;\n";
    }
    return s;
}

}  // namespace

std::span<const EntityKind> entity_kinds() { return kKinds; }

// Replaces each $ that stands before a letter, digit or underscore with the prefix.
// "COALESCE($tags_flat, '')" becomes "COALESCE(new.tags_flat, '')" with "new." and
// "COALESCE(tags_flat, '')" with an empty prefix. Any other $ is copied. SQL quoting is not
// considered, so a $ before a letter inside a string literal would be replaced too.
std::string render(std::string_view expr, std::string_view prefix) {
    std::string out;
    out.reserve(expr.size() + 16);
    for (std::size_t i = 0; i < expr.size(); ++i) {
        if (expr[i] == '$' && i + 1 < expr.size() && ident_char(expr[i + 1])) {
            out += prefix;
            continue;
        }
        out += expr[i];
    }
    return out;
}

// Yields an SQL expression, not a bare name: 'lecture' with its quotes for a fixed type,
// new.artifact_type for artifacts with the prefix "new.".
std::string entity_type_expr(const EntityKind& kind, std::string_view prefix) {
    if (!kind.type_column.empty()) return std::string(prefix) + std::string(kind.type_column);
    return "'" + std::string(kind.entity_type) + "'";
}

std::string universal_trigger_sql() { return trigger_sql(false); }

std::string rowid_trigger_sql() { return trigger_sql(true); }

// Replaces the update triggers only. The insert and delete triggers from rowid_trigger_sql must
// stay in place, as they maintain the lookup rows that the condition and the deletes here depend
// on.
std::string unchanged_entry_trigger_sql() {
    std::string s;
    for (const auto& k : kKinds) {
        const std::string name = "search_" + std::string(k.trigger_word);
        const std::string table(k.table);
        const std::string unchanged = unchanged_entry_sql(k);
        s += "\n-- " + table + "\n";
        s += "DROP TRIGGER IF EXISTS " + name + "_au;\n";
        s += "DROP TRIGGER IF EXISTS " + name + "_au_meta;\n\n";
        // This trigger tests the negation of the condition that the next one tests, so for any
        // given state of the index one of the two holds.
        s += "CREATE TRIGGER IF NOT EXISTS " + name + "_au AFTER UPDATE ON " + table + "\nWHEN NOT (" + unchanged +
             ")\nBEGIN\n";
        s += delete_sql(k, true);
        s += insert_sql(k, "new.", true, true);
        s += "END;\n\n";
        s += "CREATE TRIGGER IF NOT EXISTS " + name + "_au_meta AFTER UPDATE ON " + table + "\nWHEN " + unchanged +
             "\nBEGIN\n";
        // The meta row is rewritten even when the searchable text is unchanged, because the update
        // may have touched the time or a flag such as is_pinned. Deleting first keeps a single
        // meta row, also if this trigger runs after the full one, whose fresh entry can then meet
        // the condition.
        s += meta_delete_sql(k);
        s += meta_insert_sql(k, "new.", true);
        s += "END;\n";
    }
    return s;
}

}  // namespace lumora::search
