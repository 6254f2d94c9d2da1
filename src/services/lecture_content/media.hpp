// A lecture's screenshots, timeline and bookmarks, and files handed to the page as base64.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "services/storage/media_scope.hpp"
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

inline constexpr std::uint64_t kMaxBase64Source = 64u << 20;  // 64 MiB

// The whole file at `path` in standard base64 with padding, no line breaks; "" for an empty
// file. Only a regular file of at most kMaxBase64Source bytes that `scope` admits (every link
// followed) is read; anything else is an Internal error ("refusing to read … outside the
// storage folders", "not a regular file", "… larger than 64 MiB"), as is a file that cannot
// be read (the system's text). `max_bytes` lowers the cap for callers that read many files
// (the error then names that many MiB).
AppResult<std::string> read_file_base64(const storage::MediaScope& scope, const std::string& path,
                                        std::uint64_t max_bytes = kMaxBase64Source);

}  // namespace lumora::lecture_content
