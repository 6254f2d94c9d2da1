// Every group of command bodies, one line each. A command without a body answers
// "not implemented" after reading its arguments.
#pragma once

#include <span>
#include <vector>

#include "app/command.hpp"

namespace lumora::commands {

std::vector<std::span<const app::Binding>> all_groups();

}  // namespace lumora::commands
