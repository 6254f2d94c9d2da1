// The lecture artifact commands: listing, reading and regenerating artifacts, queueing the
// intelligence run, the action items gathered across lectures, soundbites and transcript
// comments.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> artifacts_commands();

}  // namespace lumora::commands
