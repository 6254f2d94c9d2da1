/*
 * Reads the folders table on the caller's connection to vet a parent and find the next free
 * position under it.
 */
#include "services/folders/placement.hpp"

#include <limits>

namespace lumora::folders {

AppResult<void> check_parent(db::Connection& conn, std::string_view parent_id, std::string_view nested_text) {
    auto st = conn.prepare("SELECT parent_id FROM folders WHERE id = ?");
    st.bind(1, parent_id);
    LUMORA_TRY(bool found, st.step());
    if (!found) return Err{AppError::internal("Parent folder does not exist.")};
    if (!st.is_null(0)) return Err{AppError::internal(std::string(nested_text))};
    return {};
}

AppResult<std::int64_t> next_sort_order(db::Connection& conn, const std::optional<std::string>& parent) {
    LUMORA_TRY(auto max, conn.prepare("SELECT MAX(sort_order) as max_sort FROM folders WHERE parent_id IS ?")
                             .bind(1, parent)
                             .first_row<std::optional<std::int64_t>>());
    // MAX over no rows still yields one row holding NULL, so the inner optional is the one empty
    // for a first child.
    if (!max || !*max) return std::int64_t{0};
    // A maximum of 4 gives 5; the largest integer is reused, since adding one would overflow.
    return **max < std::numeric_limits<std::int64_t>::max() ? **max + 1 : **max;
}

}  // namespace lumora::folders
