/*
 * Adds one entry to a lecture's stored list of action items. It walks the candidate rows until
 * append_entry accepts one, remembers that row's id and its new content, then updates the row or
 * inserts a fresh one. The transaction opens before the first read, so the content that was read
 * is still current when it is written back.
 */
#include "services/live/action_items.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"
#include "database/pool.hpp"

namespace lumora::live {

AppResult<void> append_action_item(db::Pool& pool, std::string_view lecture_id, std::string_view entry) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    std::optional<std::pair<std::string, std::string>> target;  // row id, new content
    {
        // The inner scope ends this query before the write below; target owns its strings, so they
        // outlive the statement.
        auto st = conn->prepare(
            "SELECT id, content_json FROM lecture_artifacts WHERE lecture_id = ? AND artifact_type = 'action_items' "
            "ORDER BY rowid");
        st.bind(1, lecture_id);
        while (!target) {
            LUMORA_TRY(bool row, st.step());
            if (!row) break;
            // Checked before the content is read as text, so a NULL or blob is passed over.
            if (st.column_type(1) != SQLITE_TEXT) continue;
            // With the entry "b", an object is skipped, while ["a"] becomes ["a","b"] and ends the
            // loop.
            if (auto grown = append_entry(st.text_view(1), entry)) {
                LUMORA_TRY(auto id, st.text(0));
                target.emplace(std::move(id), std::move(*grown));
            }
        }
    }
    if (target) {
        LUMORA_CHECK(conn->prepare("UPDATE lecture_artifacts SET content_json = ? WHERE id = ?")
                         .bind(1, target->second)
                         .bind(2, target->first)
                         .execute());
    } else {
        // Dereferencing the result is sound because "[]" is an array, for which append_entry gives
        // a value.
        LUMORA_CHECK(conn->prepare("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, "
                                   "generated_at, model_used, version, status) "
                                   "VALUES (?, ?, 'action_items', ?, ?, 'live_decision', 1, 'done')")
                         .bind(1, ids::new_uuid_v4())
                         .bind(2, lecture_id)
                         .bind(3, *append_entry("[]", entry))
                         .bind(4, timeutil::now_epoch_ms())
                         .execute());
    }
    return tx.commit();
}

}  // namespace lumora::live
