/*
 * Marks lectures as trashed by giving deleted_at a time, restores them by setting it back to NULL,
 * and deletes rows for good. The calls that take ids share one helper that runs their statement
 * per id in a single transaction. Emptying the trash selects by deleted_at instead.
 */
#include "services/library/trash.hpp"

#include "core/time.hpp"

namespace lumora::library {
namespace {

// Runs `sql` once per id (bound as ?1; `time`, when given, as ?2), all in one transaction.
AppResult<void> for_each_id(db::Pool& pool, const std::vector<std::string>& ids, std::string_view sql,
                            std::optional<std::int64_t> time = std::nullopt) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    for (const auto& id : ids) {
        // A new statement per id starts without old bindings; an early return on failure skips the
        // commit for the whole list.
        auto st = conn->prepare(sql);
        st.bind(1, id);
        if (time) st.bind(2, *time);
        LUMORA_CHECK(st.execute());
    }
    LUMORA_CHECK(tx.commit());
    return {};
}

}  // namespace

AppResult<void> trash_lectures(db::Pool& pool, const std::vector<std::string>& ids) {
    return for_each_id(pool, ids, "UPDATE lectures SET deleted_at = ?2 WHERE id = ?1", timeutil::now_epoch_ms());
}

AppResult<void> restore_lectures(db::Pool& pool, const std::vector<std::string>& ids) {
    return for_each_id(pool, ids, "UPDATE lectures SET deleted_at = NULL WHERE id = ?1");
}

AppResult<std::uint64_t> delete_lectures(db::Pool& pool, const std::vector<std::string>& ids) {
    LUMORA_CHECK(for_each_id(pool, ids, "DELETE FROM lectures WHERE id = ?1"));
    // Counts the input, not the rows: two ids of which one is unknown give 2, and an empty list
    // gives 0.
    return static_cast<std::uint64_t>(ids.size());
}

AppResult<std::int64_t> empty_trash(db::Pool& pool) {
    LUMORA_TRY(auto conn, pool.acquire());
    std::int64_t count = 0;
    auto trashed = conn->prepare("SELECT id FROM lectures WHERE deleted_at IS NOT NULL");
    LUMORA_CHECK(trashed.each_row([&](const db::Statement&) { ++count; }));
    LUMORA_CHECK(conn->prepare("DELETE FROM lectures WHERE deleted_at IS NOT NULL").execute());
    return count;
}

}  // namespace lumora::library
