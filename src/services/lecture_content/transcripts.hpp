// A lecture's transcript pieces and summaries, and the placeholder lecture that desktop
// capture and note saving create for an id no lecture has yet.
#pragma once

#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"

namespace lumora::lecture_content {

// Inserts the lecture `id` titled "Desktop Recording" (duration 0, source "desktop", both
// times now as RFC 3339) unless a lecture with that id exists, which stays untouched. Never
// INSERT OR REPLACE: replacing would delete the lecture and cascade over its content. Callers
// ignore the outcome.
AppResult<void> insert_placeholder_lecture(db::Connection& conn, const std::string& id);

// The lecture's transcript pieces, oldest first, joined by a blank line; none without pieces.
AppResult<std::optional<std::string>> transcript_text(db::Pool& pool, const std::string& lecture_id);

// Adds one piece of desktop-captured text (model "desktop_capture"), creating the placeholder
// lecture first.
AppResult<void> append_transcript(db::Pool& pool, const std::string& lecture_id, const std::string& text);

// The content of the lecture's newest summary, or none.
AppResult<std::optional<std::string>> get_latest_summary(db::Pool& pool, const std::string& lecture_id);

}  // namespace lumora::lecture_content
