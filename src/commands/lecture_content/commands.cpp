/*
 * Connects the lecture content commands to their services. Most bodies only unpack the pool and
 * forward their arguments. Those that read, delete or trim files first build a media scope from
 * the application context and the pool, and pass it on with the request; if the scope cannot be
 * built, its error is the answer and the file service is never called.
 */
#include "commands/lecture_content/commands.hpp"

#include "services/lecture_content/media.hpp"
#include "services/lecture_content/merge.hpp"
#include "services/lecture_content/notes.hpp"
#include "services/lecture_content/transcripts.hpp"
#include "services/lecture_content/video.hpp"
#include "services/storage/media_scope.hpp"

namespace lumora::commands {

namespace {

namespace lc = lecture_content;
using OptText = std::optional<std::string>;

// --- transcripts and summaries ------------------------------------------------------------------

AppResult<OptText> transcript_get(DbState& s, std::string lectureId) { return lc::transcript_text(*s.pool, lectureId); }

// The text is handed over as given; neither blank text nor white space is filtered here.
AppResult<void> transcript_append(DbState& s, std::string lectureId, std::string text) {
    return lc::append_transcript(*s.pool, lectureId, text);
}

AppResult<OptText> summary_get(DbState& s, std::string lectureId) { return lc::get_latest_summary(*s.pool, lectureId); }

// --- notes ----------------------------------------------------------------------------------------

AppResult<OptText> notes_get(DbState& s, std::string lectureId) { return lc::note_or_scratchpad(*s.pool, lectureId); }

// Answers nothing but success or the error, so a caller that wants the stored text has to ask
// notes_get.
AppResult<void> notes_update(DbState& s, std::string lectureId, std::string content) {
    return lc::save_note(*s.pool, lectureId, content);
}

AppResult<std::vector<records::NoteVersion>> note_versions_list(DbState& s, std::string lectureId) {
    return lc::list_note_versions(*s.pool, lectureId);
}

// The version comes first and the lecture second. Both are plain strings, so swapped arguments
// would still compile.
AppResult<void> note_versions_restore(DbState& s, std::string versionId, std::string lectureId) {
    return lc::restore_note_version(*s.pool, versionId, lectureId);
}

// --- screenshots, files, timeline -----------------------------------------------------------------

AppResult<std::vector<records::Screenshot>> screenshots_get(DbState& s, std::string lectureId) {
    return lc::list_screenshots(*s.pool, lectureId);
}

// Takes the application handle instead of the database state, because an injected state would tie
// the command to an open database.
AppResult<std::string> read_file_as_base64(const app::AppHandle& app, std::string path) {
    const auto db = app->db();  // the command works without the database too
    // Without a database the scope is built from the context alone, with a null pool. The scope
    // must exist before the read, since the service receives the path together with it.
    LUMORA_TRY(auto scope, storage::media_scope(app.ctx(), db ? db->pool.get() : nullptr));
    return lc::read_file_base64(scope, path);
}

AppResult<std::vector<records::TimelineEvent>> timeline_get(DbState& s, std::string lectureId) {
    return lc::list_timeline(*s.pool, lectureId);
}

// The position is a signed 64-bit number of milliseconds: a bookmark at 1 minute 30 seconds
// arrives as 90000.
AppResult<std::string> timeline_add_bookmark(DbState& s, std::string lectureId, std::int64_t timestampMs,
                                             std::string label) {
    return lc::add_bookmark(*s.pool, lectureId, timestampMs, label);
}

// --- merge and duplicate ------------------------------------------------------------------------

AppResult<std::string> lectures_merge(DbState& s, std::string primaryId, std::string secondaryId) {
    // The order matters: the primary lecture goes first, and two swapped string ids would compile
    // unnoticed.
    return lc::merge_lectures(*s.pool, primaryId, secondaryId);
}

AppResult<std::string> lectures_duplicate(DbState& s, std::string id) { return lc::duplicate_lecture(*s.pool, id); }

// --- video ----------------------------------------------------------------------------------------

AppResult<void> delete_lecture_video(const app::AppHandle& app, DbState& s, std::string id) {
    // Resolved before anything is deleted, so a failure here leaves the lecture and its video as
    // they were.
    LUMORA_TRY(auto scope, storage::media_scope(app.ctx(), s.pool.get()));
    return lc::delete_lecture_video(*s.pool, scope, id);
}

// The segments name what to leave out of the video, not what to keep. The answer is a file system
// path.
AppResult<std::filesystem::path> trim_video_by_timestamps(const app::AppHandle& app, DbState& s, std::string lectureId,
                                                          std::vector<args::TrimSegment> excludeSegments) {
    LUMORA_TRY(auto scope, storage::media_scope(app.ctx(), s.pool.get()));
    // The segment list is this call's own copy and is not used again, so it is moved. The service
    // also gets the configuration folder from the application's paths.
    return lc::trim_video(*s.pool, scope, app->paths().config_dir, lectureId, std::move(excludeSegments));
}

// Each entry pairs a signature with the body that serves it. The media commands differ from the
// rest in taking the application handle, so changing a body's parameters means checking its
// signature too.
const app::Binding kLectureContentCommands[] = {
    app::bind<sig::transcript_get, &transcript_get>(),
    app::bind<sig::transcript_append, &transcript_append>(),
    app::bind<sig::summary_get, &summary_get>(),
    app::bind<sig::notes_get, &notes_get>(),
    app::bind<sig::notes_update, &notes_update>(),
    app::bind<sig::note_versions_list, &note_versions_list>(),
    app::bind<sig::note_versions_restore, &note_versions_restore>(),
    app::bind<sig::screenshots_get, &screenshots_get>(),
    app::bind<sig::read_file_as_base64, &read_file_as_base64>(),
    app::bind<sig::timeline_get, &timeline_get>(),
    app::bind<sig::timeline_add_bookmark, &timeline_add_bookmark>(),
    app::bind<sig::lectures_merge, &lectures_merge>(),
    app::bind<sig::lectures_duplicate, &lectures_duplicate>(),
    app::bind<sig::delete_lecture_video, &delete_lecture_video>(),
    app::bind<sig::trim_video_by_timestamps, &trim_video_by_timestamps>(),
};

}  // namespace

std::span<const app::Binding> lecture_content_commands() { return kLectureContentCommands; }

}  // namespace lumora::commands
