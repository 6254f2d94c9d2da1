// The commands whose bodies are the Gemini media service's: the tutor actions and the live
// transcription of recorded audio chunks.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> gemini_commands();

}  // namespace lumora::commands
