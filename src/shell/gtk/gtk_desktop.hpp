// The desktop shell on GTK 3 and WebKitGTK 4.1. This header is free of toolkit headers:
// the program's entry point hands `open_desktop` to `run`, and nothing else needs more.
#pragma once

#include <memory>
#include <string>

#include "app/desktop.hpp"

namespace lumora::gtk {

// Opens the display (an error when there is none) and builds the shell; on the main thread.
Result<std::shared_ptr<app::DesktopShell>, std::string> open_desktop(int& argc, char**& argv,
                                                                     const app::DesktopOptions& options);

}  // namespace lumora::gtk
