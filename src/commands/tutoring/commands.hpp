// The one-shot AI questions and tutoring commands: lecture, folder and library questions, the
// memory chat, the workspace assistant and action links, teaching mode, grill-me, note
// expansion and the scoped-chat opener. The tutor action itself is bound with the Gemini
// commands.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> tutoring_commands();

}  // namespace lumora::commands
