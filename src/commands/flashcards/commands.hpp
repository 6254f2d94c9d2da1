// The flashcard commands: list, due cards, create, edit, delete, review and AI decks.
#pragma once

#include <span>

#include "app/command.hpp"

namespace lumora::commands {

std::span<const app::Binding> flashcards_commands();

}  // namespace lumora::commands
