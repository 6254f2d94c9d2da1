// The desktop shell as a module loaded at run time: lumora-desktop.so beside the program, built
// from src/shell/gtk/. The program itself links no toolkit, so a process that shows no window
// (--headless, the browser's native-messaging host, a start without a display) never maps GTK,
// WebKit or the libraries they bring.
//
// The module links against the program: its undefined symbols are the program's own (the
// program exports them), resolved when the module is loaded (RTLD_NOW, so a module that does
// not fit fails to load instead of failing later). It stays loaded until the process ends.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/desktop.hpp"

namespace lumora::shell {

// The module's file name, and its one entry point: C linkage, so it is found by this name.
inline constexpr const char* kDesktopModuleName = "lumora-desktop.so";
inline constexpr const char* kDesktopEntryName = "lumora_desktop_open";
using DesktopOpened = Result<std::shared_ptr<app::DesktopShell>, std::string>;
using DesktopEntry = DesktopOpened(int& argc, char**& argv, const app::DesktopOptions& options);

// <folder of the running program>/lumora-desktop.so (/proc/self/exe, links resolved).
std::filesystem::path desktop_module_path();

// Whether the environment names a display (DISPLAY or WAYLAND_DISPLAY, not empty).
bool display_named();

// Opens the desktop shell through the module, on the main thread. Errors, without loading
// anything when there is no display: "cannot open the display" (also the toolkit's answer when
// the named display cannot be reached), "cannot load the desktop module: {loader's text}".
DesktopOpened open_desktop(int& argc, char**& argv, const app::DesktopOptions& options);

}  // namespace lumora::shell
