// The action-items artifact of a lecture (artifact_type 'action_items'): a JSON array of
// ActionItem objects and strings to which the live co-pilot and the browser extension append
// confirmed decisions, one string each ("[Key Decision] …", "[Decision] …").
//
// Row choice: the lecture's action-items rows in insertion order (rowid); the first whose
// content reads as a JSON array (strict reader, with its depth limit) receives the entry.
// Content that is not an array (not JSON, an object such as a regenerated list, not text) is
// never rewritten: the entry goes to a later array row, or to a new row ('live_decision',
// version 1, status 'done', generated_at now in epoch ms) when there is none.
//
// The read and the write run in one BEGIN IMMEDIATE transaction on one borrowed connection,
// so concurrent appends, from this process or from another one on the same file (the
// browser's native-messaging host), each land exactly once. A writer that cannot get the lock
// within the connection's busy timeout fails with the database error; nothing is half-written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"

namespace lumora::db {
class Pool;
}

namespace lumora::live {

// `content` with `entry` appended as a string element: compact JSON (no white space, UTF-8
// with only the escapes JSON needs; objects keep their members, written in byte order of
// their keys). None when `content` is not a JSON array (action_items_text.cpp).
std::optional<std::string> append_entry(std::string_view content, std::string_view entry);

// Appends `entry` (as given: neither trimmed nor changed) as above. Errors: Database with the
// database text ("Database error: error returned from database: (code: 787) FOREIGN KEY
// constraint failed" for a lecture that does not exist); nothing is stored then.
AppResult<void> append_action_item(db::Pool& pool, std::string_view lecture_id, std::string_view entry);

}  // namespace lumora::live
