#include "commands/registry.hpp"

#include "commands/lecture_content/lecture_content.hpp"
#include "commands/settings/commands.hpp"
#include "commands/storage/commands.hpp"

namespace lumora::commands {

std::vector<std::span<const app::Binding>> all_groups() {
    return {
        lecture_content_commands(),
        settings_commands(),
        storage_commands(),
    };
}

}  // namespace lumora::commands
