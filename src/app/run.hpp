#pragma once

namespace lumora::app {

// Entry of the program: scans the command line, builds the shell and runs until exit.
int run(int argc, char** argv);

}  // namespace lumora::app
