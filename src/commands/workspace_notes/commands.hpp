// The workspace note commands: create, list, update, delete.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> workspace_notes_commands();

}  // namespace lumora::commands
