// The lecture-intelligence commands: start a run (generate_lecture_intelligence, and
// summary_generate, which always runs anew and also records a summaries row), read the stored
// result (get_lecture_intelligence) and the fixed processing status (get_processing_status).
// The run itself is services/pipeline/run.hpp; the stored result services/jobs/artifacts.hpp.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> lecture_intelligence_commands();

}  // namespace lumora::commands
