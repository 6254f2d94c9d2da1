/*
 * Folds one lecture into another, or makes a copy of one, by reading the source's rows and
 * inserting them under new ids for the target. A merge checks the primary, then carries over
 * transcript, artifacts and tags on one connection, and marks the secondary deleted as its last
 * step. A copy writes the new lecture row first, because the transcript and note rows that follow
 * carry its id. Apart from a tag link that cannot be written, a failing step ends the call with
 * its error.
 */
#include "services/lecture_content/merge.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include "core/ids.hpp"
#include "core/time.hpp"

namespace lumora::lecture_content {

namespace {

// A finished artifact of the secondary, held in memory between the read and the inserts. It has no
// id or lecture id because the inserted row gets new ones.
struct ArtifactRow {
    std::string type;
    std::string content_json;
    std::int64_t generated_at = 0;
    std::string model_used;
    std::int64_t version = 0;
};

// Joins all transcript pieces of the secondary, oldest first, into one new row of the primary,
// whose own rows stay as they are. Pieces A and B become the merge header, A, a blank line, then
// B.
AppResult<void> merge_transcript(db::Connection& conn, const std::string& primary_id, const std::string& secondary_id) {
    // Empty means no rows at all. A single piece with empty text still sets it, and the header
    // alone is then written.
    std::optional<std::string> joined;
    {
        auto st = conn.prepare(
            "SELECT content, model_used FROM transcripts WHERE lecture_id = ?1 ORDER BY generated_at ASC, rowid ASC");
        st.bind(1, secondary_id);
        LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
            LUMORA_TRY(auto piece, row.get<std::string>(0));
            if (joined) {
                *joined += "\n\n";
                *joined += piece;
            } else {
                joined = std::string(kMergeHeader) + piece;
            }
            return {};
        }));
    }
    if (!joined) return {};
    auto st =
        conn.prepare("INSERT INTO transcripts (id, lecture_id, content, model_used) VALUES (?1, ?2, ?3, 'merged')");
    st.bind(1, ids::new_uuid_v4()).bind(2, primary_id).bind(3, *joined);
    LUMORA_CHECK(st.execute());
    return {};
}

// Copies the secondary's newest finished artifact of each type, but only where it is newer than
// the primary's. A type whose rows all have a NULL generated_at yields nothing, since NULL = NULL
// is not true in the HAVING test.
AppResult<void> merge_artifacts(db::Connection& conn, const std::string& primary_id, const std::string& secondary_id) {
    std::vector<ArtifactRow> rows;
    {
        // One row per type: SQLite takes the bare columns from the row holding MAX(generated_at).
        auto st = conn.prepare(
            "SELECT artifact_type, content_json, generated_at, model_used, version FROM lecture_artifacts "
            "WHERE lecture_id = ? AND status = 'done' GROUP BY artifact_type HAVING generated_at = MAX(generated_at)");
        st.bind(1, secondary_id);
        LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
            ArtifactRow a;
            LUMORA_TRY(a.type, row.get<std::string>(0));
            LUMORA_TRY(a.content_json, row.get<std::string>(1));
            // Read through the same conversion as the primary's time below, so both sides of the
            // comparison are treated alike.
            a.generated_at = row.coerced_int64(2);
            LUMORA_TRY(a.model_used, row.get<std::string>(3));
            a.version = row.coerced_int64(4);
            rows.push_back(std::move(a));
            return {};
        }));
    }
    for (const auto& a : rows) {
        // Stays empty when the primary has no finished artifact of this type; the secondary's is
        // then inserted whatever its time.
        std::optional<std::int64_t> primary_newest;
        {
            auto st = conn.prepare(
                "SELECT generated_at FROM lecture_artifacts WHERE lecture_id = ? AND artifact_type = ? "
                "AND status = 'done' ORDER BY generated_at DESC LIMIT 1");
            st.bind(1, primary_id).bind(2, a.type);
            LUMORA_TRY(bool row, st.step());
            if (row) primary_newest = st.coerced_int64(0);
        }
        // A tie keeps the primary's: 200 against 150 is inserted, 150 against 150 is skipped.
        if (primary_newest && a.generated_at <= *primary_newest) continue;
        auto st = conn.prepare(
            "INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used, "
            "version, status) VALUES (?, ?, ?, ?, ?, ?, ?, 'done')");
        // The original time and version are kept, and the primary's older rows of the type remain.
        // The new row wins by its later generated_at, not by replacing them.
        st.bind(1, ids::new_uuid_v4())
            .bind(2, primary_id)
            .bind(3, a.type)
            .bind(4, a.content_json)
            .bind(5, a.generated_at)
            .bind(6, a.model_used)
            .bind(7, a.version);
        LUMORA_CHECK(st.execute());
    }
    return {};
}

// Reads the whole tag list before writing, as both statements work on lecture_tags. A failed read
// still ends the merge; only failed inserts are passed over.
AppResult<void> merge_tags(db::Connection& conn, const std::string& primary_id, const std::string& secondary_id) {
    std::vector<std::optional<std::string>> tags;
    {
        auto st = conn.prepare("SELECT tag_id FROM lecture_tags WHERE lecture_id = ?1");
        st.bind(1, secondary_id);
        LUMORA_TRY(tags, st.rows<std::optional<std::string>>());
    }
    for (const auto& tag : tags) {
        // A link that cannot be written is dropped; the next one is still tried.
        auto st = conn.prepare("INSERT OR IGNORE INTO lecture_tags (lecture_id, tag_id) VALUES (?1, ?2)");
        // OR IGNORE skips uniqueness and NOT NULL conflicts but not foreign key failures, so the
        // result of execute is dropped as well.
        st.bind(1, primary_id).bind(2, tag);
        (void)st.execute();
    }
    return {};
}

}  // namespace

