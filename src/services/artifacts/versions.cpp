/*
 * Stores and reads the versions of lecture artifacts, and writes rows of summaries. Each pool
 * function takes one connection for its own duration, prepares a statement, and turns its rows
 * into owned records. A failed step ends the function early with its error, so a caller never gets
 * a half-filled list or record. Versions are numbered by the database inside the append, and the
 * reads rely on those numbers first when they choose a row.
 */
#include "services/artifacts/versions.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"
#include "database/pool.hpp"

namespace lumora::artifacts {
namespace {

// With two aggregates the bare status of a grouped query could come from either row; it is
// read from the newest row instead.
constexpr std::string_view kList =
    "SELECT a.artifact_type, MAX(a.version), MAX(a.generated_at), "
    "(SELECT b.status FROM lecture_artifacts b WHERE b.lecture_id = ?1 AND b.artifact_type = a.artifact_type "
    "ORDER BY b.version DESC, b.generated_at DESC, b.rowid DESC LIMIT 1) "
    "FROM lecture_artifacts a WHERE a.lecture_id = ?1 GROUP BY a.artifact_type ORDER BY a.artifact_type";

// The status filter applies before the LIMIT, so a newer unfinished row does not hide an older
// finished one. With versions 1 'done', 2 'done' and 3 'error' this picks version 2, while kList
// reports version 3 with status 'error' for the same type.
constexpr std::string_view kCurrent =
    "SELECT id, lecture_id, artifact_type, content_json, generated_at, model_used, version, status "
    "FROM lecture_artifacts WHERE lecture_id = ?1 AND artifact_type = ?2 AND status = 'done' "
    "ORDER BY version DESC, generated_at DESC, rowid DESC LIMIT 1";

// An aggregate without GROUP BY yields exactly one row even when nothing matches, so the first
// append inserts too: MAX is NULL, COALESCE makes it 0, and the version is 1. With versions 1 and
// 4 present the next is 5. Adding a GROUP BY would make the first append insert nothing.
constexpr std::string_view kAppend =
    "INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used, version, "
    "status) SELECT ?1, ?2, ?3, ?4, ?5, ?6, COALESCE(MAX(version), 0) + 1, 'done' FROM lecture_artifacts "
    "WHERE lecture_id = ?2 AND artifact_type = ?3";

}  // namespace

AppResult<std::vector<records::ArtifactSummary>> list_artifacts(db::Pool& pool, std::string_view lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(kList);
    st.bind(1, lecture_id);
    std::vector<records::ArtifactSummary> out;
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        records::ArtifactSummary s;
        LUMORA_TRY(s.artifactType, row.get<std::string>(0));
        LUMORA_TRY(s.version, row.get<std::int64_t>(1));
        LUMORA_TRY(s.generatedAt, row.get<std::int64_t>(2));
        // Read as optional so that a NULL status becomes an empty string instead of failing the
        // whole list.
        LUMORA_TRY(auto status, row.get<std::optional<std::string>>(3));
        s.status = status.value_or("");
        out.push_back(std::move(s));
        return {};
    }));
    return out;
}

AppResult<std::optional<records::LectureArtifact>> current_artifact(db::Connection& conn,
                                                                    std::string_view lecture_id,
                                                                    std::string_view artifact_type) {
    auto st = conn.prepare(kCurrent);
    st.bind(1, lecture_id).bind(2, artifact_type);
    LUMORA_TRY(bool found, st.step());
    // No match is a success holding an empty optional, which callers can tell apart from a
    // database error.
    if (!found) return std::optional<records::LectureArtifact>{};
    records::LectureArtifact a;
    LUMORA_TRY(a.id, st.get<std::string>(0));
    LUMORA_TRY(a.lectureId, st.get<std::string>(1));
    LUMORA_TRY(a.artifactType, st.get<std::string>(2));
    LUMORA_TRY(a.contentJson, st.get<std::string>(3));
    LUMORA_TRY(a.generatedAt, st.get<std::int64_t>(4));
    LUMORA_TRY(a.modelUsed, st.get<std::string>(5));
    LUMORA_TRY(a.version, st.get<std::int64_t>(6));
    LUMORA_TRY(a.status, st.get<std::string>(7));
    return std::optional<records::LectureArtifact>(std::move(a));
}

AppResult<std::optional<records::LectureArtifact>> current_artifact(db::Pool& pool, std::string_view lecture_id,
                                                                    std::string_view artifact_type) {
    LUMORA_TRY(auto conn, pool.acquire());
    return current_artifact(*conn, lecture_id, artifact_type);
}

AppResult<std::int64_t> append_artifact_version(db::Pool& pool, const NewVersion& row) {
    const std::string id = ids::new_uuid_v4();
    // The time is taken before the connection and the transaction are waited for, so of two
    // concurrent appends the higher version can carry the earlier time. Reads therefore order by
    // version before generated_at.
    const std::int64_t at = row.generated_at.value_or(timeutil::now_epoch_ms());
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    LUMORA_CHECK(conn->prepare(kAppend)
                     .bind(1, id)
                     .bind(2, row.lecture_id)
                     .bind(3, row.artifact_type)
                     .bind(4, row.content_json)
                     .bind(5, at)
                     .bind(6, row.model_used)
                     .execute());
    // The number was computed in SQL, so it is read back through the new id, still inside the
    // transaction.
    LUMORA_TRY(auto version,
               conn->prepare("SELECT version FROM lecture_artifacts WHERE id = ?1").bind(1, id).first_row<std::int64_t>());
    // The version is answered only after the commit succeeds.
    LUMORA_CHECK(tx.commit());
    return version.value_or(0);
}

AppResult<void> insert_summary_row(db::Pool& pool, std::string_view lecture_id, std::string_view content,
                                   std::string_view model_used) {
    LUMORA_TRY(auto conn, pool.acquire());
    // REPLACE removes an older row only when a uniqueness constraint conflicts. The id is new on
    // each call, so it does not single out a previous summary of the lecture.
    LUMORA_CHECK(conn->prepare("INSERT OR REPLACE INTO summaries (id, lecture_id, content, generated_at, model_used) "
                               "VALUES (?1, ?2, ?3, ?4, ?5)")
                     .bind(1, ids::new_uuid_v4())
                     .bind(2, lecture_id)
                     .bind(3, content)
                     .bind(4, timeutil::now_epoch_ms())
                     .bind(5, model_used)
                     .execute());
    return {};
}

}  // namespace lumora::artifacts
