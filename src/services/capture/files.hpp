// Recorded media that the front end stores itself, as Base64 text (a data URL's "…," prefix is
// dropped): a piece of a lecture's video and key-frame images. Both always write below the
// default root's Data folder (<Documents>/LUMORA/Data), also after the storage root moved,
// where the extension bridge keeps its recordings too.
//
// Common steps, in order:
//   1. `lecture_id` must pass ids::is_valid_session_id: otherwise Internal "Invalid lecture
//      id" before any folder or file is touched.
//   2. ensure_storage_layout(default_root): its Io error.
//   3. Data/videos or Data/keyframes is created (0700) when missing; a failure shows up below.
//   4. The text after the first comma (or all of it) is decoded by base64::decode_strict: its
//      failure is Internal with the decoder's text; no file changes.
// Errors of the operating system read "{message} (os error {code})".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "database/pool.hpp"

namespace lumora::capture {

// save_video_chunk: appends the bytes to Data/videos/{lecture_id}.webm (created 0600 when
// missing, never truncated; a symbolic link there is refused). A failed open or write is
// Internal with the OS text; bytes already written stay. The lecture itself is not checked.
// Calls for the same lecture at the same time append in whatever order they reach the file.
AppResult<void> save_video_chunk(const std::filesystem::path& default_root, const std::string& lecture_id,
                                 std::string_view chunk_base64);

// save_keyframe: writes the bytes as Data/keyframes/{lecture_id}_{timestamp_ms}.jpg (replaced
// whole through a temporary file; Internal with the OS text on failure), then inserts a
// screenshots row (new id, lecture_id, file_path "keyframes/{file name}", captured_at
// timestamp_ms, is_key_frame 1) and answers that relative path. A failed insert is the Database
// error (a lecture that does not exist, or a timestamp above the signed 64-bit range); the
// image then stays on disk without a row. No transaction: one statement.
AppResult<std::string> save_keyframe(db::Pool& pool, const std::filesystem::path& default_root,
                                     const std::string& lecture_id, std::uint64_t timestamp_ms,
                                     std::string_view image_base64);

}  // namespace lumora::capture
