// The study-action commands: start a run over a scope, and read a run's status.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> study_actions_commands();

}  // namespace lumora::commands
