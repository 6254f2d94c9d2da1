#include "services/lecture_content/transcripts.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"

namespace lumora::lecture_content {

AppResult<void> insert_placeholder_lecture(db::Connection& conn, const std::string& id) {
    const std::string now = timeutil::rfc3339_utc_now();
    auto st = conn.prepare(
        "INSERT INTO lectures (id, title, duration_ms, source, created_at, updated_at) "
        "VALUES (?1, 'Desktop Recording', 0, 'desktop', ?2, ?2) ON CONFLICT(id) DO NOTHING");
    st.bind(1, id).bind(2, now);
    LUMORA_CHECK(st.execute());
    return {};
}

AppResult<std::optional<std::string>> transcript_text(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    // rowid breaks ties between pieces stored in the same second (the default time stamp has
    // one-second resolution), so the order is the order of storing.
    auto st =
        conn->prepare("SELECT content FROM transcripts WHERE lecture_id = ?1 ORDER BY generated_at ASC, rowid ASC");
    st.bind(1, lecture_id);
    std::optional<std::string> joined;
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        LUMORA_TRY(auto piece, row.get<std::string>(0));
        if (joined) {
            *joined += "\n\n";
            *joined += piece;
        } else {
            joined = std::move(piece);
        }
        return {};
    }));
    return joined;
}

AppResult<void> append_transcript(db::Pool& pool, const std::string& lecture_id, const std::string& text) {
    LUMORA_TRY(auto conn, pool.acquire());
    // Its failure is not reported: the transcript insert below then fails on the lecture
    // reference when no lecture has the id.
    (void)insert_placeholder_lecture(*conn, lecture_id);
    auto st = conn->prepare(
        "INSERT INTO transcripts (id, lecture_id, content, model_used) VALUES (?1, ?2, ?3, 'desktop_capture')");
    st.bind(1, ids::new_uuid_v4()).bind(2, lecture_id).bind(3, text);
    LUMORA_CHECK(st.execute());
    return {};
}

AppResult<std::optional<std::string>> get_latest_summary(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(
        "SELECT content FROM summaries WHERE lecture_id = ?1 ORDER BY generated_at DESC, rowid DESC LIMIT 1");
    st.bind(1, lecture_id);
    return st.first_row<std::string>();
}

}  // namespace lumora::lecture_content
