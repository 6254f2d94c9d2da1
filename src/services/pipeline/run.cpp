/*
 * Forwards a lecture run to the engine and, independently of it, inserts one summary row; the two
 * functions share no state.
 */
#include "services/pipeline/run.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"
#include "services/pipeline/engine.hpp"

namespace lumora::pipeline {

AppResult<json::Value> run_lecture_intelligence(EventSink& events, db::Pool& pool, const FrameFiles& files,
                                                const std::string& lecture_id, bool force) {
    return run_pipeline_v2(events, pool, files, lecture_id, force);
}

void record_summary(db::Pool& pool, const std::string& lecture_id, const std::string& content) {
    auto conn = pool.acquire();
    if (!conn.ok()) return;
    // A plain INSERT with a fresh id, so a second call for the same lecture never replaces the
    // earlier row.
    auto st = (*conn)->prepare("INSERT INTO summaries (id, lecture_id, content, generated_at) VALUES (?1, ?2, ?3, ?4)");
    st.bind(1, ids::new_uuid_v4()).bind(2, lecture_id).bind(3, content).bind(4, timeutil::now_epoch_ms());
    (void)st.execute();
}

}  // namespace lumora::pipeline
