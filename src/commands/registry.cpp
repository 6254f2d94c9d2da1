#include "commands/registry.hpp"

namespace lumora::commands {

std::vector<std::span<const app::Binding>> all_groups() {
    return {
    };
}

}  // namespace lumora::commands
