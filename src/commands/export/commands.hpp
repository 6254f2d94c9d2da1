// The export commands: lecture exports, the automatic meeting export on request, folder
// bundles and cram sheets, files the page composes, the highlight reel's placeholder and the
// shareable page. Their bodies are the export services (src/services/export/).
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> export_commands();

}  // namespace lumora::commands
