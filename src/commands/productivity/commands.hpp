// The student-productivity commands: night-before plan, auto bookmarks, skip segments, exam
// predictions, the one-page cheat sheet and the assignment helper, all sample answers.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> productivity_commands();

}  // namespace lumora::commands
