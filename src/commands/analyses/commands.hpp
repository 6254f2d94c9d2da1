// The lecture analyses: conversation analytics, translation, highlight reel, knowledge graph,
// podcast script, pre-meeting brief, cross-lecture insights, patterns and comparison.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> analyses_commands();

}  // namespace lumora::commands
