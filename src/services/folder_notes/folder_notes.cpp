/*
 * Stores and reads the notes of a folder through plain SQL on pooled connections. Creation checks
 * and inserts inside one transaction and answers from memory, while an update hands its statements
 * to a shared helper that reads the row back. Reads by list and update share one column list and
 * one row reader, so both give the same record shape.
 */
#include "services/folder_notes/folder_notes.hpp"

#include <vector>

#include "core/ids.hpp"
#include "core/time.hpp"
#include "database/column_update.hpp"

namespace lumora::folder_notes {
namespace {

using records::FolderNote;

// note_from_row reads these columns by position, so a change to their order or number has to be
// made in both places.
constexpr std::string_view kSelect =
    "SELECT id, folder_id, title, body_md, kind, created_at, updated_at FROM folder_notes";

// Stops at the first column that fails to read and returns that error. The title is the one column
// read as optional, so a NULL title is a normal value here.
AppResult<FolderNote> note_from_row(const db::Statement& row) {
    FolderNote n;
    LUMORA_TRY(n.id, row.get<std::string>(0));
    LUMORA_TRY(n.folderId, row.get<std::string>(1));
    LUMORA_TRY(n.title, row.get<std::optional<std::string>>(2));
    LUMORA_TRY(n.bodyMd, row.get<std::string>(3));
    LUMORA_TRY(n.kind, row.get<std::string>(4));
    LUMORA_TRY(n.createdAt, row.get<std::string>(5));
    LUMORA_TRY(n.updatedAt, row.get<std::string>(6));
    return n;
}

bool single_per_folder(const std::string& kind) { return kind == "study_guide" || kind == "scratchpad"; }

}  // namespace

AppResult<FolderNote> create_folder_note(db::Pool& pool, const std::string& folder_id, const std::string& kind,
                                         const std::string& title) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    // The lookup runs inside the transaction that also inserts, so two simultaneous calls cannot
    // both find the folder free and both add a scratchpad.
    if (single_per_folder(kind)) {
        auto st = conn->prepare("SELECT id FROM folder_notes WHERE folder_id = ? AND kind = ?");
        st.bind(1, folder_id).bind(2, kind);
        LUMORA_TRY(bool exists, st.step());
        if (exists) return Err{AppError::internal("Folder already has a note of kind '" + kind + "'")};
    }
    // The fields are filled by position, with "" as the body. updatedAt is then copied from
    // createdAt instead of reading the clock again, which keeps the two texts identical for a new
    // note.
    FolderNote n{ids::new_uuid_v4(), folder_id, title, "", kind, timeutil::rfc3339_utc_now(), ""};
    n.updatedAt = n.createdAt;
    LUMORA_CHECK(conn->prepare("INSERT INTO folder_notes (id, folder_id, title, body_md, kind, created_at, updated_at) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?)")
                     .bind(1, n.id)
                     .bind(2, n.folderId)
                     .bind(3, n.title)
                     .bind(4, n.bodyMd)
                     .bind(5, n.kind)
                     .bind(6, n.createdAt)
                     .bind(7, n.updatedAt)
                     .execute());
    LUMORA_CHECK(tx.commit());
    return n;
}

AppResult<std::vector<FolderNote>> list_folder_notes(db::Pool& pool, const std::string& folder_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    static const std::string sql = std::string(kSelect) + " WHERE folder_id = ? ORDER BY created_at DESC";
    auto st = conn->prepare(sql);
    st.bind(1, folder_id);
    std::vector<FolderNote> notes;
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        LUMORA_TRY(auto n, note_from_row(row));
        notes.push_back(std::move(n));
        return {};
    }));
    return notes;
}

AppResult<FolderNote> update_folder_note(db::Pool& pool, const std::string& id, const std::optional<std::string>& title,
                                         const std::optional<std::string>& body_md) {
    // An absent value adds no statement, while a present but empty string is written as it is.
    // Both statements take the new value, the time and the id in that order.
    std::vector<db::ColumnChange> changes;
    if (title) changes.push_back({"UPDATE folder_notes SET title = ?, updated_at = ? WHERE id = ?", *title});
    if (body_md) changes.push_back({"UPDATE folder_notes SET body_md = ?, updated_at = ? WHERE id = ?", *body_md});
    static const std::string sql = std::string(kSelect) + " WHERE id = ?";
    return db::update_columns_then_read(pool, id, timeutil::rfc3339_utc_now(), changes, sql, note_from_row);
}

// An id that matches no row deletes nothing and still succeeds.
AppResult<void> delete_folder_note(db::Pool& pool, const std::string& id) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_CHECK(conn->prepare("DELETE FROM folder_notes WHERE id = ?").bind(1, id).execute());
    return {};
}

}  // namespace lumora::folder_notes
