/*
 * Connects the export, import and file-saving commands to the export services. Each command first
 * obtains a media scope and passes it on, so a failure to build the scope ends the command before
 * its service is called. Commands that take DbState get the scope through scope_of and also pass
 * the pool; the two savers use saving_scope, which accepts a missing database. Apart from the
 * scope, the functions only adapt arguments and results.
 */
#include "commands/export/commands.hpp"

#include "services/export/bundle.hpp"
#include "services/export/cram_sheet.hpp"
#include "services/export/file_saving.hpp"
#include "services/export/files.hpp"
#include "services/export/lecture_export.hpp"
#include "services/export/meeting_export.hpp"
#include "services/export/share_page.hpp"
#include "services/storage/media_scope.hpp"

namespace lumora::commands {
namespace {

// Where the exports may read stored media and may not write: see storage::MediaScope.
AppResult<storage::MediaScope> scope_of(const app::AppHandle& app, DbState& state) {
    // Takes the pool from the state that the command was given, so it serves only commands that
    // require a database.
    return storage::media_scope(app.ctx(), state.pool.get());
}

AppResult<void> export_lecture(const std::string& lecture_id, const std::string& format, const std::string& dest,
                               DbState& state, const app::AppHandle& app) {
    LUMORA_TRY(auto scope, scope_of(app, state));
    return exports::export_lecture_file(*state.pool, scope, lecture_id, format, dest);
}

AppResult<bool> sync_meeting_to_markdown(const std::string& lecture_id, DbState& state, const app::AppHandle& app) {
    LUMORA_TRY(auto scope, scope_of(app, state));
    LUMORA_TRY(auto written, exports::auto_export_meeting_markdown(*state.pool, scope, lecture_id));
    // An empty optional is a successful run that wrote no file and becomes false; a real failure
    // has already returned as an error from the line above.
    return written.has_value();
}

// The options must decode, but the bundle is the same whatever they say.
AppResult<void> folder_export(DbState& state, const app::AppHandle& app, const std::string& id, const std::string& dest,
                              const args::ExportOptions&) {
    LUMORA_TRY(auto scope, scope_of(app, state));
    return exports::export_folder_bundle(*state.pool, scope, id, dest);
}

// The result carries no id of what was imported, so a caller has to load the folders again to see
// it.
AppResult<void> folder_import(const std::string& src, DbState& state, const app::AppHandle& app) {
    LUMORA_TRY(auto scope, scope_of(app, state));
    return exports::import_folder_bundle(*state.pool, scope, src);
}

AppResult<void> export_folder_cram_sheet(const std::string& folder_id, const std::string& dest, DbState& state,
                                         const app::AppHandle& app) {
    LUMORA_TRY(auto scope, scope_of(app, state));
    return exports::export_folder_cram_sheet(*state.pool, scope, folder_id, dest);
}

// The two plain savers work without the database too.
AppResult<storage::MediaScope> saving_scope(const app::AppHandle& app) {
    // The handle is asked directly because a DbState parameter would make the database a
    // requirement. The local keeps the state alive while the scope is built from its pool pointer.
    const auto db = app->db();
    return storage::media_scope(app.ctx(), db ? db->pool.get() : nullptr);
}

AppResult<std::string> save_text_file(const app::AppHandle& app, const std::string& path, const std::string& content) {
    LUMORA_TRY(auto scope, saving_scope(app));
    LUMORA_CHECK(exports::write_with_folders(path, content, scope));
    // Reached only when the write succeeded, since LUMORA_CHECK returns an error first. The caller
    // gets its own path back as it was sent, not a resolved form.
    return path;
}

AppResult<std::string> save_pdf_base64(const app::AppHandle& app, const std::string& path,
                                       const std::string& base64_content) {
    LUMORA_TRY(auto scope, saving_scope(app));
    // The content is handed on still encoded. The exports:: prefix is needed, because the bare
    // name would find this function instead of the service.
    LUMORA_CHECK(exports::save_pdf_base64(path, base64_content, scope));
    return path;
}

AppResult<void> generate_highlights_reel(const std::string& lecture_id,
                                         const std::vector<args::HighlightSegment>& segments, const std::string& dest,
                                         DbState& state, const app::AppHandle& app) {
    LUMORA_TRY(auto scope, scope_of(app, state));
    // Only the number of segments goes on: for three segments the service receives 3 and nothing
    // of their contents.
    return exports::write_highlight_reel(*state.pool, scope, lecture_id, segments.size(), dest);
}

AppResult<std::string> generate_magic_link_html(const std::string& lecture_id, const std::optional<std::string>& dest,
                                                DbState& state, const app::AppHandle& app) {
    LUMORA_TRY(auto scope, scope_of(app, state));
    // An absent dest is passed on as absent, and the command answers with a string whether or not
    // one is given.
    return exports::magic_link_page(*state.pool, scope, lecture_id, dest);
}

// The dispatcher looks each entry up by name, so the order of the lines has no effect.
const app::Binding kExportCommands[] = {
    app::bind<sig::export_lecture, &export_lecture>(),
    app::bind<sig::sync_meeting_to_markdown, &sync_meeting_to_markdown>(),
    app::bind<sig::folder_export, &folder_export>(),
    app::bind<sig::folder_import, &folder_import>(),
    app::bind<sig::export_folder_cram_sheet, &export_folder_cram_sheet>(),
    app::bind<sig::save_text_file, &save_text_file>(),
    app::bind<sig::save_pdf_base64, &save_pdf_base64>(),
    app::bind<sig::generate_highlights_reel, &generate_highlights_reel>(),
    app::bind<sig::generate_magic_link_html, &generate_magic_link_html>(),
};

}  // namespace

std::span<const app::Binding> export_commands() { return kExportCommands; }

}  // namespace lumora::commands
