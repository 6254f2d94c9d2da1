// The quiz commands: the questions of a lecture, AI questions, and graded quiz sessions.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> quiz_commands();

}  // namespace lumora::commands
