#include "commands/registry.hpp"

#include "commands/lecture_content/lecture_content.hpp"

namespace lumora::commands {

std::vector<std::span<const app::Binding>> all_groups() {
    return {
        lecture_content_commands(),
    };
}

}  // namespace lumora::commands
