/*
 * Keeps a lecture's note text and its history of snapshots in the database. The look-up helpers at
 * the top pick the lecture's current note, and the reading, saving and listing functions go
 * through them, so they agree on which row counts. Saving writes the note first and then a
 * snapshot tied to that note's id; listing follows the same id back to the snapshots. Restoring
 * goes the other way, from a snapshot's id to its text and then into the lecture's note rows.
 */
#include "services/lecture_content/notes.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"
#include "core/white_space.hpp"
#include "services/lecture_content/transcripts.hpp"

namespace lumora::lecture_content {

namespace {

// The ordering must stay the same as in note_content; otherwise the row updated by a save could
// differ from the one that is read back.
constexpr const char* kNoteIdSql =
    "SELECT id FROM notes WHERE lecture_id = ?1 ORDER BY updated_at DESC, rowid DESC LIMIT 1";

AppResult<std::optional<std::string>> note_id(db::Connection& conn, const std::string& lecture_id) {
    auto st = conn.prepare(kNoteIdSql);
    st.bind(1, lecture_id);
    return st.first_row<std::string>();
}

// Takes a connection instead of the pool, so note_or_scratchpad can run its second query on the
// connection it already holds.
AppResult<std::optional<std::string>> note_content(db::Connection& conn, const std::string& lecture_id) {
    auto st =
        conn.prepare("SELECT content FROM notes WHERE lecture_id = ?1 ORDER BY updated_at DESC, rowid DESC LIMIT 1");
    st.bind(1, lecture_id);
    return st.first_row<std::string>();
}

}  // namespace

AppResult<std::optional<std::string>> latest_note(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    return note_content(*conn, lecture_id);
}

AppResult<std::optional<std::string>> note_or_scratchpad(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto note, note_content(*conn, lecture_id));
    // A note of only spaces or line breaks counts as missing here. If there is no scratchpad
    // either, the answer is none, not the blank note.
    if (note && !text::is_blank(*note)) return note;
    auto st = conn->prepare(
        "SELECT content_json FROM lecture_artifacts WHERE lecture_id = ?1 AND artifact_type = 'live_scratchpad' "
        "ORDER BY generated_at DESC, rowid DESC LIMIT 1");
    st.bind(1, lecture_id);
    return st.first_row<std::string>();
}

AppResult<void> save_note(db::Pool& pool, const std::string& lecture_id, const std::string& content) {
    LUMORA_TRY(auto conn, pool.acquire());
    // Not reported: without a lecture the note insert below fails on the lecture reference.
    (void)insert_placeholder_lecture(*conn, lecture_id);

    // One immediate transaction from the look-up to the snapshot, so two first saves cannot
    // both find no note and insert two rows.
    LUMORA_TRY(auto tx, conn->begin());
    LUMORA_TRY(auto existing, note_id(*conn, lecture_id));
    if (existing) {
        // Updating in place keeps the note's id, and with it the link from earlier snapshots,
        // which list_note_versions finds by that id.
        auto st = conn->prepare("UPDATE notes SET content = ?1, updated_at = CURRENT_TIMESTAMP WHERE id = ?2");
        st.bind(1, content).bind(2, *existing);
        LUMORA_CHECK(st.execute());
    } else {
        auto st = conn->prepare("INSERT INTO notes (id, lecture_id, content) VALUES (?1, ?2, ?3)");
        st.bind(1, ids::new_uuid_v4()).bind(2, lecture_id).bind(3, content);
        LUMORA_CHECK(st.execute());
    }
    // The insert branch does not keep the id it generated, so the id is read back; inside the
    // transaction this already sees the new row.
    LUMORA_TRY(auto current, note_id(*conn, lecture_id));
    if (current) {
        // A failed snapshot does not fail the save.
        auto st = conn->prepare("INSERT INTO note_versions (id, note_id, content, saved_at) VALUES (?1, ?2, ?3, ?4)");
        // The time is in milliseconds, so two saves within one second still sort correctly, which
        // the one-second CURRENT_TIMESTAMP of the note could not ensure.
        st.bind(1, ids::new_uuid_v4()).bind(2, *current).bind(3, content).bind(4, timeutil::now_epoch_ms());
        (void)st.execute();
    }
    LUMORA_CHECK(tx.commit());
    return {};
}

AppResult<std::vector<records::NoteVersion>> list_note_versions(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto note, note_id(*conn, lecture_id));
    std::vector<records::NoteVersion> out;
    // A lecture without a note gives an empty list, not an error.
    if (!note) return out;
    // Failures of this query are reported as Internal errors carrying the database's text.
    auto st = conn->prepare(
        "SELECT id, content, saved_at FROM note_versions WHERE note_id = ?1 "
        "ORDER BY saved_at DESC, rowid DESC LIMIT 50");
    st.bind(1, *note);
    LUMORA_TRY(auto rows, internal_on_error(st.rows<std::string, std::string, std::int64_t>()));
    out.reserve(rows.size());
    for (auto& [id, content, saved_at] : rows) out.push_back({std::move(id), std::move(content), saved_at});
    return out;
}

AppResult<void> restore_note_version(db::Pool& pool, const std::string& version_id, const std::string& lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    std::string content;
    {
        auto st = conn->prepare("SELECT content FROM note_versions WHERE id = ?1");
        st.bind(1, version_id);
        LUMORA_TRY(auto row, st.first_row<std::string>());
        // An unknown snapshot ends the call before anything is written, so the current note stays
        // as it was.
        if (!row) return Err{AppError::internal("Version not found")};
        content = std::move(*row);
    }
    // Every note row of the lecture; the snapshot may come from another lecture, and no new
    // snapshot is written.
    auto st = conn->prepare("UPDATE notes SET content = ?1, updated_at = CURRENT_TIMESTAMP WHERE lecture_id = ?2");
    st.bind(1, content).bind(2, lecture_id);
    LUMORA_CHECK(st.execute());
    return {};
}

}  // namespace lumora::lecture_content
