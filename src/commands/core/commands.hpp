// The application core's own commands: the database health check, the front end's log,
// the three window commands of the undecorated main window and opening a file.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> core_commands();

}  // namespace lumora::commands
