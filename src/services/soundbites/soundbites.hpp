// Soundbites (named clips of a recording) and transcript comments (notes pinned to a moment
// and a transcript block): create, list by lecture, delete by id. Each call runs one
// statement on a connection borrowed for it.
//
// Creation binds every column, created_at being one rfc3339_utc_now() text ("+00:00"), and
// answers the record built from the arguments (the row is not read back). Nothing is
// validated: an end before the start, negative times, empty texts are stored as given.
//
// Errors: Database ("Database error: …"), e.g. the foreign-key failure of a lecture id that
// names no lecture. Deleting an unknown id is no error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "types/records/search.hpp"

namespace lumora::db {
class Pool;
}

namespace lumora::soundbites {

AppResult<records::Soundbite> create_soundbite(db::Pool& pool, const std::string& lecture_id, const std::string& title,
                                               std::int64_t start_ms, std::int64_t end_ms,
                                               const std::string& transcript_excerpt, const std::string& color);
// By start_ms, ties in insertion order; a NULL excerpt reads as "", a NULL colour as "indigo".
AppResult<std::vector<records::Soundbite>> list_soundbites(db::Pool& pool, const std::string& lecture_id);
AppResult<void> delete_soundbite(db::Pool& pool, const std::string& id);

AppResult<records::TranscriptComment> add_comment(db::Pool& pool, const std::string& lecture_id,
                                                  std::int64_t timestamp_ms, std::int64_t block_index,
                                                  const std::string& text, const std::string& author);
// By block_index, then created_at (text order), ties in insertion order.
AppResult<std::vector<records::TranscriptComment>> list_comments(db::Pool& pool, const std::string& lecture_id);
AppResult<void> delete_comment(db::Pool& pool, const std::string& id);

}  // namespace lumora::soundbites
