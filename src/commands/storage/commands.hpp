// The storage commands: layout, relocation, breakdown, media deletes and the backup.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> storage_commands();

}  // namespace lumora::commands
