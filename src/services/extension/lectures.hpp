// The extension's requests about whole lectures: the lecture a new recording fills
// (SESSION_START), the short history list (GET_HISTORY), delete and rename. Each runs on the
// blocking pool, one pooled connection per statement, no transaction; nothing is reported to
// the extension but the history reply.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "services/extension/host.hpp"

namespace lumora::extension {

// Reveals "main", emits `auto_wake_live` (the session id as a JSON string), then inserts the
// lecture (id = session id, duration 0, source 'extension', created_at = updated_at = now as
// RFC 3339) or, when the id exists, only moves its updated_at; then `refresh_lectures` (null).
// A failed upsert writes "SessionStart DB Insert Error: {db text}" to `debug_log` and emits
// nothing more. course_label is stored as sent (NULL when absent).
void handle_session_start(BridgeHost& host, db::Pool& pool, const std::string& session_id, const std::string& title,
                          const std::optional<std::string>& course_label, const std::filesystem::path& debug_log);

// The 10 most recently updated live lectures as HISTORY_DATA (version "1.0", sessionId null,
// payload {"lectures":[{created_at, duration_ms, id, title}…]}), after the line
// "GET_HISTORY: found {n} lectures, sending HISTORY_DATA". A failed listing writes
// "GET_HISTORY error: {display}" and sends nothing.
void send_lecture_history(db::Pool& pool, const std::filesystem::path& debug_log, const ReplyCallback& reply);

// Hard delete (dependent rows follow the schema's cascades) / new title (updated_at kept); the
// outcome is not examined and `refresh_lectures` goes out either way.
void delete_lecture_from_extension(BridgeHost& host, db::Pool& pool, const std::string& lecture_id);
void rename_lecture_from_extension(BridgeHost& host, db::Pool& pool, const std::string& lecture_id,
                                   const std::string& new_title);

}  // namespace lumora::extension
