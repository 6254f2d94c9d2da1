// The browser-extension WebSocket commands (is_extension_connected,
// trigger_extension_recording) and the Google authorization address (google_auth_url).
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> extension_commands();

}  // namespace lumora::commands
