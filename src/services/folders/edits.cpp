// create_folder, update_folder, rename_folder, set_folder_flag.
#include "core/ids.hpp"
#include "core/time.hpp"
#include "services/folders/folder_row.hpp"
#include "services/folders/folders.hpp"
#include "services/folders/placement.hpp"

namespace lumora::folders {
namespace {

using args::UpdateFolderInput;

// update_folder's statements, in the order they run.
struct FieldUpdate {
    // A pointer to member lets one loop in update_folder reach each field, which works because all
    // of them have the type optional string.
    std::optional<std::string> UpdateFolderInput::*field;
    const char* sql;
};
// Every statement must keep the placeholder order value, time, id, since the loop binds them
// blindly as 1, 2 and 3. The SQL is fixed text, so no column name is ever assembled at run time.
constexpr FieldUpdate kFieldUpdates[] = {
    {&UpdateFolderInput::name, "UPDATE folders SET name = ?, updated_at = ? WHERE id = ?"},
    {&UpdateFolderInput::color, "UPDATE folders SET color = ?, updated_at = ? WHERE id = ?"},
    {&UpdateFolderInput::icon, "UPDATE folders SET icon = ?, updated_at = ? WHERE id = ?"},
    {&UpdateFolderInput::coverImagePath, "UPDATE folders SET cover_image_path = ?, updated_at = ? WHERE id = ?"},
    {&UpdateFolderInput::description, "UPDATE folders SET description = ?, updated_at = ? WHERE id = ?"},
    {&UpdateFolderInput::subject, "UPDATE folders SET subject = ?, updated_at = ? WHERE id = ?"},
    {&UpdateFolderInput::semester, "UPDATE folders SET semester = ?, updated_at = ? WHERE id = ?"},
};

const char* flag_sql(FolderFlag flag) {
    switch (flag) {
        case FolderFlag::Archived: return "UPDATE folders SET is_archived = ?, updated_at = ? WHERE id = ?";
        case FolderFlag::Pinned: return "UPDATE folders SET is_pinned = ?, updated_at = ? WHERE id = ?";
        // Favorite leaves the switch for the return below it, which gives the function a result on
        // every path.
        case FolderFlag::Favorite: break;
    }
    return "UPDATE folders SET is_favorite = ?, updated_at = ? WHERE id = ?";
}

}  // namespace

AppResult<records::Folder> create_folder(db::Pool& pool, const args::CreateFolderInput& input) {
    records::Folder f;
    f.id = ids::new_uuid_v4();
    const std::int64_t now = timeutil::now_epoch_ms();

    LUMORA_TRY(auto conn, pool.acquire());
    // The transaction opens before the parent check and the position lookup, so what they find
    // still holds when the row is inserted.
    LUMORA_TRY(auto tx, conn->begin());
    if (input.parentId)
        LUMORA_CHECK(check_parent(*conn, *input.parentId, "Maximum nesting depth is 1. Cannot nest subfolders."));
    // Takes the same parent that the insert stores; with no parent the position is the one for the
    // top level.
    LUMORA_TRY(f.sortOrder, next_sort_order(*conn, input.parentId));
    LUMORA_CHECK(conn->prepare("INSERT INTO folders (id, name, parent_id, color, icon, cover_image_path, description, "
                               "subject, semester, sort_order, is_locked, is_favorite, is_pinned, is_archived, "
                               "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0, 0, ?, ?)")
                     .bind(1, f.id)
                     .bind(2, input.name)
                     .bind(3, input.parentId)
                     .bind(4, input.color)
                     .bind(5, input.icon)
                     .bind(6, input.coverImagePath)
                     .bind(7, input.description)
                     .bind(8, input.subject)
                     .bind(9, input.semester)
                     .bind(10, f.sortOrder)
                     .bind(11, now)
                     .bind(12, now)
                     .execute());
    LUMORA_CHECK(tx.commit());

    // The answer is put together from the input instead of being read back. The lock, favourite,
    // pinned and archived flags are not set here, so the record's own defaults have to agree with
    // the zeros in the INSERT.
    f.name = input.name;
    f.parentId = input.parentId;
    f.color = input.color;
    f.icon = input.icon;
    f.coverImagePath = input.coverImagePath;
    f.description = input.description;
    f.subject = input.subject;
    f.semester = input.semester;
    f.createdAt = now;
    f.updatedAt = now;
    return f;
}

// Runs one UPDATE per given field, all with the same `now`. With no field given the transaction
// commits empty and updated_at stays as it was.
AppResult<records::Folder> update_folder(db::Pool& pool, const std::string& id, const args::UpdateFolderInput& input) {
    const std::int64_t now = timeutil::now_epoch_ms();
    LUMORA_TRY(auto conn, pool.acquire());
    {
        LUMORA_TRY(auto tx, conn->begin());
        for (const auto& u : kFieldUpdates) {
            const auto& value = input.*(u.field);
            // An absent field leaves its column alone, so this path can store an empty string but
            // cannot set a column to NULL.
            if (value) LUMORA_CHECK(conn->prepare(u.sql).bind(1, *value).bind(2, now).bind(3, id).execute());
        }
        LUMORA_CHECK(tx.commit());
    }
    // An unknown id passes through the updates without error, as they simply match no row; this
    // read is what reports it, with the no-rows error.
    return read_folder(*conn, id);
}

// A single statement needs no explicit transaction. Unlike update_folder it does not read the row
// back, so an unknown id succeeds without changing anything.
AppResult<void> rename_folder(db::Pool& pool, const std::string& id, const std::string& name) {
    const std::int64_t now = timeutil::now_epoch_ms();
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_CHECK(conn->prepare("UPDATE folders SET name = ?, updated_at = ? WHERE id = ?")
                     .bind(1, name)
                     .bind(2, now)
                     .bind(3, id)
                     .execute());
    return {};
}

AppResult<void> set_folder_flag(db::Pool& pool, FolderFlag flag, const std::string& id, bool value) {
    const std::int64_t now = timeutil::now_epoch_ms();
    LUMORA_TRY(auto conn, pool.acquire());
    // The three flag statements share one placeholder order, so the same bindings fit whichever
    // flag_sql returns. An unknown id is no error here either.
    LUMORA_CHECK(conn->prepare(flag_sql(flag)).bind(1, value).bind(2, now).bind(3, id).execute());
    return {};
}

}  // namespace lumora::folders
