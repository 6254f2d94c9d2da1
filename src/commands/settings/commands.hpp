// The settings, API key, provider token and provider configuration commands.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> settings_commands();

}  // namespace lumora::commands
