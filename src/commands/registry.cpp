#include "commands/registry.hpp"

#include "commands/core/commands.hpp"

namespace lumora::commands {

std::vector<std::span<const app::Binding>> all_groups() {
    return {
        core_commands(),
    };
}

}  // namespace lumora::commands
