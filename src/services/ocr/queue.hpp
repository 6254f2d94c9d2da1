// The OCR queue of single images: each request is one task on the application's blocking
// pool that runs run_screenshot_ocr (ocr.hpp) and ends; there is no queue table. Progress is
// read from the `screenshots` rows of a lecture.
//
// The image is read through FrameFiles: only a regular file of at most 20 MiB in a storage
// root's media folders, links resolved first. Any other path (outside the roots, a link out of
// them, a folder, a FIFO or device, a larger file) reads as an unreadable image: no model
// request, the rows with that path end 'done' with empty text, and the empty search row is
// still added.
#pragma once

#include <functional>
#include <string>

#include "core/error.hpp"
#include "core/result.hpp"
#include "core/task.hpp"
#include "core/task_pool.hpp"
#include "database/pool.hpp"
#include "services/keyframes/frame_files.hpp"
#include "types/records/search.hpp"

namespace lumora::ocr {

// How a request reaches the blocking pool.
using PostTask = std::function<void(UniqueTask)>;

// Posts the reading of `image_path` (compared as exact text with screenshots.file_path) to
// `tasks` and returns at once. The task's error is dropped after one line on standard error:
// "[Ocr] lecture {id}: {error}" (the database's text; never the file or the model's answer).
void enqueue_screenshot_ocr(TaskPool& tasks, std::shared_ptr<db::Pool> pool, keyframes::FrameFiles files,
                            std::string lecture_id, std::string image_path);

// The live refresh of a key frame the extension just sent: the same reading, posted through
// `post`; once it succeeded, the text is read back by the screenshot's id and its change reason
// set from it (keyframes::update_change_reason: a key frame only). A failed reading ends the
// task after the same line; a missing row, a NULL text or a failing update end it silently.
void enqueue_key_frame_ocr(const PostTask& post, std::shared_ptr<db::Pool> pool, keyframes::FrameFiles files,
                           std::string lecture_id, std::string screenshot_id, std::string image_path);

// pending: the lecture's screenshots whose ocr_status is 'pending' or 'processing'; total: all
// of them (NULL and other statuses count in total only). Two statements, not one snapshot.
// Error: Database.
AppResult<records::OcrStatus> ocr_status(db::Pool& pool, const std::string& lecture_id);

}  // namespace lumora::ocr
