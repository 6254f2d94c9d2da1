// The collection commands: create, list, delete, and the memberships of lectures.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> collections_commands();

}  // namespace lumora::commands
