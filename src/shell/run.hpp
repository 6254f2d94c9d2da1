#pragma once

#include "app/desktop.hpp"

namespace lumora::app {

// Entry of the program: scans the command line, builds the shell and runs until exit.
// `desktop` opens the desktop shell; without it, without a display, with --headless or when
// the browser started the program (an argument "chrome-extension://…") the program runs
// headless and serves its pages on the loopback bridge only.
int run(int argc, char** argv, const DesktopFactory& desktop = {});

}  // namespace lumora::app
