/*
 * Creates, lists, changes and deletes the rows of `workspace_notes` and turns them into records.
 * Listing and updating read through one shared column list and one row reader, so a note looks the
 * same from both. Creating instead answers a record built from the values it has just bound, which
 * therefore have to agree with what the reader would make of the stored row. Updates are handed to
 * a shared helper as a list of single-column statements.
 */
#include "services/workspace_notes/workspace_notes.hpp"

#include <chrono>
#include <vector>

#include "core/ids.hpp"
#include "core/time.hpp"
#include "database/column_update.hpp"
#include "json/codec.hpp"
#include "types/records/folder_texts.hpp"

namespace lumora::workspace_notes {
namespace {

using records::WorkspaceNote;

// note_from_row reads these columns by index, so a column added or moved here must be changed
// there too.
constexpr std::string_view kSelect =
    "SELECT id, title, content_html, is_pinned, tags_json, created_at, updated_at FROM workspace_notes";

AppResult<WorkspaceNote> note_from_row(const db::Statement& row) {
    WorkspaceNote n;
    LUMORA_TRY(n.id, row.get<std::string>(0));
    LUMORA_TRY(n.title, row.get<std::string>(1));
    LUMORA_TRY(n.content, row.get<std::string>(2));
    LUMORA_TRY(n.isPinned, row.get<bool>(3));
    // Tags and times that do not read fall back to [] and 0, so one odd value does not cost the
    // user the note. A failure in the four columns above fails the row.
    n.tags = records::read_note_tags(row.text_view(4));
    n.createdAt = records::read_note_time_ms(row.text_view(5));
    n.updatedAt = records::read_note_time_ms(row.text_view(6));
    return n;
}

}  // namespace

AppResult<WorkspaceNote> create_workspace_note(db::Pool& pool, const std::string& title, const std::string& content) {
    // One clock reading feeds both the stored text and the answered milliseconds; two readings
    // could differ, and the note would then change its time when listed.
    const auto now = std::chrono::system_clock::now();
    const std::string stamp = timeutil::rfc3339_utc(now);
    const std::int64_t ms =
        std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // `false` and `{}` must match the literal 0 and "[]" in the INSERT below.
    WorkspaceNote n{ids::new_uuid_v4(), title, content, false, {}, ms, ms};
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_CHECK(conn->prepare("INSERT INTO workspace_notes (id, title, content_html, is_pinned, tags_json, created_at, "
                               "updated_at) VALUES (?, ?, ?, 0, ?, ?, ?)")
                     .bind(1, n.id)
                     .bind(2, n.title)
                     .bind(3, n.content)
                     .bind(4, "[]")
                     .bind(5, stamp)
                     .bind(6, stamp)
                     .execute());
    return n;
}

AppResult<std::vector<WorkspaceNote>> list_workspace_notes(db::Pool& pool) {
    LUMORA_TRY(auto conn, pool.acquire());
    // updated_at is compared as text, which agrees with the order in time as long as the stamps
    // share one RFC 3339 UTC layout.
    static const std::string sql = std::string(kSelect) + " ORDER BY is_pinned DESC, updated_at DESC";
    auto st = conn->prepare(sql);
    std::vector<WorkspaceNote> notes;
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        LUMORA_TRY(auto n, note_from_row(row));
        notes.push_back(std::move(n));
        return {};
    }));
    return notes;
}

AppResult<WorkspaceNote> update_workspace_note(db::Pool& pool, const std::string& id,
                                               const WorkspaceNoteChanges& changes) {
    // Each statement takes its placeholders in the same order (new value, time, id), so one helper
    // can run them all. The tests ask whether a field was given, not what it holds: an empty
    // title, a false pin or an empty tag list is written like any other value.
    std::vector<db::ColumnChange> sets;
    if (changes.title) sets.push_back({"UPDATE workspace_notes SET title = ?, updated_at = ? WHERE id = ?", *changes.title});
    if (changes.content)
        sets.push_back({"UPDATE workspace_notes SET content_html = ?, updated_at = ? WHERE id = ?", *changes.content});
    if (changes.is_pinned)
        sets.push_back({"UPDATE workspace_notes SET is_pinned = ?, updated_at = ? WHERE id = ?", *changes.is_pinned});
    if (changes.tags)
        sets.push_back(
            {"UPDATE workspace_notes SET tags_json = ?, updated_at = ? WHERE id = ?", json::to_json(*changes.tags)});
    static const std::string sql = std::string(kSelect) + " WHERE id = ?";
    return db::update_columns_then_read(pool, id, timeutil::rfc3339_utc_now(), sets, sql, note_from_row);
}

AppResult<void> delete_workspace_note(db::Pool& pool, const std::string& id) {
    LUMORA_TRY(auto conn, pool.acquire());
    // An unknown id matches no row and still counts as success.
    LUMORA_CHECK(conn->prepare("DELETE FROM workspace_notes WHERE id = ?").bind(1, id).execute());
    return {};
}

}  // namespace lumora::workspace_notes
