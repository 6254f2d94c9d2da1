/*
 * Stores and lists soundbite rows and transcript comment rows. The two kinds follow the same
 * pattern: a function takes a connection from the pool, prepares its statement, binds the numbered
 * parameters and runs it, and a step that fails ends the call with that step's error. The create
 * functions fill a record first and bind from it, while the list functions fill records from rows,
 * so column order, bind numbers and read indexes have to change together.
 */
#include "services/soundbites/soundbites.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"
#include "database/pool.hpp"

namespace lumora::soundbites {

AppResult<records::Soundbite> create_soundbite(db::Pool& pool, const std::string& lecture_id, const std::string& title,
                                               std::int64_t start_ms, std::int64_t end_ms,
                                               const std::string& transcript_excerpt, const std::string& color) {
    // The braces fill the record by position, so the arguments must follow its field order;
    // swapping `start_ms` and `end_ms`, both 64-bit integers, would still compile. The id and time
    // are made once here, so the stored row and the answered record carry the same values.
    records::Soundbite s{ids::new_uuid_v4(), lecture_id, title, start_ms, end_ms, transcript_excerpt, color,
                         timeutil::rfc3339_utc_now()};
    LUMORA_TRY(auto conn, pool.acquire());
    // Bind numbers start at 1 and match the ?n marks, which follow the column list. A new column
    // needs a name, a mark and a bind.
    LUMORA_CHECK(conn->prepare("INSERT INTO soundbites (id, lecture_id, title, start_ms, end_ms, transcript_excerpt, "
                               "color, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
                     .bind(1, s.id)
                     .bind(2, s.lectureId)
                     .bind(3, s.title)
                     .bind(4, s.startMs)
                     .bind(5, s.endMs)
                     .bind(6, s.transcriptExcerpt)
                     .bind(7, s.color)
                     .bind(8, s.createdAt)
                     .execute());
    return s;
}

AppResult<std::vector<records::Soundbite>> list_soundbites(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    // COALESCE lets columns 5 and 6 be read as plain strings even when they are NULL. created_at
    // has no such default and is read as an optional below.
    auto st = conn->prepare(
        "SELECT id, lecture_id, title, start_ms, end_ms, COALESCE(transcript_excerpt, ''), COALESCE(color, 'indigo'), "
        "created_at FROM soundbites WHERE lecture_id = ?1 ORDER BY start_ms, rowid");
    st.bind(1, lecture_id);
    std::vector<records::Soundbite> out;
    // A column that fails to read makes the callback answer the error before push_back, so `out`
    // never receives a half-filled record.
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        records::Soundbite s;
        // Read indexes start at 0 and follow the SELECT list: created_at is bound as 8 on insert
        // but read as 7 here.
        LUMORA_TRY(s.id, row.get<std::string>(0));
        LUMORA_TRY(s.lectureId, row.get<std::string>(1));
        LUMORA_TRY(s.title, row.get<std::string>(2));
        LUMORA_TRY(s.startMs, row.get<std::int64_t>(3));
        LUMORA_TRY(s.endMs, row.get<std::int64_t>(4));
        LUMORA_TRY(s.transcriptExcerpt, row.get<std::string>(5));
        LUMORA_TRY(s.color, row.get<std::string>(6));
        LUMORA_TRY(auto created, row.get<std::optional<std::string>>(7));
        s.createdAt = created.value_or("");
        out.push_back(std::move(s));
        return {};
    }));
    return out;
}

AppResult<void> delete_soundbite(db::Pool& pool, const std::string& id) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_CHECK(conn->prepare("DELETE FROM soundbites WHERE id = ?1").bind(1, id).execute());
    return {};
}

AppResult<records::TranscriptComment> add_comment(db::Pool& pool, const std::string& lecture_id,
                                                  std::int64_t timestamp_ms, std::int64_t block_index,
                                                  const std::string& text, const std::string& author) {
    // Filled by position as well: `timestamp_ms` and `block_index` share a type, as do `text` and
    // `author`, so the compiler would not notice a swap.
    records::TranscriptComment c{ids::new_uuid_v4(), lecture_id, timestamp_ms, block_index, text, author,
                                 timeutil::rfc3339_utc_now()};
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_CHECK(conn->prepare("INSERT INTO transcript_comments (id, lecture_id, timestamp_ms, block_index, text, "
                               "author, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
                     .bind(1, c.id)
                     .bind(2, c.lectureId)
                     .bind(3, c.timestampMs)
                     .bind(4, c.blockIndex)
                     .bind(5, c.text)
                     .bind(6, c.author)
                     .bind(7, c.createdAt)
                     .execute());
    return c;
}

AppResult<std::vector<records::TranscriptComment>> list_comments(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    // The position in the transcript outranks the time of writing: a comment on block 1 written at
    // 11:00 comes before one on block 2 written at 10:00. timestamp_ms takes no part in the order.
    auto st = conn->prepare(
        "SELECT id, lecture_id, timestamp_ms, block_index, text, author, created_at FROM transcript_comments "
        "WHERE lecture_id = ?1 ORDER BY block_index, created_at, rowid");
    st.bind(1, lecture_id);
    std::vector<records::TranscriptComment> out;
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        records::TranscriptComment c;
        LUMORA_TRY(c.id, row.get<std::string>(0));
        LUMORA_TRY(c.lectureId, row.get<std::string>(1));
        LUMORA_TRY(c.timestampMs, row.get<std::int64_t>(2));
        LUMORA_TRY(c.blockIndex, row.get<std::int64_t>(3));
        LUMORA_TRY(c.text, row.get<std::string>(4));
        LUMORA_TRY(c.author, row.get<std::string>(5));
        // A NULL created_at becomes "" instead of failing the whole list.
        LUMORA_TRY(auto created, row.get<std::optional<std::string>>(6));
        c.createdAt = created.value_or("");
        out.push_back(std::move(c));
        return {};
    }));
    return out;
}

AppResult<void> delete_comment(db::Pool& pool, const std::string& id) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_CHECK(conn->prepare("DELETE FROM transcript_comments WHERE id = ?1").bind(1, id).execute());
    return {};
}

}  // namespace lumora::soundbites
