// The capture commands: native audio capture (start, stop) and the media the front end stores
// itself (video chunks, key frames).
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> capture_commands();

}  // namespace lumora::commands
