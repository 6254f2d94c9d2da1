// Entry points of the bridge that other subsystems define: the broadcast to connected
// extensions (the extension WebSocket server) and the image services of the key-frame choice
// (the intelligence pipeline). Those not landed yet have their bodies in pending.cpp; a
// subsystem that lands defines its function in its own file and deletes the body there.
#pragma once

#include <string>

#include "services/extension/snapshots.hpp"

namespace lumora::extension {

// The text to every open extension WebSocket; true when at least one connection took it.
bool broadcast_to_extensions(const std::string& text);

// The image services used by the live key-frame choice.
FrameServices& pipeline_frame_services();

}  // namespace lumora::extension
