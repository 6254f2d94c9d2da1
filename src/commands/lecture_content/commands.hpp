// Commands over a lecture's content: transcripts and summaries, notes and their versions,
// screenshots, files as base64, timeline and bookmarks, merge and duplicate, video deletion
// and trimming.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> lecture_content_commands();

}  // namespace lumora::commands
