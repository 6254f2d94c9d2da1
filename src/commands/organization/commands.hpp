// The bulk lecture flag commands: set_pinned, set_favorite, set_archived.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> organization_commands();

}  // namespace lumora::commands
