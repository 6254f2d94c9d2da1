/*
 * Sends screenshots to a multimodal model and stores the text it returns. A single run marks the
 * rows as processing, reads the file, asks the model, then writes the text to the rows and to the
 * search index. The lecture-wide walk first collects the key frames, runs that sequence on each
 * and reads the stored text back. Connections are borrowed in short scopes so that none is held by
 * this code while the model works.
 */
#include "services/ocr/ocr.hpp"

#include <optional>

#include "core/base64.hpp"
#include "services/ai/service.hpp"
#include "services/keyframes/frame_selector.hpp"
#include "services/keyframes/hash.hpp"

namespace lumora::ocr {

std::string_view ocr_mime_type(std::string_view path) {
    // ASCII folding is exact here: no other character lower-cases to '.', 'p', 'n' or 'g'.
    if (path.size() >= 4) {
        // The length check above keeps the subtraction from wrapping. "a/B.PNG" gives the tail
        // ".PNG" and so PNG, while "png" is too short and falls through to JPEG.
        const auto tail = path.substr(path.size() - 4);
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (tail[0] == '.' && lower(tail[1]) == 'p' && lower(tail[2]) == 'n' && lower(tail[3]) == 'g') return "image/png";
    }
    return "image/jpeg";
}

AppResult<void> run_screenshot_ocr(db::Pool& pool, const keyframes::FrameFiles& files, const std::string& lecture_id,
                                   const std::string& image_path) {
    {
        // This block exists to give the connection back before the file is read and the model is
        // asked.
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare("UPDATE screenshots SET ocr_status = 'processing' WHERE file_path = ?");
        st.bind(1, image_path);
        LUMORA_CHECK(st.execute());
    }

    std::string text;
    // Failures here are not returned: text stays empty and the run goes on, so the rows still
    // leave the 'processing' state.
    if (auto bytes = files.read(image_path, keyframes::kMaxImageFileBytes); bytes.ok()) {
        // The span passed below points at this local, which therefore has to outlive the model
        // call.
        const ai::MediaPart part{base64::encode(*bytes), std::string(ocr_mime_type(image_path))};
        auto answer = ai::generate_multimodal_with_fallback(kOcrPrompt, kOcrSystemPrompt, std::span(&part, 1), pool);
        if (answer.ok()) text = std::move(answer).value();
    }

    LUMORA_TRY(auto conn, pool.acquire());
    {
        auto st = conn->prepare("UPDATE screenshots SET ocr_status = 'done', ocr_text = ? WHERE file_path = ?");
        st.bind(1, text).bind(2, image_path);
        LUMORA_CHECK(st.execute());
    }
    auto st = conn->prepare("INSERT INTO search_index (lecture_id, content, source_type) VALUES (?, ?, 'ocr')");
    st.bind(1, lecture_id).bind(2, text);
    LUMORA_CHECK(st.execute());
    return {};
}

AppResult<std::vector<records::OcrFrameResult>> ocr_key_frames(db::Pool& pool, const keyframes::FrameFiles& files,
                                                               const std::string& lecture_id) {
    // The list is copied out first, so the query and its connection are finished before the slow
    // loop starts. The id is optional because the column is read as nullable.
    std::vector<std::pair<std::optional<std::string>, std::string>> frames;
    {
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare(
            "SELECT id, file_path FROM screenshots WHERE lecture_id = ? AND is_key_frame = 1 ORDER BY rowid");
        st.bind(1, lecture_id);
        LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
            LUMORA_TRY(auto id, row.opt_text(0));
            frames.emplace_back(std::move(id), std::string(row.text_view(1)));
            return {};
        }));
    }

    std::vector<records::OcrFrameResult> out;
    for (const auto& [id, path] : frames) {
        (void)run_screenshot_ocr(pool, files, lecture_id, path);
        std::optional<std::string> text;
        {
            // The text is read from the row because the run itself returns none. If the run failed
            // early, this may be text from a previous run, or none.
            LUMORA_TRY(auto conn, pool.acquire());
            auto st = conn->prepare("SELECT ocr_text FROM screenshots WHERE id = ?");
            st.bind(1, id);
            LUMORA_TRY(auto row, st.first_row<std::optional<std::string>>());
            // The outer optional says whether a row was found, the inner one whether its column
            // was non-NULL.
            if (row) text = std::move(*row);
        }
        if (text && id) (void)keyframes::update_change_reason(pool, *id, *text);
        // The text is moved last, after the change reason has used it. A frame whose run failed
        // still gets an entry.
        out.push_back({id.value_or(""), path, std::move(text)});
    }
    return out;
}

}  // namespace lumora::ocr
