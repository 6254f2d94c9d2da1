// The OCR queue commands: read one screenshot's text in the background, and count a lecture's
// screenshots still waiting for it.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> ocr_commands();

}  // namespace lumora::commands
