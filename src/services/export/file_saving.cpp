/*
 * Writes two kinds of content the caller supplies or names: decoded Base64 bytes, and a short text
 * built from a lecture id and a count. Both end in the writers of files.hpp, which check the
 * destination against the scope.
 */
#include "services/export/file_saving.hpp"

#include "core/base64.hpp"
#include "services/export/files.hpp"

namespace lumora::exports {

AppResult<void> save_pdf_base64(std::string_view path, std::string_view base64_content,
                                const storage::MediaScope& scope) {
    // A comma is not in the Base64 alphabet, so the cut loses no data:
    // "data:application/pdf;base64,JVBE" leaves "JVBE", and text without a comma is taken whole.
    const auto comma = base64_content.find(',');
    const auto data = comma == std::string_view::npos ? base64_content : base64_content.substr(comma + 1);
    auto bytes = base64::decode_strict(data);
    if (!bytes.ok()) return Err{AppError::internal("Base64 decode error: " + bytes.error())};
    return write_with_folders(path, *bytes, scope);
}

std::string highlight_reel_text(std::string_view lecture_id, std::size_t segments) {
    return "LUMORA HIGHLIGHT REEL\nLecture: " + std::string(lecture_id) + "\nSegments: " + std::to_string(segments) +
           " clips.\nThis is a mock video file representing the compiled highlights.";
}

AppResult<void> write_highlight_reel(db::Pool& pool, const storage::MediaScope& scope, const std::string& lecture_id,
                                     std::size_t segments, std::string_view dest) {
    {
        // The inner braces end the statement and the connection before the file is written, so
        // slow disk work does not hold them.
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare("SELECT video_path FROM lectures WHERE id = ?1");
        st.bind(1, lecture_id);
        LUMORA_CHECK(st.step());  // the value, and whether there is a row, change nothing
    }
    if (segments == 0) return Err{AppError::internal("No segments provided for highlight reel")};
    // Uses the writer that creates no folders.
    if (auto written = write_whole_file(dest, highlight_reel_text(lecture_id, segments), scope); !written.ok())
        return Err{AppError::internal("Failed to write highlight reel: " + written.error().message())};
    return {};
}

}  // namespace lumora::exports
