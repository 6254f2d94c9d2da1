// The search commands: the universal search of the palette, the index rebuild and status, and
// the stress-test seeding.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> search_commands();

}  // namespace lumora::commands
