// The learning-progress commands: the review schedule of study items, topic mastery and the
// analytics, the reset of the learning history, the saved study position of a lecture, the
// daily plan and the study coach. Each body reads the clock once and calls services/learning:
// rules.hpp (the pure rules), schedule.hpp, mastery.hpp, session.hpp and plan.hpp.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> learning_commands();

}  // namespace lumora::commands
