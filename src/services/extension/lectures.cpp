/*
 * Carries out the extension's requests about lectures, mostly as one SQL statement each, and tells
 * the app to reload through events on the host. Writes go through run, which repeats a statement
 * while the database is busy; the history is listed by the library and handed to the reply
 * callback. No function returns a result: start and history log a failure and stop, while delete
 * and rename drop it and emit their event anyway.
 */
#include "services/extension/lectures.hpp"

#include "core/time.hpp"
#include "database/busy_retry.hpp"
#include "database/pool.hpp"
#include "json/writer.hpp"
#include "services/library/lecture_query.hpp"

namespace lumora::extension {
namespace {

constexpr std::size_t kHistoryLength = 10;

// One statement, repeated while another process holds the database (busy_retry.hpp).
AppResult<std::int64_t> run(db::Pool& pool, const char* sql, const auto&... values) {
    // Each attempt acquires a connection and prepares the statement afresh, so nothing is carried
    // over from a failed one.
    return db::retry_while_busy([&]() -> AppResult<std::int64_t> {
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare(sql);
        // Positions start at 1 and the fold binds left to right, so arguments must follow the
        // order of the question marks: in the rename, new_title takes 1 and lecture_id 2.
        int index = 0;
        (st.bind(++index, values), ...);
        return st.execute();
    });
}

}  // namespace

void handle_session_start(BridgeHost& host, db::Pool& pool, const std::string& session_id, const std::string& title,
                          const std::optional<std::string>& course_label, const std::filesystem::path& debug_log) {
    (void)host.reveal_main_window();
    // The payload is JSON text, so the id must be quoted first. This goes out before the insert
    // and is not taken back if that fails.
    host.events().emit("auto_wake_live", json::quote(session_id));
    // The clock is read once so that both timestamps of a new row are equal; the third use feeds
    // the conflict branch.
    const std::string now = timeutil::rfc3339_utc_now();
    auto r = run(pool,
                 "INSERT INTO lectures (id, title, course_label, duration_ms, source, created_at, updated_at) "
                 "VALUES (?, ?, ?, 0, 'extension', ?, ?)\n"
                 "                             ON CONFLICT(id) DO UPDATE SET updated_at = ?",
                 session_id, title, course_label, now, now, now);
    if (!r.ok()) {
        append_debug_line(debug_log, "SessionStart DB Insert Error: " + r.error().display());
        return;
    }
    host.events().emit("refresh_lectures", "null");
}

void send_lecture_history(db::Pool& pool, const std::filesystem::path& debug_log, const ReplyCallback& reply) {
    auto lectures = library::list_lectures(pool);
    if (!lectures.ok()) {
        append_debug_line(debug_log, "GET_HISTORY error: " + lectures.error().display());
        return;
    }
    json::Value entries = json::Value::array();
    // Fewer than ten lectures end the loop early, and none leaves an empty array, which is still
    // sent.
    for (std::size_t i = 0; i < lectures->size() && i < kHistoryLength; ++i) {
        const auto& l = (*lectures)[i];
        json::Value e = json::Value::object();
        e["created_at"] = l.createdAt;
        e["duration_ms"] = l.durationMs;
        e["id"] = l.id;
        e["title"] = l.title;
        entries.push_back(std::move(e));
    }
    // The count must be read before entries is moved into the payload below. The line is written
    // even when there is no reply callback.
    append_debug_line(debug_log,
                      "GET_HISTORY: found " + std::to_string(entries.size()) + " lectures, sending HISTORY_DATA");
    if (!reply) return;
    records::NativeMessage m;
    m.version = "1.0";
    m.type = records::NativeMessageType::HistoryData;
    m.payload = json::Value::object();
    m.payload["lectures"] = std::move(entries);
    m.timestamp = timeutil::now_epoch_ms();
    reply(std::move(m));
}

void delete_lecture_from_extension(BridgeHost& host, db::Pool& pool, const std::string& lecture_id) {
    (void)run(pool, "DELETE FROM lectures WHERE id = ?", lecture_id);
    host.events().emit("refresh_lectures", "null");
}

void rename_lecture_from_extension(BridgeHost& host, db::Pool& pool, const std::string& lecture_id,
                                   const std::string& new_title) {
    (void)run(pool, "UPDATE lectures SET title = ? WHERE id = ?", new_title, lecture_id);
    // An id that matches no row changes nothing and still leads to this event.
    host.events().emit("refresh_lectures", "null");
}

}  // namespace lumora::extension