AppResult<std::string> merge_lectures(db::Pool& pool, const std::string& primary_id, const std::string& secondary_id) {
    // With equal ids the lecture would receive its own transcript a second time and then be marked
    // deleted.
    if (primary_id == secondary_id) return Err{AppError::internal("Cannot merge a lecture into itself")};
    LUMORA_TRY(auto conn, pool.acquire());
    {
        auto st = conn->prepare("SELECT 1 FROM lectures WHERE id = ?1");
        st.bind(1, primary_id);
        LUMORA_TRY(bool found, st.step());
        if (!found) return Err{AppError::internal("Primary lecture not found")};
    }
    // The three copies do not depend on each other, but all must come before the deletion mark: if
    // one fails, the secondary stays visible.
    LUMORA_CHECK(merge_transcript(*conn, primary_id, secondary_id));
    LUMORA_CHECK(merge_artifacts(*conn, primary_id, secondary_id));
    LUMORA_CHECK(merge_tags(*conn, primary_id, secondary_id));
    auto st = conn->prepare("UPDATE lectures SET deleted_at = ?1 WHERE id = ?2");
    // deleted_at holds epoch milliseconds, unlike the RFC 3339 text that duplicate_lecture writes
    // to created_at and updated_at.
    st.bind(1, timeutil::now_epoch_ms()).bind(2, secondary_id);
    LUMORA_CHECK(st.execute());
    return primary_id;
}

AppResult<std::string> duplicate_lecture(db::Pool& pool, const std::string& id) {
    LUMORA_TRY(auto conn, internal_on_error(pool.acquire()));

    // Steps 1 and 2 (the source row and the copy's row) fail as Internal errors.
    const std::string copy_id = ids::new_uuid_v4();
    // The lambda is called on the spot so that one wrapper converts the errors of both statements.
    // A return inside leaves only the lambda; the outer check then ends the function.
    LUMORA_CHECK(internal_on_error([&]() -> AppResult<void> {
        auto st = conn->prepare(
            "SELECT title, course_label, folder_id, source, course, semester, teacher FROM lectures WHERE id = ?1");
        st.bind(1, id);
        using OptText = std::optional<std::string>;
        LUMORA_TRY(auto row, (st.first_row<std::string, OptText, OptText, OptText, OptText, OptText, OptText>()));
        // A missing source stops here, before anything has been written.
        if (!row) return Err{AppError::db_no_rows()};
        auto& [title, course_label, folder_id, source, course, semester, teacher] = *row;
        // Ends the read before the insert into the same table; the values in row are owned copies
        // and stay valid.
        st.reset();

        const std::string now = timeutil::rfc3339_utc_now();
        auto ins = conn->prepare(
            "INSERT INTO lectures (id, title, course_label, folder_id, duration_ms, source, course, semester, teacher, "
            "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 0, ?5, ?6, ?7, ?8, ?9, ?9)");
        // "Algebra" becomes "Algebra (Copy)" in the same folder, with a duration of 0 whatever the
        // source had. Parameter 9 fills both time columns, so they start out equal.
        ins.bind(1, copy_id)
            .bind(2, title + " (Copy)")
            .bind(3, course_label)
            .bind(4, folder_id)
            .bind(5, source)
            .bind(6, course)
            .bind(7, semester)
            .bind(8, teacher)
            .bind(9, now);
        LUMORA_CHECK(ins.execute());
        return {};
    }()));

    // Transcript pieces, in their stored order.
    std::vector<std::tuple<std::string, std::optional<std::string>>> pieces;
    {
        auto st = conn->prepare(
            "SELECT content, model_used FROM transcripts WHERE lecture_id = ?1 ORDER BY generated_at ASC, rowid ASC");
        st.bind(1, id);
        LUMORA_TRY(pieces, (st.rows<std::string, std::optional<std::string>>()));
    }
    // Inserting in the order read gives rising rowids, which keep the sequence where generated_at
    // values tie.
    for (const auto& [content, model] : pieces) {
        auto st =
            conn->prepare("INSERT INTO transcripts (id, lecture_id, content, model_used) VALUES (?1, ?2, ?3, ?4)");
        st.bind(1, ids::new_uuid_v4()).bind(2, copy_id).bind(3, content).bind(4, model);
        LUMORA_CHECK(st.execute());
    }

    // The newest note only.
    std::optional<std::string> note;
    {
        auto st = conn->prepare(
            "SELECT content FROM notes WHERE lecture_id = ?1 ORDER BY updated_at DESC, rowid DESC LIMIT 1");
        st.bind(1, id);
        LUMORA_TRY(note, st.first_row<std::string>());
    }
    // A source without notes leaves the copy without one, and this is not an error.
    if (note) {
        auto st = conn->prepare("INSERT INTO notes (id, lecture_id, content) VALUES (?1, ?2, ?3)");
        st.bind(1, ids::new_uuid_v4()).bind(2, copy_id).bind(3, *note);
        LUMORA_CHECK(st.execute());
    }
    return copy_id;
}

}  // namespace lumora::lecture_content
