// The browser-extension status command and the outbound fetch commands.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> native_commands();

}  // namespace lumora::commands
