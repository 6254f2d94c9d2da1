#include "services/extension/live_notes.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"
#include "core/white_space.hpp"
#include "database/pool.hpp"
#include "json/codec.hpp"
#include "json/writer.hpp"
#include "services/extension/note_html.hpp"

namespace lumora::extension {
namespace {

void emit_live_note(BridgeHost& host, const std::string& lecture_id, const std::string& text) {
    json::Value v = json::Value::object();
    v["lectureId"] = lecture_id;
    v["text"] = text;
    host.events().emit("live_note", json::to_compact(v));
}

AppResult<void> insert_note(db::Connection& conn, const std::string& lecture_id, const std::string& content) {
    LUMORA_CHECK(conn.prepare("INSERT INTO notes (id, lecture_id, content) VALUES (?, ?, ?)")
                     .bind(1, ids::new_uuid_v4())
                     .bind(2, lecture_id)
                     .bind(3, content)
                     .execute());
    return {};
}

AppResult<void> update_note(db::Connection& conn, const std::string& note_id, const std::string& content) {
    LUMORA_CHECK(conn.prepare("UPDATE notes SET content = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?")
                     .bind(1, content)
                     .bind(2, note_id)
                     .execute());
    return {};
}

AppResult<void> store_note(db::Pool& pool, const std::string& lecture_id, const std::string& content) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    auto found = conn->prepare("SELECT id FROM notes WHERE lecture_id = ? ORDER BY updated_at DESC LIMIT 1")
                     .bind(1, lecture_id)
                     .first_row<std::string>();
    if (found.ok() && *found) {
        LUMORA_CHECK(update_note(*conn, **found, content));
    } else {
        LUMORA_CHECK(insert_note(*conn, lecture_id, content));
    }
    return tx.commit();
}

AppResult<void> store_task_item(db::Pool& pool, const std::string& lecture_id, const std::string& item) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    auto found =
        conn->prepare("SELECT id, content FROM notes WHERE lecture_id = ? ORDER BY updated_at DESC LIMIT 1")
            .bind(1, lecture_id)
            .first_row<std::string, std::string>();
    if (found.ok() && *found) {
        const auto& [id, content] = **found;
        LUMORA_CHECK(update_note(*conn, id, append_task_item(content, item)));
    } else {
        LUMORA_CHECK(insert_note(*conn, lecture_id, task_list(item)));
    }
    return tx.commit();
}

enum class DecisionOutcome { Stored, NotAList };

AppResult<DecisionOutcome> store_decision(db::Pool& pool, const std::string& lecture_id, const std::string& text) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    auto found = conn->prepare("SELECT id, content_json FROM lecture_artifacts WHERE lecture_id = ? AND "
                               "artifact_type = 'action_items' LIMIT 1")
                     .bind(1, lecture_id)
                     .first_row<std::string, std::optional<std::string>>();
    json::Value list = json::Value::array();
    std::optional<std::string> row_id;
    if (found.ok() && *found) {
        const auto& [id, content] = **found;
        row_id = id;
        auto parsed = content ? json::parse(*content) : Result<json::Value, std::string>(Err{std::string()});
        if (!parsed.ok() || !parsed->is_array()) return DecisionOutcome::NotAList;
        list = std::move(*parsed);
    }
    list.push_back("[Decision] " + text);
    const std::string content = json::to_compact(list);
    if (row_id) {
        LUMORA_CHECK(conn->prepare("UPDATE lecture_artifacts SET content_json = ? WHERE id = ?")
                         .bind(1, content)
                         .bind(2, *row_id)
                         .execute());
    } else {
        LUMORA_CHECK(conn->prepare("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, "
                                   "generated_at, model_used, version, status) \n"
                                   "                                 VALUES (?, ?, 'action_items', ?, ?, "
                                   "'live_decision', 1, 'done')")
                         .bind(1, ids::new_uuid_v4())
                         .bind(2, lecture_id)
                         .bind(3, content)
                         .bind(4, timeutil::now_epoch_ms())
                         .execute());
    }
    LUMORA_CHECK(tx.commit());
    return DecisionOutcome::Stored;
}

}  // namespace

std::string live_target_lecture(db::Pool& pool, const std::optional<std::string>& session_id) {
    if (session_id && !text::is_blank(*session_id)) return *session_id;
    auto conn = pool.acquire();
    if (conn.ok()) {
        auto newest = (*conn)->prepare("SELECT id FROM lectures ORDER BY created_at DESC LIMIT 1").first_row<std::string>();
        if (newest.ok() && *newest) return **newest;
    }
    return std::string(kLiveActiveSession);
}

void save_live_note(BridgeHost& host, db::Pool& pool, const std::string& text,
                    const std::optional<std::string>& session_id) {
    const std::string lecture = live_target_lecture(pool, session_id);
    (void)store_note(pool, lecture, live_note_content(text));
    emit_live_note(host, lecture, text);
}

void append_live_task_item(BridgeHost& host, db::Pool& pool, const std::string& text,
                           const std::optional<std::string>& session_id) {
    const std::string lecture = live_target_lecture(pool, session_id);
    (void)store_task_item(pool, lecture, task_item(text));
    emit_live_note(host, lecture, text);
}

void save_live_decision(BridgeHost& host, db::Pool& pool, const std::string& session_id,
                        const std::string& decision_text, const std::filesystem::path& debug_log) {
    auto r = store_decision(pool, session_id, decision_text);
    if (r.ok() && *r == DecisionOutcome::NotAList)
        append_debug_line(debug_log, "CONFIRM_DECISION: action items of " + json::quote(session_id) +
                                         " are not a list; decision not stored");
    host.events().emit("refresh_lectures", "null");
}

}  // namespace lumora::extension
