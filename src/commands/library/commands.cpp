#include "commands/library/commands.hpp"

#include "commands/library/bodies.hpp"

namespace lumora::commands {
namespace {

namespace lib = library;

const app::Binding kLibraryCommands[] = {
    app::bind<sig::lectures_list, &lib::lectures_list>(),
    app::bind<sig::lectures_list_trash, &lib::lectures_list_trash>(),
    app::bind<sig::lectures_get, &lib::lectures_get>(),
    app::bind<sig::lectures_update, &lib::lectures_update>(),
    app::bind<sig::move_lectures, &lib::move_lectures>(),
    app::bind<sig::lectures_delete, &lib::lectures_delete>(),
    app::bind<sig::lectures_restore, &lib::lectures_restore>(),
    app::bind<sig::lectures_hard_delete, &lib::lectures_hard_delete>(),
    app::bind<sig::lectures_empty_trash, &lib::lectures_empty_trash>(),
    app::bind<sig::lecture_add_tag, &lib::lecture_add_tag>(),
    app::bind<sig::lecture_remove_tag, &lib::lecture_remove_tag>(),
    app::bind<sig::tags_list, &lib::tags_list>(),
    app::bind<sig::dashboard_summary, &lib::dashboard_summary>(),
    app::bind<sig::batch_export, &lib::batch_export>(),
    app::bind<sig::batch_generate, &lib::batch_generate>(),
    app::bind<sig::batch_assign_metadata, &lib::batch_assign_metadata>(),
    app::bind<sig::undo_last_action, &lib::undo_last_action>(),
    app::bind<sig::get_undoable_action, &lib::get_undoable_action>(),
};

}  // namespace

std::span<const app::Binding> library_commands() { return kLibraryCommands; }

}  // namespace lumora::commands
