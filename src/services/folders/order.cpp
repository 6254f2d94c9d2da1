// move_folder, reorder_folders.
#include "core/time.hpp"
#include "services/folders/folders.hpp"
#include "services/folders/placement.hpp"

namespace lumora::folders {

AppResult<void> move_folder(db::Pool& pool, const std::string& id, const std::optional<std::string>& new_parent) {
    if (new_parent && *new_parent == id) return Err{AppError::internal("Cannot move a folder into itself")};
    LUMORA_TRY(auto conn, pool.acquire());
    // The checks, the position and the update share this transaction, so no other writer can
    // change the tree between them. Each early return below leaves before the commit and so writes
    // nothing.
    LUMORA_TRY(auto tx, conn->begin());
    if (new_parent) {
        LUMORA_CHECK(check_parent(*conn, *new_parent,
                                  "Maximum nesting depth is 1. Cannot move subfolder into another subfolder."));
        // Without this check, moving A under C while A has a child B would put B two levels deep.
        auto child = conn->prepare("SELECT id FROM folders WHERE parent_id = ? LIMIT 1");
        child.bind(1, id);
        LUMORA_TRY(bool has_child, child.step());
        if (has_child) return Err{AppError::internal("Cannot nest a folder that already contains subfolders.")};
    }
    const std::int64_t now = timeutil::now_epoch_ms();
    // The folder itself is counted, so one already last under this parent at 4 moves to 5.
    LUMORA_TRY(auto position, next_sort_order(*conn, new_parent));
    LUMORA_CHECK(conn->prepare("UPDATE folders SET parent_id = ?, sort_order = ?, updated_at = ? WHERE id = ?")
                     .bind(1, new_parent)
                     .bind(2, position)
                     .bind(3, now)
                     .bind(4, id)
                     .execute());
    LUMORA_CHECK(tx.commit());
    return {};
}

AppResult<void> reorder_folders(db::Pool& pool, const std::optional<std::string>& parent,
                                const std::vector<std::string>& ordered_ids) {
    const std::int64_t now = timeutil::now_epoch_ms();
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    // IS also matches NULL, which the root level needs; with = no root folder would ever be
    // updated.
    auto st = conn->prepare("UPDATE folders SET sort_order = ?, updated_at = ? WHERE id = ? AND parent_id IS ?");
    for (std::size_t i = 0; i < ordered_ids.size(); ++i) {
        // For a, x, b where x has another parent, a gets 0, x is skipped and b gets 2.
        st.bind(1, i).bind(2, now).bind(3, ordered_ids[i]).bind(4, parent);
        LUMORA_CHECK(st.execute());
        // SQLite refuses new bindings on a stepped statement until it is reset.
        st.reset();
    }
    LUMORA_CHECK(tx.commit());
    return {};
}

}  // namespace lumora::folders
