// The search commands: the universal search of the palette, the index rebuild and status, the
// stress-test seeding; lecture full-text, folder and library search, semantic search and result
// summaries, the search history and suggestions, and the recently viewed lectures.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> search_commands();

}  // namespace lumora::commands
