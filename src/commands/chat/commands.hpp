// The chat commands: scope resolution, conversations and the scoped chat turn.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> chat_commands();

}  // namespace lumora::commands
