/*
 * Stores a lecture's scratchpad by deleting the old row and inserting a new one. An inner function
 * does the database work and the public one converts its errors to the Internal kind.
 */
#include "services/live/scratchpad.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"
#include "database/pool.hpp"

namespace lumora::live {
namespace {

AppResult<void> replace_scratchpad(db::Pool& pool, std::string_view lecture_id, std::string_view notes) {
    // Time and id are fixed before a connection is requested, so a save that has to wait carries
    // the time it was called.
    const std::int64_t now = timeutil::now_epoch_ms();
    const std::string id = ids::new_uuid_v4();
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    LUMORA_CHECK(
        conn->prepare("DELETE FROM lecture_artifacts WHERE lecture_id = ? AND artifact_type = 'live_scratchpad'")
            .bind(1, lecture_id)
            .execute());
    // The notes are a view, so the caller's text must stay alive until execute() has run.
    LUMORA_CHECK(conn->prepare("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, status, content_json, "
                               "generated_at, model_used, version) "
                               "VALUES (?, ?, 'live_scratchpad', 'done', ?, ?, 'manual', 1)")
                     .bind(1, id)
                     .bind(2, lecture_id)
                     .bind_ref(3, notes)
                     .bind(4, now)
                     .execute());
    return tx.commit();
}

}  // namespace

AppResult<void> save_scratchpad(db::Pool& pool, std::string_view lecture_id, std::string_view notes) {
    // All failures of the helper, from acquiring to committing, pass through this one conversion.
    return internal_on_error(replace_scratchpad(pool, lecture_id, notes));
}

}  // namespace lumora::live
