// The live key-frame decision, one screenshot at a time as the extension sends them, and the
// marking and classification of key frames.
//
// A screenshot is a key frame when its average hash (hash.hpp) differs from that of the
// lecture's latest key frame in at least kSceneChangeDistance bits. Key frames start with the
// change reason "slide_change"; once their text is read (services/ocr) the reason may become
// "code_appeared" or "formula_appeared".
//
// Statements run one at a time on the pool, without a transaction: two decisions for the same
// lecture may overlap, each reading the reference when it gets there. Database failures are
// Internal errors carrying the database's text. Call from the blocking pool.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "services/keyframes/frame_files.hpp"

namespace lumora::keyframes {

inline constexpr std::string_view kSlideChange = "slide_change";
inline constexpr std::string_view kCodeAppeared = "code_appeared";
inline constexpr std::string_view kFormulaAppeared = "formula_appeared";

// The reason a key frame with this text on it shows: after full Unicode lower-casing, any of
// "def ", "function ", "class ", "import ", "return " (with the blank) or "```" is
// "code_appeared"; else any of ∫ ∑ ∂ √, "d/dx", "= 0", "theorem", "equation" is
// "formula_appeared"; else "slide_change". Plain substring tests, code first.
std::string_view classify_visual_event(std::string_view text);

// UPDATE … SET is_key_frame = 1, phash, change_reason for the id; true also when no row has
// that id.
AppResult<bool> mark_key_frame(db::Pool& pool, const std::string& screenshot_id, std::string_view reason,
                               std::uint64_t hash);

// Sets the reason classify_visual_event gives for `ocr_text`, on a key frame only.
AppResult<void> update_change_reason(db::Pool& pool, const std::string& screenshot_id, std::string_view ocr_text);

// Whether the screenshot just stored (its row with is_key_frame 0) is a key frame:
// - its image does not hash: the line "[FrameSelector] hash failed for {path}: {error}" on
//   standard error, and it becomes a key frame with the hash 0;
// - the lecture has no key frame with a hash yet, or the distance to the latest one (by
//   captured_at; a stored text that does not read counts as 0) is at least 11: a key frame
//   with "slide_change" and its hash;
// - otherwise its hash is stored, is_key_frame 0, and the answer is false.
// The image is read through `files` (the path as given, resolved as frame_files.hpp says).
AppResult<bool> process_new_frame(db::Pool& pool, const FrameFiles& files, const std::string& lecture_id,
                                  const std::string& screenshot_id, const std::string& image_path);

}  // namespace lumora::keyframes
