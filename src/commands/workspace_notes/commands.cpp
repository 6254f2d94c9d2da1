/*
 * Passes the workspace note commands to the note service, lending it the pool from DbState, and
 * publishes them as a table of bindings. The handlers add no checks of their own: results and
 * errors come back exactly as the service gives them.
 */
#include "commands/workspace_notes/commands.hpp"

#include "services/workspace_notes/workspace_notes.hpp"

namespace lumora::commands {
namespace {

using records::WorkspaceNote;

AppResult<WorkspaceNote> create_workspace_note(DbState& state, const std::string& title, const std::string& content) {
    return workspace_notes::create_workspace_note(*state.pool, title, content);
}

AppResult<std::vector<WorkspaceNote>> get_workspace_notes(DbState& state) {
    return workspace_notes::list_workspace_notes(*state.pool);
}

AppResult<WorkspaceNote> update_workspace_note(DbState& state, const std::string& id,
                                               const std::optional<std::string>& title,
                                               const std::optional<std::string>& content,
                                               const std::optional<bool>& is_pinned,
                                               const std::optional<std::vector<std::string>>& tags) {
    // The braces fill the service's argument by position, and title and content share a type, so
    // their order matters. A call that only pins a note passes {nullopt, nullopt, true, nullopt},
    // which keeps absent fields distinct from empty ones.
    return workspace_notes::update_workspace_note(*state.pool, id, {title, content, is_pinned, tags});
}

AppResult<void> delete_workspace_note(DbState& state, const std::string& id) {
    return workspace_notes::delete_workspace_note(*state.pool, id);
}

// A new handler needs a row here to be reachable.
const app::Binding kWorkspaceNotesCommands[] = {
    app::bind<sig::create_workspace_note, &create_workspace_note>(),
    app::bind<sig::get_workspace_notes, &get_workspace_notes>(),
    app::bind<sig::update_workspace_note, &update_workspace_note>(),
    app::bind<sig::delete_workspace_note, &delete_workspace_note>(),
};

}  // namespace

std::span<const app::Binding> workspace_notes_commands() { return kWorkspaceNotesCommands; }

}  // namespace lumora::commands
