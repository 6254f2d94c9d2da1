/*
 * Stores what the extension notes during a recording and announces it to the app. Notes and task
 * items first settle on a lecture, build their HTML, then read and write that lecture's latest
 * note in one transaction, repeated as a whole while the database is busy. Decisions skip the
 * lecture lookup and are handed to the live action items. Storage errors end in a line on stderr,
 * and the event follows in every case.
 */
#include "services/extension/live_notes.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"
#include "core/white_space.hpp"
#include <cstdio>

#include "database/busy_retry.hpp"
#include "database/pool.hpp"
#include "json/codec.hpp"
#include "json/writer.hpp"
#include "services/extension/note_html.hpp"
#include "services/live/action_items.hpp"

namespace lumora::extension {
namespace {

// The text goes out unescaped, not as the HTML that was stored, so a receiver has to treat it as
// plain input.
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

// Moving updated_at keeps this note the latest one, which is how the next call finds it again.
AppResult<void> update_note(db::Connection& conn, const std::string& note_id, const std::string& content) {
    LUMORA_CHECK(conn.prepare("UPDATE notes SET content = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?")
                     .bind(1, content)
                     .bind(2, note_id)
                     .execute());
    return {};
}

AppResult<void> store_note(db::Pool& pool, const std::string& lecture_id, const std::string& content) {
    LUMORA_TRY(auto conn, pool.acquire());
    // Declared after conn, so it is destroyed first, while its connection still exists. An early
    // return from here on leaves without the commit.
    LUMORA_TRY(auto tx, conn->begin());
    auto found = conn->prepare("SELECT id FROM notes WHERE lecture_id = ? ORDER BY updated_at DESC LIMIT 1")
                     .bind(1, lecture_id)
                     .first_row<std::string>();
    // The first star opens the result and the second the optional row; a lecture without a note
    // gives an empty optional and gets an insert.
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
        // These names refer into found, which must stay alive until the update is done. The
        // content was read inside the transaction, so the item is added to the current list.
        const auto& [id, content] = **found;
        LUMORA_CHECK(update_note(*conn, id, append_task_item(content, item)));
    } else {
        LUMORA_CHECK(insert_note(*conn, lecture_id, task_list(item)));
    }
    return tx.commit();
}

// What could not be stored even after waiting out a busy database leaves a line (no content).
void report_unstored(const char* what, const std::string& lecture_id, const AppResult<void>& stored) {
    if (!stored.ok())
        std::fprintf(stderr, "A %s for lecture %s was not stored: %s\n", what, lecture_id.c_str(),
                     stored.error().display().c_str());
}

}  // namespace

std::string live_target_lecture(db::Pool& pool, const std::optional<std::string>& session_id) {
    if (session_id && !text::is_blank(*session_id)) return *session_id;
    // A failed acquire, a failed query and an empty table all fall through to the constant, so the
    // caller gets a name in every case.
    auto conn = pool.acquire();
    if (conn.ok()) {
        auto newest = (*conn)->prepare("SELECT id FROM lectures ORDER BY created_at DESC LIMIT 1").first_row<std::string>();
        if (newest.ok() && *newest) return **newest;
    }
    return std::string(kLiveActiveSession);
}

void save_live_note(BridgeHost& host, db::Pool& pool, const std::string& text,
                    const std::optional<std::string>& session_id) {
    // Resolved once, outside the retry, so that all attempts and the event name the same lecture
    // even if a newer one appears meanwhile.
    const std::string lecture = live_target_lecture(pool, session_id);
    const std::string content = live_note_content(text);
    report_unstored("live note", lecture, db::retry_while_busy([&] { return store_note(pool, lecture, content); }));
    emit_live_note(host, lecture, text);
}

void append_live_task_item(BridgeHost& host, db::Pool& pool, const std::string& text,
                           const std::optional<std::string>& session_id) {
    const std::string lecture = live_target_lecture(pool, session_id);
    // Only the stored item is escaped HTML; the event below gets the original text.
    const std::string item = task_item(text);
    report_unstored("live task item", lecture, db::retry_while_busy([&] { return store_task_item(pool, lecture, item); }));
    emit_live_note(host, lecture, text);
}

void save_live_decision(BridgeHost& host, db::Pool& pool, const std::string& session_id,
                        const std::string& decision_text) {
    const std::string entry = "[Decision] " + decision_text;
    // The session id is used directly: a blank one is not replaced by the newest lecture, as it
    // would be for a note.
    report_unstored("decision", session_id,
                    db::retry_while_busy([&] { return live::append_action_item(pool, session_id, entry); }));
    host.events().emit("refresh_lectures", "null");
}

}  // namespace lumora::extension
