// The statistics cache and the folder dashboard.
#include "services/folders/statistics.hpp"

#include "core/time.hpp"
#include "services/folders/folder_row.hpp"
#include "services/library/lecture_query.hpp"

namespace lumora::folders {
namespace {

using records::FolderDashboard;
using records::FolderNote;
using records::FolderStatistics;

// Binds one folder id; compute_and_store_folder_statistics reads the single count through
// first_row.
constexpr std::string_view kCountLectures = "SELECT COUNT(*) FROM lectures WHERE folder_id = ?";
constexpr std::string_view kCountNotes = "SELECT COUNT(*) FROM workspace_notes WHERE tags_json LIKE ?";
// `excluded` is the row the INSERT tried to add, so a second computation for the same folder
// overwrites every figure and the time in place, and the table keeps one row per folder.
constexpr std::string_view kUpsert =
    "INSERT INTO folder_statistics_cache (folder_id, lecture_count, study_hours, storage_bytes, flashcard_count, "
    "quiz_count, note_count, completion_pct, computed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(folder_id) DO UPDATE SET lecture_count = excluded.lecture_count, "
    "study_hours = excluded.study_hours, storage_bytes = excluded.storage_bytes, "
    "flashcard_count = excluded.flashcard_count, quiz_count = excluded.quiz_count, "
    "note_count = excluded.note_count, completion_pct = excluded.completion_pct, "
    "computed_at = excluded.computed_at";
// cached_statistics reads these columns by position, 0 to 8; a column added or moved here must be
// moved there too.
constexpr std::string_view kCacheRow =
    "SELECT folder_id, lecture_count, study_hours, storage_bytes, flashcard_count, quiz_count, note_count, "
    "completion_pct, computed_at FROM folder_statistics_cache WHERE folder_id = ?";
// recent_notes reads columns 0, 1, 2, 5 and 6 by position, so is_pinned and tags_json must keep
// their places even though no field is filled from them.
constexpr std::string_view kRecentNotes =
    "SELECT id, title, content_html, is_pinned, tags_json, created_at, updated_at FROM workspace_notes "
    "WHERE tags_json LIKE ? ORDER BY updated_at DESC LIMIT 10";

// The recent lectures: the 19 columns the page shows (not workspace_type). The limit sits in
// the selection's condition so that the tag statement reads the tags of these ten only.
constexpr library::Sql kRecentLectureColumns =
    "SELECT id, title, course_label, folder_id, created_at, updated_at, duration_ms, source, is_favorite, "
    "is_pinned, video_path, deleted_at, color_label, course, semester, teacher, subject, is_archived, "
    "description FROM lectures";

// A read transaction begun with a deferred BEGIN: a snapshot that takes no write lock.
// Rolled back when left without commit().
class ReadSnapshot {
public:
    explicit ReadSnapshot(db::Connection& conn) : conn_(conn) {}
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;
    ~ReadSnapshot() {
        // SQLite can end a transaction by itself after some errors, so the connection is asked
        // before ROLLBACK is sent. The result is dropped because a destructor has nobody to report
        // it to.
        if (open_ && conn_.in_transaction()) (void)conn_.exec("ROLLBACK");
    }
    AppResult<void> begin() {
        LUMORA_CHECK(conn_.exec("BEGIN"));
        // Set only once BEGIN has succeeded: after a failed begin() the destructor has nothing to
        // roll back.
        open_ = true;
        return {};
    }
    AppResult<void> commit() {
        open_ = false;
        return conn_.exec("COMMIT");
    }

private:
    db::Connection& conn_;
    bool open_ = false;
};

// A column that cannot be read as text becomes "" instead of an error, so one odd value does not
// cost the caller the whole row.
std::string text_or_empty(const db::Statement& row, int column) {
    return row.get<std::string>(column).value_or(std::string());
}

// Keeps two outcomes apart: no row is a success holding an empty optional, which makes
// folder_dashboard compute the figures, while a column that fails to read is an error and triggers
// no computation.
AppResult<std::optional<FolderStatistics>> cached_statistics(db::Connection& conn, const std::string& folder_id) {
    auto st = conn.prepare(kCacheRow);
    st.bind(1, folder_id);
    LUMORA_TRY(bool found, st.step());
    if (!found) return std::optional<FolderStatistics>{};
    FolderStatistics s;
    LUMORA_TRY(s.folderId, st.get<std::string>(0));
    LUMORA_TRY(s.lectureCount, st.get<std::int64_t>(1));
    LUMORA_TRY(s.studyHours, st.get<double>(2));
    LUMORA_TRY(s.storageBytes, st.get<std::int64_t>(3));
    LUMORA_TRY(s.flashcardCount, st.get<std::int64_t>(4));
    LUMORA_TRY(s.quizCount, st.get<std::int64_t>(5));
    LUMORA_TRY(s.noteCount, st.get<std::int64_t>(6));
    LUMORA_TRY(s.completionPct, st.get<double>(7));
    LUMORA_TRY(s.computedAt, st.get<std::string>(8));
    return std::optional<FolderStatistics>(std::move(s));
}

// The folder and, when cached, its statistics, read in one snapshot.
struct FolderHead {
    records::Folder folder;
    std::optional<FolderStatistics> statistics;
};

AppResult<FolderHead> read_head(db::Connection& conn, const std::string& folder_id) {
    // Declared before the statement, so on an early return the statement is destroyed first and
    // the ROLLBACK runs after it.
    ReadSnapshot snapshot(conn);
    LUMORA_CHECK(snapshot.begin());
    // Built on the first call and shared by later ones; the initialisation of a local static is
    // thread-safe.
    static const std::string folder_sql = std::string(kFolderSelect) + " WHERE id = ?";
    auto st = conn.prepare(folder_sql);
    st.bind(1, folder_id);
    LUMORA_TRY(bool found, st.step());
    if (!found) return Err{AppError::internal("Folder not found")};
    FolderHead head;
    LUMORA_TRY(head.folder, folder_from_row(st));
    // The folder has been copied out by now. The reset ends its SELECT, so it is not still open
    // during the next read and the COMMIT.
    st.reset();
    LUMORA_TRY(head.statistics, cached_statistics(conn, folder_id));
    LUMORA_CHECK(snapshot.commit());
    return head;
}

// The notes carrying the folder's tag; a failed statement gives none.
std::vector<FolderNote> recent_notes(db::Connection& conn, const std::string& folder_id, const std::string& pattern) {
    auto st = conn.prepare(kRecentNotes);
    st.bind(1, pattern);
    std::vector<FolderNote> notes;
    auto read = st.each_row([&](const db::Statement& row) {
        // The second field is the folder asked for, not something read from the note: a note is
        // linked to its folder only through its tags.
        notes.push_back(FolderNote{text_or_empty(row, 0), folder_id, text_or_empty(row, 1), text_or_empty(row, 2),
                                   "custom", text_or_empty(row, 5), text_or_empty(row, 6)});
    });
    // Rows gathered before the failure are dropped as well: if reading breaks at the fifth note,
    // the answer is an empty list, not the first four.
    if (!read.ok()) return {};
    return notes;
}

}  // namespace

std::string folder_tag_pattern(std::string_view folder_id) {
    std::string p;
    // The 11 extra bytes are the fixed text: nine before the id and two after it. Id 42 gives
    // %"folder:42"%, 13 characters.
    p.reserve(folder_id.size() + 11);
    p += "%\"folder:";
    p += folder_id;
    p += "\"%";
    return p;
}

AppResult<FolderStatistics> compute_and_store_folder_statistics(db::Pool& pool, const std::string& folder_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    // Begun before counting, so the counts and the row that stores them belong to one write
    // transaction and no other writer can change the lectures in between.
    LUMORA_TRY(auto tx, conn->begin());
    // Only the id, the two counts and the time are assigned below; the other figures are stored
    // with the record's initial values.
    FolderStatistics s;
    s.folderId = folder_id;
    {
        auto st = conn->prepare(kCountLectures);
        st.bind(1, folder_id);
        LUMORA_TRY(auto n, st.first_row<std::int64_t>());
        s.lectureCount = n.value_or(0);
    }
    {
        auto st = conn->prepare(kCountNotes);
        st.bind(1, folder_tag_pattern(folder_id));
        // Kept as a result instead of going through LUMORA_TRY, which would leave the function: a
        // failed note count must not stop the lecture count from being stored.
        auto n = st.first_row<std::int64_t>();
        s.noteCount = n.ok() ? n->value_or(0) : 0;
    }
    s.computedAt = timeutil::rfc3339_utc_now();
    // The bind numbers follow the column list of kUpsert. The same record is bound and returned,
    // so the caller sees the values a later cached read will find.
    LUMORA_CHECK(conn->prepare(kUpsert)
                     .bind(1, s.folderId)
                     .bind(2, s.lectureCount)
                     .bind(3, s.studyHours)
                     .bind(4, s.storageBytes)
                     .bind(5, s.flashcardCount)
                     .bind(6, s.quizCount)
                     .bind(7, s.noteCount)
                     .bind(8, s.completionPct)
                     .bind(9, s.computedAt)
                     .execute());
    LUMORA_CHECK(tx.commit());
    return s;
}

AppResult<FolderDashboard> folder_dashboard(db::Pool& pool, const std::string& folder_id) {
    FolderDashboard d;
    // Empty after the block below exactly when there was no cached row; otherwise it holds the
    // connection already borrowed, which saves a second acquire.
    std::optional<db::PooledConnection> conn;
    {
        LUMORA_TRY(auto c, pool.acquire());
        LUMORA_TRY(auto head, read_head(*c, folder_id));
        d.folder = std::move(head.folder);
        if (head.statistics) {
            d.statistics = std::move(*head.statistics);
            // Moving the connection out keeps it borrowed past the end of the block. Without the
            // move, `c` gives it back there.
            conn.emplace(std::move(c));
        }
    }
    if (!conn) {
        // The connection went back first: the computation takes one of its own.
        LUMORA_TRY(d.statistics, compute_and_store_folder_statistics(pool, folder_id));
        LUMORA_TRY(auto c, pool.acquire());
        conn.emplace(std::move(c));
    }

    db::Connection& c = **conn;
    // Declared after `conn`, so it is destroyed first: a rollback on an early return still has its
    // connection. This is a second snapshot, so the lists can be newer than the folder and figures
    // read above.
    ReadSnapshot snapshot(c);
    LUMORA_CHECK(snapshot.begin());
    library::LectureSelection recent{library::SqlBuilder(" WHERE folder_id = "), "", true, kRecentLectureColumns};
    // The id goes in as a parameter between the two pieces of SQL text, never as part of the text.
    recent.where.param(folder_id).sql(" AND deleted_at IS NULL ORDER BY created_at DESC LIMIT 10");
    LUMORA_TRY(d.recentLectures, library::read_lectures(c, recent, library::OnTagError::EmptyTags));
    d.recentNotes = recent_notes(c, folder_id, folder_tag_pattern(folder_id));
    LUMORA_CHECK(snapshot.commit());
    return d;
}

}  // namespace lumora::folders
