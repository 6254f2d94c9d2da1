// The desktop shell as a module loaded at run time: lumora-desktop.so beside the program, built
// from src/shell/gtk/. The program itself links no toolkit, so a process that shows no window
// (--headless, the browser's native-messaging host, a start without a display) never maps GTK,
// WebKit or the libraries they bring.
//
// The module links against the program: its undefined symbols are the program's own (the
// program exports them), resolved when the module is loaded (RTLD_NOW, so a module that does
// not fit fails to load instead of failing later). It stays loaded until the process ends.
#pragma once

#include <memory>
#include <string>

#include "app/desktop.hpp"

namespace lumora::shell {

// The module's file name, and its one entry point: C linkage, so it is found by this name.
inline constexpr const char* kDesktopModuleName = "lumora-desktop.so";
inline constexpr const char* kDesktopEntryName = "lumora_desktop_open";
using DesktopOpened = Result<std::shared_ptr<app::DesktopShell>, std::string>;
using DesktopEntry = DesktopOpened(int& argc, char**& argv, const app::DesktopOptions& options);

// Opens the desktop shell through the module (<folder of the running program>/lumora-desktop.so,
// links resolved), on the main thread. Errors: "cannot open the display" when neither DISPLAY nor
// WAYLAND_DISPLAY names one (nothing is loaded then), and the toolkit's same answer when the named
// display cannot be reached; "cannot load the desktop module: {loader's text}".
DesktopOpened open_desktop(int& argc, char**& argv, const app::DesktopOptions& options);

}  // namespace lumora::shell
