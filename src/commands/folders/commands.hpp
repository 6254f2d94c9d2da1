// The folder commands: list and tree, creation and edits, flags, moves and order, the lock,
// trash and deletion, duplication, the statistics and the folder page, folder suggestions.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> folder_commands();

}  // namespace lumora::commands
