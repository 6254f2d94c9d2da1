/*
 * Writes and reads lecture_artifacts rows, each function with one statement on a connection taken
 * from the pool for that call. The writer adds a row; the reader takes the earliest done one and
 * parses it, so done rows added later do not change its answer.
 */
#include "services/jobs/artifacts.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"
#include "json/codec.hpp"

namespace lumora::jobs {

AppResult<void> upsert_artifact_status(db::Pool& pool, const std::string& lecture_id, const std::string& artifact_type,
                                       const std::string& status, const std::string& content_json) {
    // The lambda gives the LUMORA macros a function to return from, so a failed acquire and a
    // failed insert both reach internal_on_error as one result.
    return internal_on_error([&]() -> AppResult<void> {
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare(
            "INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used, "
            "status) VALUES (?1, ?2, ?3, ?4, ?5, 'gemini-2.0-flash-lite', ?6) "
            "ON CONFLICT(id) DO UPDATE SET status = excluded.status");
        st.bind(1, ids::new_uuid_v4())
            .bind(2, lecture_id)
            .bind(3, artifact_type)
            .bind(4, content_json)
            .bind(5, timeutil::now_epoch_ms())
            .bind(6, status);
        LUMORA_CHECK(st.execute());
        return {};
    }());
}

AppResult<std::optional<json::Value>> get_cached_lecture_intelligence(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(
        "SELECT content_json FROM lecture_artifacts WHERE lecture_id = ?1 "
        "AND artifact_type = 'lecture_intelligence' AND status = 'done' ORDER BY rowid LIMIT 1");
    st.bind(1, lecture_id);
    LUMORA_TRY(auto row, st.first_row<std::string>());
    if (!row) return std::optional<json::Value>();
    auto value = json::parse(*row);
    // Content that does not parse is a success without a value, just like a missing row, so the
    // caller cannot tell them apart.
    if (!value.ok()) return std::optional<json::Value>();
    return std::optional<json::Value>(std::move(*value));
}

}  // namespace lumora::jobs
