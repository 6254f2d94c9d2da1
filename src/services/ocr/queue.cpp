/*
 * Runs screenshot reading as background tasks and reports how much of a lecture is still waiting.
 * Both enqueue functions hand over a closure that owns its inputs and logs a failed run to stderr,
 * since no caller is left to receive the error. The key-frame variant continues with a change
 * reason taken from the stored text. Progress comes from the status column that the runs update.
 */
#include "services/ocr/queue.hpp"

#include <cstdio>
#include <optional>

#include "services/keyframes/frame_selector.hpp"
#include "services/ocr/ocr.hpp"

namespace lumora::ocr {

namespace {

bool read_logged(db::Pool& pool, const keyframes::FrameFiles& files, const std::string& lecture_id,
                 const std::string& image_path) {
    auto done = run_screenshot_ocr(pool, files, lecture_id, image_path);
    if (!done.ok())
        std::fprintf(stderr, "[Ocr] lecture %s: %s\n", lecture_id.c_str(), done.error().display().c_str());
    return done.ok();
}

}  // namespace

void enqueue_screenshot_ocr(TaskPool& tasks, std::shared_ptr<db::Pool> pool, keyframes::FrameFiles files,
                            std::string lecture_id, std::string image_path) {
    // The task may run after this function has returned, so it owns its strings and shares
    // ownership of the pool, which keeps the pool alive until then.
    tasks.post([pool = std::move(pool), files = std::move(files), lecture_id = std::move(lecture_id),
                image_path = std::move(image_path)] { (void)read_logged(*pool, files, lecture_id, image_path); });
}

void enqueue_key_frame_ocr(const PostTask& post, std::shared_ptr<db::Pool> pool, keyframes::FrameFiles files,
                           std::string lecture_id, std::string screenshot_id, std::string image_path) {
    post([pool = std::move(pool), files = std::move(files), lecture_id = std::move(lecture_id),
          screenshot_id = std::move(screenshot_id), image_path = std::move(image_path)] {
        // Stopping here keeps a failed run from deriving a change reason out of text stored
        // earlier.
        if (!read_logged(*pool, files, lecture_id, image_path)) return;
        std::optional<std::string> text;
        {
            // The scope returns this connection before update_change_reason is handed the pool.
            auto conn = pool->acquire();
            if (!conn.ok()) return;
            auto st = (*conn)->prepare("SELECT ocr_text FROM screenshots WHERE id = ?");
            st.bind(1, screenshot_id);
            auto row = st.first_row<std::optional<std::string>>();
            // Tests three layers in order: the query failed, no row has the id, or the column is
            // NULL. Each dereference relies on the test before it.
            if (!row.ok() || !*row || !**row) return;
            text = std::move(**row);
        }
        (void)keyframes::update_change_reason(*pool, screenshot_id, *text);
    });
}

AppResult<records::OcrStatus> ocr_status(db::Pool& pool, const std::string& lecture_id) {
    records::OcrStatus status;
    {
        // The scope gives the first connection back before the second is acquired, so one call
        // does not hold two.
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare("SELECT COUNT(*) as c FROM screenshots WHERE lecture_id = ?");
        st.bind(1, lecture_id);
        LUMORA_TRY(auto total, st.first_row<std::int64_t>());
        status.total = total.value_or(0);
    }
    LUMORA_TRY(auto conn, pool.acquire());
    // Five screenshots, one 'pending', one 'processing' and three 'done', give total 5 and pending
    // 2.
    auto st = conn->prepare(
        "SELECT COUNT(*) as c FROM screenshots WHERE lecture_id = ? AND ocr_status IN ('pending', 'processing')");
    st.bind(1, lecture_id);
    LUMORA_TRY(auto pending, st.first_row<std::int64_t>());
    status.pending = pending.value_or(0);
    return status;
}

}  // namespace lumora::ocr
