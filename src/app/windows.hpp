// The routines around window "main": reveal and rebuild, the tray's two handlers and the
// second-instance callback. They always address "main", never "copilot", and ignore the
// outcome of every window request. They run on the shell's event-loop thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "core/error.hpp"
#include "platform/shell.hpp"

namespace lumora::app {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kCopilotWindow = "copilot";

// Show, then unminimize, then focus "main"; each result ignored.
void reveal_main_window(platform::Shell& shell);
// A new visible "main" (after the old one was destroyed), or the shell's error.
Result<void, std::string> build_main_window(platform::Shell& shell);

// The window commands' request: always to "main", whichever window calls. Nothing happens
// when "main" is absent; a refused request is Internal with the shell's text.
AppResult<void> request_main_window(platform::Shell& shell, platform::WindowRequest request);
// Unmaximizes "main" when it is maximized, else maximizes it (a failed query counts as not
// maximized); as request_main_window otherwise.
AppResult<void> toggle_main_maximized(platform::Shell& shell);

// The tray menu: "open" reveals "main" when it exists, "quit" asks for exit code 0.
void on_tray_menu_event(const AppHandle& app, std::string_view item_id);
// The tray icon: a left click released acts like "open"; every other event does nothing.
void on_tray_icon_event(const AppHandle& app, const platform::TrayIconEvent& event);
// A second start handed over: its arguments and working directory are ignored. "main" is
// revealed, or built when it is gone (a failed build is dropped).
void on_second_instance(const AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace lumora::app
