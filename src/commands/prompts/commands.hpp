// The saved-prompt commands: list, create, update, delete and the favourite flag.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> prompts_commands();

}  // namespace lumora::commands
