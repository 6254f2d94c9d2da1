#include "services/ocr/queue.hpp"

#include <cstdio>

#include "services/ocr/ocr.hpp"

namespace lumora::ocr {

void enqueue_screenshot_ocr(TaskPool& tasks, std::shared_ptr<db::Pool> pool, keyframes::FrameFiles files,
                            std::string lecture_id, std::string image_path) {
    tasks.post([pool = std::move(pool), files = std::move(files), lecture_id = std::move(lecture_id),
                image_path = std::move(image_path)] {
        auto done = run_screenshot_ocr(*pool, files, lecture_id, image_path);
        if (!done.ok())
            std::fprintf(stderr, "[Ocr] lecture %s: %s\n", lecture_id.c_str(), done.error().display().c_str());
    });
}

AppResult<records::OcrStatus> ocr_status(db::Pool& pool, const std::string& lecture_id) {
    records::OcrStatus status;
    {
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare("SELECT COUNT(*) as c FROM screenshots WHERE lecture_id = ?");
        st.bind(1, lecture_id);
        LUMORA_TRY(auto total, st.first_row<std::int64_t>());
        status.total = total.value_or(0);
    }
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(
        "SELECT COUNT(*) as c FROM screenshots WHERE lecture_id = ? AND ocr_status IN ('pending', 'processing')");
    st.bind(1, lecture_id);
    LUMORA_TRY(auto pending, st.first_row<std::int64_t>());
    status.pending = pending.value_or(0);
    return status;
}

}  // namespace lumora::ocr
