// The lecture library's command group: listing and fetching, edits and moves, trash, tags,
// the dashboard, and the batch and undo commands.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> library_commands();

}  // namespace lumora::commands
