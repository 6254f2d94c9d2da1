/*
 * Passes the folder note commands to the folder notes service, giving it the database pool and
 * returning its results unchanged. Notes are created and listed by folder id, but changed and
 * deleted by their own id.
 */
#include "commands/folder_notes/commands.hpp"

#include "services/folder_notes/folder_notes.hpp"

namespace lumora::commands {
namespace {

using records::FolderNote;

// There is no parameter for the body, so a note's text arrives through update_folder_note. The
// kind is plain text here and is not checked before the service sees it.
AppResult<FolderNote> create_folder_note(DbState& state, const std::string& folder_id, const std::string& kind,
                                         const std::string& title) {
    return folder_notes::create_folder_note(*state.pool, folder_id, kind, title);
}

AppResult<std::vector<FolderNote>> get_folder_notes(DbState& state, const std::string& folder_id) {
    return folder_notes::list_folder_notes(*state.pool, folder_id);
}

// Each field is optional on its own, so the service can tell a field that was not sent from one
// sent as empty text.
AppResult<FolderNote> update_folder_note(DbState& state, const std::string& id, const std::optional<std::string>& title,
                                         const std::optional<std::string>& body_md) {
    return folder_notes::update_folder_note(*state.pool, id, title, body_md);
}

AppResult<void> delete_folder_note(DbState& state, const std::string& id) {
    return folder_notes::delete_folder_note(*state.pool, id);
}

const app::Binding kFolderNotesCommands[] = {
    app::bind<sig::create_folder_note, &create_folder_note>(),
    app::bind<sig::get_folder_notes, &get_folder_notes>(),
    app::bind<sig::update_folder_note, &update_folder_note>(),
    app::bind<sig::delete_folder_note, &delete_folder_note>(),
};

}  // namespace

std::span<const app::Binding> folder_notes_commands() { return kFolderNotesCommands; }

}  // namespace lumora::commands
