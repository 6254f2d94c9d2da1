// lectures_delete, lectures_restore, lectures_hard_delete, lectures_empty_trash.
#include "commands/library/bodies.hpp"
#include "core/time.hpp"
#include "database/pool.hpp"

namespace lumora::commands::library {

// Every lecture of the call gets the same deletion time, also one already in the trash.
Result<void> lectures_delete(DbState& state, std::vector<std::string> ids) {
    LUMORA_TRY(auto conn, state.pool->acquire());
    LUMORA_TRY(auto tx, conn->begin());
    const std::int64_t now = timeutil::now_epoch_ms();
    for (const auto& id : ids) {
        LUMORA_CHECK(
            conn->prepare("UPDATE lectures SET deleted_at = ? WHERE id = ?").bind(1, now).bind(2, id).execute());
    }
    LUMORA_CHECK(tx.commit());
    return {};
}

Result<void> lectures_restore(DbState& state, std::vector<std::string> ids) {
    LUMORA_TRY(auto conn, state.pool->acquire());
    LUMORA_TRY(auto tx, conn->begin());
    for (const auto& id : ids) {
        LUMORA_CHECK(conn->prepare("UPDATE lectures SET deleted_at = NULL WHERE id = ?").bind(1, id).execute());
    }
    LUMORA_CHECK(tx.commit());
    return {};
}

// Deletes the rows, live or trashed; the schema's cascades take the dependent rows and the
// search entries with them. Tag names and files on disk stay. Answers how many ids were given.
Result<std::uint64_t> lectures_hard_delete(DbState& state, std::vector<std::string> ids) {
    LUMORA_TRY(auto conn, state.pool->acquire());
    LUMORA_TRY(auto tx, conn->begin());
    for (const auto& id : ids) {
        LUMORA_CHECK(conn->prepare("DELETE FROM lectures WHERE id = ?").bind(1, id).execute());
    }
    LUMORA_CHECK(tx.commit());
    return static_cast<std::uint64_t>(ids.size());
}

// Counts the trash, then empties it: two statements, deliberately without a transaction, so
// the count may differ from what the delete removes when the trash changes in between.
Result<std::int64_t> lectures_empty_trash(DbState& state) {
    LUMORA_TRY(auto conn, state.pool->acquire());
    std::int64_t count = 0;
    LUMORA_CHECK(
        conn->prepare("SELECT id FROM lectures WHERE deleted_at IS NOT NULL").each_row([&](const db::Statement&) {
            ++count;
        }));
    LUMORA_CHECK(conn->prepare("DELETE FROM lectures WHERE deleted_at IS NOT NULL").execute());
    return count;
}

}  // namespace lumora::commands::library
