// The integration commands: execute_integration (Slack, Google Drive, Gmail),
// push_task_to_notion and push_to_composio. Their bodies are the integration services
// (src/services/integrations/), with the program's addresses and time limits.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> integration_commands();

}  // namespace lumora::commands
