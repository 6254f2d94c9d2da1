// Reading the text on screenshots with a multimodal model (the AI provider layer,
// services/ai): one image file, or every key frame of a lecture.
//
// run_screenshot_ocr, for an image path (compared as exact text with screenshots.file_path):
//   1. ocr_status 'processing' on the rows with that path; a failure is the answer (Database).
//   2. The file, through FrameFiles (at most kMaxImageFileBytes; a relative path below the
//      storage root's Data folder), in standard Base64 as image/png when the path ends in
//      ".png" in any letter case, else image/jpeg; then kOcrPrompt and kOcrSystemPrompt
//      through generate_multimodal_with_fallback. An unreadable file asks no model; either
//      failure leaves the empty text.
//   3. ocr_status 'done' and ocr_text = the answer exactly as returned (or ""); a failure is
//      the answer and leaves the rows 'processing'.
//   4. One row (lecture id, text, 'ocr') appended to search_index, whether or not a row of
//      screenshots has the path; its failure is the answer, with the rows already 'done'.
// Nothing locks a frame: concurrent reads of one file each write their own text and index row.
//
// ocr_key_frames: run_screenshot_ocr on each key frame of the lecture in rowid order, one at a
// time (its errors dropped), the text read back, and the change reason set from it
// (update_change_reason of services/keyframes, errors dropped). The two queries of the walk
// itself fail as Database and end it.
//
// Call from the blocking pool; each model request may take minutes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "services/keyframes/frame_files.hpp"
#include "types/records/search.hpp"

namespace lumora::ocr {

inline constexpr std::string_view kOcrSystemPrompt =
    "You are a multimodal semantic indexer. Follow the formatting strictly.";

inline constexpr std::string_view kOcrPrompt =
    "You are an expert OCR and visual analysis AI.\n"
    "1. Extract all readable text from this screenshot exactly as it appears.\n"
    "2. Provide a highly detailed visual description of the layout, diagrams, charts, and people.\n"
    "\n"
    "Format strictly as:\n"
    "[Extracted Text]\n"
    "<text>\n"
    "[Visual Description]\n"
    "<description>";

// "image/png" when `path`, lower-cased, ends in ".png"; "image/jpeg" for every other path.
std::string_view ocr_mime_type(std::string_view path);

AppResult<void> run_screenshot_ocr(db::Pool& pool, const keyframes::FrameFiles& files, const std::string& lecture_id,
                                   const std::string& image_path);

AppResult<std::vector<records::OcrFrameResult>> ocr_key_frames(db::Pool& pool, const keyframes::FrameFiles& files,
                                                               const std::string& lecture_id);

}  // namespace lumora::ocr
