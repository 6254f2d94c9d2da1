/*
 * Writes and reads the one row a lecture has in study_sessions. Saving takes a single connection
 * and runs three statements on it in turn: the session upsert, the lecture's new time and a visit
 * event, with each failure going to standard error. Loading instead returns its errors to the
 * caller and turns the row into a SessionState by column position.
 */
#include "services/learning/session.hpp"

#include <cstdio>
#include <tuple>

#include "core/ids.hpp"
#include "core/time.hpp"
#include "json/writer.hpp"

namespace lumora::learning {
namespace {

// The conflict target relies on lecture_id being unique in the table. A later save overwrites
// every other column, so an empty open note or layout clears the stored one.
constexpr const char* kSave =
    "INSERT INTO study_sessions (lecture_id, video_timestamp_ms, active_tab, scroll_position, open_note_id, "
    "workspace_layout_json, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)"
    " ON CONFLICT(lecture_id) DO UPDATE SET video_timestamp_ms = excluded.video_timestamp_ms,"
    " active_tab = excluded.active_tab, scroll_position = excluded.scroll_position,"
    " open_note_id = excluded.open_note_id, workspace_layout_json = excluded.workspace_layout_json,"
    " updated_at = excluded.updated_at";
// An id that matches no lecture changes zero rows, which SQLite does not count as an error, so
// nothing is logged for it.
constexpr const char* kTouchLecture = "UPDATE lectures SET updated_at = ? WHERE id = ?";
constexpr const char* kLogOpen =
    "INSERT INTO learning_events (id, lecture_id, event_type, duration_ms, created_at) "
    "VALUES (?, ?, 'lecture_open', 0, ?)";
// The column order must match both the type list in load_session and the field order of
// SessionState; change all three together.
constexpr const char* kLoad =
    "SELECT lecture_id, video_timestamp_ms, active_tab, scroll_position, open_note_id, workspace_layout_json, "
    "updated_at FROM study_sessions WHERE lecture_id = ?";

// The id comes from the page: quoted, so it cannot break the line.
void log_failure(const char* what, const std::string& lecture_id, const AppError& e) {
    std::fprintf(stderr, "[SessionMemory] %s (lecture %s): %s\n", what, json::quote(lecture_id).c_str(),
                 e.display().c_str());
}

}  // namespace

void save_session(db::Pool& pool, const records::SessionState& s, std::int64_t now) {
    auto conn = pool.acquire();
    if (!conn.ok()) {
        log_failure("Failed to save the study session", s.lectureId, conn.error());
        return;
    }
    db::Connection& c = **conn;
    // Each statement runs whatever became of the one before.
    const auto run = [&](const char* what, db::Statement& st) {
        if (auto r = st.execute(); !r.ok()) log_failure(what, s.lectureId, r.error());
    };
    // The statement lives until the end of this full expression, so the reference that the bind
    // chain passes on is still valid inside run.
    run("Failed to save the study session", c.prepare(kSave)
                                                .bind(1, s.lectureId)
                                                .bind(2, s.videoTimestampMs)
                                                .bind(3, s.activeTab)
                                                .bind(4, s.scrollPosition)
                                                .bind(5, s.openNoteId)
                                                .bind(6, s.workspaceLayoutJson)
                                                .bind(7, now));
    // This time is read from the clock here, while the session and the event carry the caller's
    // now, so the two can differ slightly.
    run("Failed to touch the lecture",
        c.prepare(kTouchLecture).bind(1, timeutil::rfc3339_utc_now()).bind(2, s.lectureId));
    run("Failed to log the lecture visit",
        c.prepare(kLogOpen).bind(1, ids::new_uuid_v4()).bind(2, s.lectureId).bind(3, now));
}

AppResult<std::optional<records::SessionState>> load_session(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(kLoad);
    st.bind(1, lecture_id);
    LUMORA_TRY(auto row, (st.first_row<std::string, std::int64_t, std::string, double, std::optional<std::string>,
                                       std::optional<std::string>, std::int64_t>()));
    if (!row) return std::optional<records::SessionState>{};
    // scroll_position reads as a double whether it was stored as INTEGER (whole) or REAL.
    return std::optional<records::SessionState>{std::make_from_tuple<records::SessionState>(std::move(*row))};
}

}  // namespace lumora::learning
