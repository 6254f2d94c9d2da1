#include "commands/registry.hpp"

#include "commands/library/commands.hpp"

namespace lumora::commands {

std::vector<std::span<const app::Binding>> all_groups() {
    return {
        library_commands(),
    };
}

}  // namespace lumora::commands
