// duplicate_folder.
#include "core/ids.hpp"
#include "core/time.hpp"
#include "services/folders/folder_row.hpp"
#include "services/folders/folders.hpp"
#include "services/folders/placement.hpp"

namespace lumora::folders {
namespace {

// The index of the column `name` in a `SELECT *` row.
AppResult<int> column_named(const db::Statement& st, std::string_view name) {
    // The comparison is exact, case included, and the first match wins. A missing column becomes a
    // Database error instead of an index that a later read would misuse.
    for (int c = 0; c < st.column_count(); ++c) {
        if (st.column_name(c) == name) return c;
    }
    return Err{AppError::database("no column found for name: " + std::string(name))};
}

// Looking columns up by name frees the `SELECT *` readers below from the physical column order of
// the table, which may differ from the order they list.
template <class T>
AppResult<T> get_named(const db::Statement& st, std::string_view name) {
    LUMORA_TRY(int c, column_named(st, name));
    return st.get<T>(c);
}

using Text = std::optional<std::string>;
using Integer = std::optional<std::int64_t>;

// The columns of the source that the copy takes over.
struct Source {
    // Values the copy must not share are absent: its id, sort order and both times are set anew in
    // duplicate_folder, and trashed_at is left to the column's default.
    std::string name;
    Text parent_id, color, icon, cover_image_path, description, subject, semester;
    // Optional, unlike the three flags after it, so that a NULL lock mark is copied as NULL and
    // not turned into 0.
    Integer is_locked;
    std::int64_t is_favorite = 0, is_pinned = 0, is_archived = 0;
    Text password_hash;
};

// Runs on the caller's connection and so inside its transaction. A missing folder gives the
// no-rows error, which ends duplicate_folder before it has inserted anything.
AppResult<Source> read_source(db::Connection& conn, const std::string& id) {
    auto st = conn.prepare("SELECT * FROM folders WHERE id = ?");
    st.bind(1, id);
    LUMORA_TRY(bool found, st.step());
    if (!found) return Err{AppError::db_no_rows()};
    Source s;
    LUMORA_TRY(s.name, get_named<std::string>(st, "name"));
    LUMORA_TRY(s.parent_id, get_named<Text>(st, "parent_id"));
    LUMORA_TRY(s.color, get_named<Text>(st, "color"));
    LUMORA_TRY(s.icon, get_named<Text>(st, "icon"));
    LUMORA_TRY(s.cover_image_path, get_named<Text>(st, "cover_image_path"));
    LUMORA_TRY(s.description, get_named<Text>(st, "description"));
    LUMORA_TRY(s.subject, get_named<Text>(st, "subject"));
    LUMORA_TRY(s.semester, get_named<Text>(st, "semester"));
    LUMORA_TRY(s.is_locked, get_named<Integer>(st, "is_locked"));
    LUMORA_TRY(s.is_favorite, get_named<std::int64_t>(st, "is_favorite"));
    LUMORA_TRY(s.is_pinned, get_named<std::int64_t>(st, "is_pinned"));
    LUMORA_TRY(s.is_archived, get_named<std::int64_t>(st, "is_archived"));
    LUMORA_TRY(s.password_hash, get_named<Text>(st, "password_hash"));
    return s;
}

struct Note {
    Text title;
    std::string body_md, kind, created_at, updated_at;
};

// Collects all notes before returning, so the SELECT is finished when the caller starts inserting
// into the same table. Ids are not read, since each copied note gets a new one.
AppResult<std::vector<Note>> read_notes(db::Connection& conn, const std::string& folder_id) {
    auto st = conn.prepare("SELECT * FROM folder_notes WHERE folder_id = ?");
    st.bind(1, folder_id);
    std::vector<Note> notes;
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        Note n;
        LUMORA_TRY(n.title, get_named<Text>(row, "title"));
        LUMORA_TRY(n.body_md, get_named<std::string>(row, "body_md"));
        LUMORA_TRY(n.kind, get_named<std::string>(row, "kind"));
        LUMORA_TRY(n.created_at, get_named<std::string>(row, "created_at"));
        LUMORA_TRY(n.updated_at, get_named<std::string>(row, "updated_at"));
        notes.push_back(std::move(n));
        return {};
    }));
    return notes;
}

}  // namespace

// Copies the folder row and, when `deep` is set, its notes; subfolders and other content are not
// copied in either case. The copy sits under the same parent as the source. "Biology" becomes
// "Biology (Copy)", and duplicating that one gives "Biology (Copy) (Copy)".
AppResult<records::Folder> duplicate_folder(db::Pool& pool, const std::string& id, bool deep) {
    LUMORA_TRY(auto conn, pool.acquire());
    const std::string copy_id = ids::new_uuid_v4();
    {
        LUMORA_TRY(auto tx, conn->begin());
        LUMORA_TRY(auto src, read_source(*conn, id));
        const std::int64_t now = timeutil::now_epoch_ms();
        // The position is asked for before the insert, so the new row is not yet among the
        // siblings, and within the same transaction, so no other writer can take the place in
        // between.
        LUMORA_TRY(auto position, next_sort_order(*conn, src.parent_id));
        LUMORA_CHECK(
            conn->prepare("INSERT INTO folders (id, name, parent_id, color, icon, cover_image_path, description, "
                          "subject, semester, sort_order, is_locked, is_favorite, is_pinned, is_archived, created_at, "
                          "updated_at, password_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .bind(1, copy_id)
                .bind(2, src.name + " (Copy)")
                .bind(3, src.parent_id)
                .bind(4, src.color)
                .bind(5, src.icon)
                .bind(6, src.cover_image_path)
                .bind(7, src.description)
                .bind(8, src.subject)
                .bind(9, src.semester)
                .bind(10, position)
                .bind(11, src.is_locked)
                .bind(12, src.is_favorite)
                .bind(13, src.is_pinned)
                .bind(14, src.is_archived)
                .bind(15, now)
                .bind(16, now)
                .bind(17, src.password_hash)
                .execute());
        // The notes go in after the folder row because their folder_id refers to it. They share
        // its transaction, so a failing note insert returns before the commit and leaves no
        // half-filled copy.
        if (deep) {
            LUMORA_TRY(auto notes, read_notes(*conn, id));
            auto insert = conn->prepare(
                "INSERT INTO folder_notes (id, folder_id, title, body_md, kind, created_at, updated_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)");
            for (const auto& n : notes) {
                // The notes keep their original created_at and updated_at, unlike the folder, so a
                // listing by creation time shows them in the source's order.
                insert.bind(1, ids::new_uuid_v4())
                    .bind(2, copy_id)
                    .bind(3, n.title)
                    .bind(4, n.body_md)
                    .bind(5, n.kind)
                    .bind(6, n.created_at)
                    .bind(7, n.updated_at);
                LUMORA_CHECK(insert.execute());
                // SQLite takes new bindings only on a statement that has been reset after
                // stepping, and one prepared statement serves all the notes.
                insert.reset();
            }
        }
        LUMORA_CHECK(tx.commit());
    }
    // Read after the transaction's block has closed, so the answer shows the committed row,
    // including columns the insert did not name.
    return read_folder(*conn, copy_id);
}

}  // namespace lumora::folders
