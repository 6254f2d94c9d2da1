/*
 * Binds the lecture library's commands to the services in lumora::library. The bodies take the
 * pool out of the injected state, forward the arguments and return the service's result unchanged,
 * so queries and transactions are the services' concern. The batch and undo commands reach no
 * service and share one fixed error. The unqualified name library must keep meaning
 * lumora::library here: declaring lumora::commands::library in this translation unit, as
 * bodies.hpp does, would hide it.
 */
#include "commands/library/commands.hpp"

#include "services/library/dashboard.hpp"
#include "services/library/edits.hpp"
#include "services/library/lecture_query.hpp"
#include "services/library/tags.hpp"
#include "services/library/trash.hpp"

namespace lumora::commands {
namespace {

// --- listing ----------------------------------------------------------------------------------

AppResult<json::RawJson> lectures_list(DbState& s, std::optional<std::string> filterJson) {
    // The filter is passed on as unparsed text, absent or not, so its interpretation belongs to
    // the service.
    return library::list_lectures_json(*s.pool, filterJson);
}

AppResult<json::RawJson> lectures_list_trash(DbState& s) { return library::list_trash_json(*s.pool); }

// The optional separates a lecture that is not there from a query that failed.
AppResult<std::optional<records::Lecture>> lectures_get(DbState& s, std::string id) {
    return library::get_lecture(*s.pool, id);
}

// --- edits and moves ----------------------------------------------------------------------------

AppResult<void> lectures_update(DbState& s, args::UpdateLectureInput input) {
    return library::update_lecture(*s.pool, input);
}

// The target folder is optional, and an absent one is passed on as such and not rejected here.
AppResult<records::BatchMoveResult> move_lectures(DbState& s, std::vector<std::string> lectureIds,
                                                  std::optional<std::string> targetFolderId) {
    // The id list is moved because this body owns its copy and needs it no more.
    return library::move_lectures(*s.pool, std::move(lectureIds), targetFolderId);
}

// --- trash --------------------------------------------------------------------------------------

AppResult<void> lectures_delete(DbState& s, std::vector<std::string> ids) {
    // Marks lectures as trashed; removing them for good is the separate lectures_hard_delete.
    return library::trash_lectures(*s.pool, ids);
}

AppResult<void> lectures_restore(DbState& s, std::vector<std::string> ids) {
    return library::restore_lectures(*s.pool, ids);
}

// The count is unsigned here but signed in lectures_empty_trash; each must agree with its own
// signature.
AppResult<std::uint64_t> lectures_hard_delete(DbState& s, std::vector<std::string> ids) {
    return library::delete_lectures(*s.pool, ids);
}

AppResult<std::int64_t> lectures_empty_trash(DbState& s) { return library::empty_trash(*s.pool); }

// --- tags ---------------------------------------------------------------------------------------

AppResult<void> lecture_add_tag(DbState& s, std::string lectureId, std::string tagName) {
    // The tag is named by its text, not its id, and the name is passed on without trimming or case
    // folding.
    return library::add_tag(*s.pool, lectureId, tagName);
}

AppResult<void> lecture_remove_tag(DbState& s, std::string lectureId, std::string tagName) {
    return library::remove_tag(*s.pool, lectureId, tagName);
}

AppResult<std::vector<records::Tag>> tags_list(DbState& s) { return library::list_tags(*s.pool); }

// --- dashboard ----------------------------------------------------------------------------------

AppResult<records::DashboardSummary> dashboard_summary(DbState& s, const app::AppHandle& app) {
    // The application handle is needed only for this path: the service is given the default root
    // as a plain value and does not see the application.
    return library::dashboard_summary(*s.pool, app->paths().default_root);
}

// --- batch and undo: they take their arguments and answer "not implemented"; nothing is
// recorded for undo.

Result<void, TextError> not_implemented() { return Err{TextError{"not implemented"}}; }

// The parameters are unnamed but still part of the signature: arguments are read before a bound
// body runs, so unreadable ones are reported instead of this answer.
Result<void, TextError> batch_export(DbState&, std::vector<std::string>, std::string, args::ExportIncludeOptions) {
    return not_implemented();
}
Result<void, TextError> batch_generate(DbState&, std::vector<std::string>, args::GenerationKind) {
    return not_implemented();
}
// Fails before touching the state, so none of the given metadata is stored.
Result<void, TextError> batch_assign_metadata(DbState&, args::BatchMetadataInput) { return not_implemented(); }
Result<void, TextError> undo_last_action(DbState&) { return not_implemented(); }
Result<void, TextError> get_undoable_action(DbState&) { return not_implemented(); }

// Unimplemented commands are bound too, so calling one gives its "not implemented" text and not
// the answer for an unknown command.
const app::Binding kLibraryCommands[] = {
    app::bind<sig::lectures_list, &lectures_list>(),
    app::bind<sig::lectures_list_trash, &lectures_list_trash>(),
    app::bind<sig::lectures_get, &lectures_get>(),
    app::bind<sig::lectures_update, &lectures_update>(),
    app::bind<sig::move_lectures, &move_lectures>(),
    app::bind<sig::lectures_delete, &lectures_delete>(),
    app::bind<sig::lectures_restore, &lectures_restore>(),
    app::bind<sig::lectures_hard_delete, &lectures_hard_delete>(),
    app::bind<sig::lectures_empty_trash, &lectures_empty_trash>(),
    app::bind<sig::lecture_add_tag, &lecture_add_tag>(),
    app::bind<sig::lecture_remove_tag, &lecture_remove_tag>(),
    app::bind<sig::tags_list, &tags_list>(),
    app::bind<sig::dashboard_summary, &dashboard_summary>(),
    app::bind<sig::batch_export, &batch_export>(),
    app::bind<sig::batch_generate, &batch_generate>(),
    app::bind<sig::batch_assign_metadata, &batch_assign_metadata>(),
    app::bind<sig::undo_last_action, &undo_last_action>(),
    app::bind<sig::get_undoable_action, &get_undoable_action>(),
};

}  // namespace

// The span views an array of static storage duration, so callers may keep it but do not own it.
std::span<const app::Binding> library_commands() { return kLibraryCommands; }

}  // namespace lumora::commands
