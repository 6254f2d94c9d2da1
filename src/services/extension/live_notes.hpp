// Live notes and decisions written by the extension while a recording runs.
//
// Target lecture of a note: the session id when it holds a non-white character (used as sent,
// not checked against lectures), else the newest lecture by created_at (deleted ones included),
// else "live_active_session" (the insert is then refused by the reference to lectures, unless
// such a lecture exists). The read and the write of each task form one BEGIN IMMEDIATE
// transaction, so two items or two decisions sent together both land, across processes too
// (the browser's host is a second process on the same database), and a lecture without a note
// gets one note. Failures are ignored; the event goes out whatever happened.
#pragma once

#include <optional>
#include <string>

#include "services/extension/host.hpp"

namespace lumora::extension {

inline constexpr std::string_view kLiveActiveSession = "live_active_session";

// The target lecture as above.
std::string live_target_lecture(db::Pool& pool, const std::optional<std::string>& session_id);

// LIVE_NOTE: replaces the content of the lecture's current note (latest updated_at) with
// live_note_content(text), or inserts a note; emits `live_note` {lectureId, text as sent}.
void save_live_note(BridgeHost& host, db::Pool& pool, const std::string& text,
                    const std::optional<std::string>& session_id);

// APPEND_LIVE_NOTE: one unchecked task item added to the current note (append_task_item), or a
// new note holding a task list with it; emits `live_note`.
void append_live_task_item(BridgeHost& host, db::Pool& pool, const std::string& text,
                           const std::optional<std::string>& session_id);

// CONFIRM_DECISION: "[Decision] {text}" appended to the lecture's action items the way the
// co-pilot's confirmation does it (services/live/action_items.hpp: the first row holding a JSON
// array, else a new 'live_decision' row; other content is never rewritten); emits
// `refresh_lectures`.
void save_live_decision(BridgeHost& host, db::Pool& pool, const std::string& session_id,
                        const std::string& decision_text);

}  // namespace lumora::extension
