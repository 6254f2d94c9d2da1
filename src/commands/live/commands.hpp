// The live co-pilot's commands: decision detection and confirmation, interview coaching, note
// enhancement, the scratchpad and the meeting demonstration. (The live transcription of
// audio chunks is the Gemini media group's.)
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> live_commands();

}  // namespace lumora::commands
