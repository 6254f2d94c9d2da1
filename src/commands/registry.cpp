#include "commands/registry.hpp"

#include "commands/library/commands.hpp"
#include "commands/settings/commands.hpp"
#include "commands/storage/commands.hpp"

namespace lumora::commands {

std::vector<std::span<const app::Binding>> all_groups() {
    return {
        settings_commands(),
        storage_commands(),
        library_commands(),
    };
}

}  // namespace lumora::commands
