// The plugins behind execute_integration and push_task_to_notion, one file each; service.hpp
// states what they send and their errors.
#pragma once

#include "services/integrations/service.hpp"

namespace lumora::integrations {

AppResult<json::Value> slack_export(const Config& config, const args::ExecuteIntegrationInput& input);  // slack.cpp
AppResult<json::Value> drive_export(const Config& config, const args::ExecuteIntegrationInput& input);  // drive.cpp

}  // namespace lumora::integrations
