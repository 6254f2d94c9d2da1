// The key-frame commands: the batch selection (extract_keyframes), the scene count
// (analyze_video_scenes) and the reading of key frames (run_ocr_on_keyframes).
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> keyframes_commands();

}  // namespace lumora::commands
