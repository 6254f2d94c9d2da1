#include "commands/export/commands.hpp"

#include "services/export/bundle.hpp"
#include "services/export/cram_sheet.hpp"
#include "services/export/file_saving.hpp"
#include "services/export/files.hpp"
#include "services/export/lecture_export.hpp"
#include "services/export/meeting_export.hpp"
#include "services/export/share_page.hpp"

namespace lumora::commands {
namespace {

AppResult<void> export_lecture(const std::string& lecture_id, const std::string& format, const std::string& dest,
                               DbState& state) {
    return exports::export_lecture_file(*state.pool, lecture_id, format, dest);
}

AppResult<bool> sync_meeting_to_markdown(const std::string& lecture_id, DbState& state) {
    LUMORA_TRY(auto written, exports::auto_export_meeting_markdown(*state.pool, lecture_id));
    return written.has_value();
}

// The options must decode, but the bundle is the same whatever they say.
AppResult<void> folder_export(DbState& state, const std::string& id, const std::string& dest,
                              const args::ExportOptions&) {
    return exports::export_folder_bundle(*state.pool, id, dest);
}

AppResult<void> folder_import(const std::string& src, DbState& state) {
    return exports::import_folder_bundle(*state.pool, src);
}

AppResult<void> export_folder_cram_sheet(const std::string& folder_id, const std::string& dest, DbState& state) {
    return exports::export_folder_cram_sheet(*state.pool, folder_id, dest);
}

AppResult<std::string> save_text_file(const std::string& path, const std::string& content) {
    LUMORA_CHECK(exports::write_with_folders(path, content));
    return path;
}

AppResult<std::string> save_pdf_base64(const std::string& path, const std::string& base64_content) {
    LUMORA_CHECK(exports::save_pdf_base64(path, base64_content));
    return path;
}

AppResult<void> generate_highlights_reel(const std::string& lecture_id,
                                         const std::vector<args::HighlightSegment>& segments, const std::string& dest,
                                         DbState& state, const app::AppHandle&) {
    return exports::write_highlight_reel(*state.pool, lecture_id, segments.size(), dest);
}

AppResult<std::string> generate_magic_link_html(const std::string& lecture_id, const std::optional<std::string>& dest,
                                                DbState& state) {
    return exports::magic_link_page(*state.pool, lecture_id, dest);
}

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
