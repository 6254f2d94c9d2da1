// The listing of every command's arguments (`lumora --dump-commands`), produced from the
// signature table, so that a change to any command's arguments shows in review as a change
// to the committed listing (tests/golden/commands.txt).
#pragma once

#include <string>

namespace lumora::app {

// One line per command, in table order: the name, then each argument in declaration order
// as "key: type" (injected arguments as "key: injected DbState" and the like). Then one
// line per record and enumeration that the arguments use, in name order, with its keys or
// variant names in declaration order.
std::string dump_commands();

}  // namespace lumora::app
