/*
 * Builds the UPDATE statements for lecture edits and folder moves piece by piece, then runs them
 * on a pooled connection. Column names come from literals written here, while caller values go
 * through param and are bound after the finished text is prepared. An absent optional adds no
 * assignment, so its column keeps its value.
 */
#include "services/library/edits.hpp"

#include "core/time.hpp"
#include "services/library/sql_builder.hpp"

namespace lumora::library {
namespace {

// An empty string counts as present and is stored as empty text, not NULL. The fragment must bring
// its own leading comma.
void set_text(SqlBuilder& q, Sql column_eq, const std::optional<std::string>& value) {
    if (value) q.sql(column_eq).param(*value);
}

void set_flag(SqlBuilder& q, Sql column_eq, std::optional<bool> value) {
    if (value) q.sql(column_eq).param(std::int64_t{*value ? 1 : 0});
}

}  // namespace

AppResult<void> update_lecture(db::Pool& pool, const args::UpdateLectureInput& in) {
    // Starting with an assignment that is always there lets each later fragment begin with a
    // comma, and keeps the statement valid when no field is given.
    SqlBuilder q("UPDATE lectures SET updated_at = ");
    q.param(timeutil::rfc3339_utc_now());
    set_text(q, ", title = ", in.title);
    set_text(q, ", course_label = ", in.courseLabel);
    // Three cases: absent keeps the folder, empty text clears it, other text is bound as the new
    // folder id.
    if (in.folderId) {
        if (in.folderId->empty())
            q.sql(", folder_id = NULL");  // out of every folder
        else
            q.sql(", folder_id = ").param(*in.folderId);
    }
    set_flag(q, ", is_favorite = ", in.isFavorite);
    set_flag(q, ", is_pinned = ", in.isPinned);
    set_text(q, ", color_label = ", in.colorLabel);
    set_text(q, ", course = ", in.course);
    set_text(q, ", semester = ", in.semester);
    set_text(q, ", teacher = ", in.teacher);
    set_text(q, ", subject = ", in.subject);
    set_flag(q, ", is_archived = ", in.isArchived);
    set_text(q, ", description = ", in.description);
    set_text(q, ", workspace_type = ", in.workspaceType);
    set_text(q, ", video_path = ", in.videoPath);
    q.sql(" WHERE id = ").param(in.id);

    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(q.text());
    q.bind_to(st);
    LUMORA_CHECK(st.execute());
    return {};
}

AppResult<records::BatchMoveResult> move_lectures(db::Pool& pool, std::vector<std::string> lecture_ids,
                                                  const std::optional<std::string>& target_folder_id) {
    records::BatchMoveResult result;
    if (lecture_ids.empty()) return result;

    // updated_at is not set here, so a move by itself does not reorder a list sorted by it.
    SqlBuilder q("UPDATE lectures SET folder_id = ");
    if (target_folder_id)
        q.param(*target_folder_id);
    else
        q.param(nullptr);
    q.sql(" WHERE id IN (");
    for (std::size_t i = 0; i < lecture_ids.size(); ++i) {
        if (i) q.sql(", ");
        q.param(lecture_ids[i]);
    }
    q.sql(")");

    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    {
        // The inner block destroys the statement before the commit runs.
        auto st = conn->prepare(q.text());
        q.bind_to(st);
        LUMORA_CHECK(st.execute());
    }
    LUMORA_CHECK(tx.commit());
    // Moved out only after the loop and the binding have used the ids; matched rows are not
    // counted.
    result.succeeded = std::move(lecture_ids);
    return result;
}

}  // namespace lumora::library
