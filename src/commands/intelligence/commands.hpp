// The lecture intelligence commands with bodies: the lecture context (payload and content
// flags) and one multimodal question over a lecture.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> intelligence_commands();

}  // namespace lumora::commands
