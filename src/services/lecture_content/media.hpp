// A lecture's screenshots, timeline and bookmarks, and files handed to the page as base64.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "types/records/lecture_content.hpp"

namespace lumora::lecture_content {

// Every screenshot of the lecture by capture time (key frames and the others).
AppResult<std::vector<records::Screenshot>> list_screenshots(db::Pool& pool, const std::string& lecture_id);

// The lecture's timeline events by position; failures are Internal errors.
AppResult<std::vector<records::TimelineEvent>> list_timeline(db::Pool& pool, const std::string& lecture_id);

// Inserts one timeline event under a new id and returns the id; its failure is an Internal
// error carrying the database's text.
AppResult<std::string> insert_timeline_event(db::Pool& pool, const std::string& lecture_id,
                                             const std::string& event_type, std::int64_t timestamp_ms,
                                             const std::string& label, const std::optional<std::string>& screenshot_id);

// Stores a bookmark and its "bookmark" timeline event (two statements, no transaction);
// answers the event's id.
AppResult<std::string> add_bookmark(db::Pool& pool, const std::string& lecture_id, std::int64_t timestamp_ms,
                                    const std::string& label);

// The whole file at `path` in standard base64 with padding, no line breaks; "" for an empty
// file. A file that cannot be read is an Internal error with the system's text.
AppResult<std::string> read_file_base64(const std::string& path);

}  // namespace lumora::lecture_content
