/*
 * Gathers the command groups into one list for the application. Each group's function returns a
 * span over its own table of bindings, and all_groups collects those spans without looking inside
 * them. Including a group's header is not enough to add it: its function must also be called in
 * the list.
 */
#include "commands/registry.hpp"

#include "commands/capture/commands.hpp"
#include "commands/chat/commands.hpp"
#include "commands/collections/commands.hpp"
#include "commands/core/commands.hpp"
#include "commands/export/commands.hpp"
#include "commands/extension/commands.hpp"
#include "commands/flashcards/commands.hpp"
#include "commands/folder_notes/commands.hpp"
#include "commands/folders/commands.hpp"
#include "commands/gemini/commands.hpp"
#include "commands/intelligence/commands.hpp"
#include "commands/keyframes/commands.hpp"
#include "commands/integrations/commands.hpp"
#include "commands/learning/commands.hpp"
#include "commands/lecture_content/commands.hpp"
#include "commands/lecture_intelligence/commands.hpp"
#include "commands/library/commands.hpp"
#include "commands/live/commands.hpp"
#include "commands/native/commands.hpp"
#include "commands/organization/commands.hpp"
#include "commands/quiz/commands.hpp"
#include "commands/search/commands.hpp"
#include "commands/settings/commands.hpp"
#include "commands/storage/commands.hpp"
#include "commands/workspace_notes/commands.hpp"

namespace lumora::commands {

// The vector is built anew on each call, but it holds spans, not copies of the bindings. A group
// must therefore return a span over storage that outlives the call, such as the namespace-scope
// arrays the groups use; a span over a local array would dangle as soon as the group's function
// returned.
std::vector<std::span<const app::Binding>> all_groups() {
    return {
        core_commands(),    settings_commands(),        storage_commands(),
        library_commands(), lecture_content_commands(), learning_commands(),
        folder_commands(),  export_commands(),
        chat_commands(),
        flashcards_commands(),
        quiz_commands(),
        gemini_commands(),
        intelligence_commands(),
        capture_commands(),
        native_commands(),
        extension_commands(),
        folder_notes_commands(),
        workspace_notes_commands(),
        collections_commands(),
        organization_commands(),
        keyframes_commands(),
        live_commands(),
        search_commands(),
        integration_commands(),
        lecture_intelligence_commands(),
    };
}

}  // namespace lumora::commands
