// Files the front end composes itself, written where it chose (save_pdf_base64; save_text_file
// is write_with_folders of files.hpp), and the highlight reel's placeholder
// (generate_highlights_reel). None of them touches the database but the reel's one read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "services/storage/media_scope.hpp"

namespace lumora::exports {

// Drops everything up to the first "," (a data-URI prefix) and decodes the rest as strict
// Base64 (base64::decode_strict) before anything is written: Internal "Base64 decode error:
// {text}". Then the decoded bytes are written with write_with_folders (files.hpp).
AppResult<void> save_pdf_base64(std::string_view path, std::string_view base64_content,
                                const storage::MediaScope& scope);

// The placeholder text of a reel of `segments` clips:
//   "LUMORA HIGHLIGHT REEL\nLecture: {id}\nSegments: {n} clips.\nThis is a mock video file
//   representing the compiled highlights." (no line break at the end).
std::string highlight_reel_text(std::string_view lecture_id, std::size_t segments);

// Reads the lecture's video_path (its failure: Database; the value and whether a row was found
// change nothing), refuses an empty reel (Internal "No segments provided for highlight reel"),
// then writes the placeholder to `dest`, whose folder must exist: Internal "Failed to write
// highlight reel: {text}" (the destination check, the OS text).
AppResult<void> write_highlight_reel(db::Pool& pool, const storage::MediaScope& scope, const std::string& lecture_id,
                                     std::size_t segments, std::string_view dest);

}  // namespace lumora::exports
