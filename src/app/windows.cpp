/*
 * Carries window commands, tray events and second starts to the shell's "main" window. A tray
 * click takes the path of the menu's "open" item, which ends in reveal_main_window. Failed
 * requests reach the caller only through the two command routines.
 */
#include "app/windows.hpp"

namespace lumora::app {

void reveal_main_window(platform::Shell& shell) {
    (void)shell.window_request(kMainWindow, platform::WindowRequest::Show);
    (void)shell.window_request(kMainWindow, platform::WindowRequest::Unminimize);
    (void)shell.window_request(kMainWindow, platform::WindowRequest::SetFocus);
}

Result<void, std::string> build_main_window(platform::Shell& shell) { return shell.build_main_window(); }

AppResult<void> request_main_window(platform::Shell& shell, platform::WindowRequest request) {
    // A missing window counts as success, so a command that comes after "main" has gone does not
    // fail.
    if (!shell.window_exists(kMainWindow)) return {};
    if (auto r = shell.window_request(kMainWindow, request); !r.ok()) return Err{AppError::internal(r.error())};
    return {};
}

AppResult<void> toggle_main_maximized(platform::Shell& shell) {
    if (!shell.window_exists(kMainWindow)) return {};
    const auto maximized = shell.window_is_maximized(kMainWindow);
    // ok() is tested before the value is read; a failed query thus leads to Maximize.
    const bool is_max = maximized.ok() && *maximized;
    return request_main_window(shell, is_max ? platform::WindowRequest::Unmaximize : platform::WindowRequest::Maximize);
}

void on_tray_menu_event(const AppHandle& app, std::string_view item_id) {
    auto& shell = app->shell();
    if (item_id == "open") {
        // Unlike a second start, the tray does not build the window again when it is gone.
        if (shell.window_exists(kMainWindow)) reveal_main_window(shell);
    } else if (item_id == "quit") {
        shell.request_exit(0);
    }
}

void on_tray_icon_event(const AppHandle& app, const platform::TrayIconEvent& event) {
    using platform::TrayIconEvent;
    // Acting on the release alone keeps one press and release from revealing the window twice.
    if (event.kind == TrayIconEvent::Kind::Click && event.button == platform::MouseButton::Left &&
        event.state == platform::ButtonState::Up)
        on_tray_menu_event(app, "open");
}

void on_second_instance(const AppHandle& app, const std::vector<std::string>&, const std::string&) {
    auto& shell = app->shell();
    if (shell.window_exists(kMainWindow)) {
        reveal_main_window(shell);
        return;
    }
    // Built visible; no further request.
    (void)build_main_window(shell);
}

}  // namespace lumora::app
