// Entry points of the bridge that other subsystems define: the image services of the key-frame
// choice (the intelligence pipeline). The broadcast to connected extensions is in broadcast.hpp.
// Those not landed yet have their bodies in pending.cpp; a subsystem that lands defines its
// function in its own file and deletes the body there.
#pragma once

#include <string>

#include "services/extension/snapshots.hpp"

namespace lumora::extension {

// The image services used by the live key-frame choice.
FrameServices& pipeline_frame_services();

}  // namespace lumora::extension
