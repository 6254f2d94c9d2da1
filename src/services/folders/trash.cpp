// trash_folder, restore_folder, delete_folder_permanently.
#include "core/time.hpp"
#include "services/folders/folders.hpp"

namespace lumora::folders {

AppResult<void> trash_folder(db::Pool& pool, const std::string& id) {
    // Taken once, so the folder and its children carry the same trashed_at.
    const std::string trashed_at = timeutil::rfc3339_utc_now();
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    // The lectures are unfiled, not trashed, and their former folder is not recorded.
    // restore_folder touches only the folders table, so they stay unfiled after a restore.
    LUMORA_CHECK(conn->prepare("UPDATE lectures SET folder_id = NULL WHERE folder_id = ?").bind(1, id).execute());
    // The children are found through parent_id, which no statement here changes, so their lectures
    // can be unfiled before the children are marked.
    LUMORA_CHECK(conn->prepare("UPDATE lectures SET folder_id = NULL WHERE folder_id IN "
                               "(SELECT id FROM folders WHERE parent_id = ?)")
                     .bind(1, id)
                     .execute());
    LUMORA_CHECK(conn->prepare("UPDATE folders SET trashed_at = ? WHERE parent_id = ?")
                     .bind(1, trashed_at)
                     .bind(2, id)
                     .execute());
    LUMORA_CHECK(
        conn->prepare("UPDATE folders SET trashed_at = ? WHERE id = ?").bind(1, trashed_at).bind(2, id).execute());
    LUMORA_CHECK(tx.commit());
    return {};
}

// Clears the mark on the folder and on each direct child without comparing times, so a child
// trashed earlier by itself comes back too.
AppResult<void> restore_folder(db::Pool& pool, const std::string& id) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    LUMORA_CHECK(conn->prepare("UPDATE folders SET trashed_at = NULL WHERE id = ?").bind(1, id).execute());
    LUMORA_CHECK(conn->prepare("UPDATE folders SET trashed_at = NULL WHERE parent_id = ?").bind(1, id).execute());
    LUMORA_CHECK(tx.commit());
    return {};
}

// Acts on the id whether or not the folder is in the trash; the caller decides when deletion is
// due.
AppResult<void> delete_folder_permanently(db::Pool& pool, const std::string& id) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    // Children go first, so at no point in the transaction does one of them refer to a parent
    // already gone.
    LUMORA_CHECK(conn->prepare("DELETE FROM folders WHERE parent_id = ?").bind(1, id).execute());
    LUMORA_CHECK(conn->prepare("DELETE FROM folders WHERE id = ?").bind(1, id).execute());
    LUMORA_CHECK(tx.commit());
    return {};
}

}  // namespace lumora::folders
