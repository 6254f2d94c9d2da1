#include "app/windows.hpp"

namespace lumora::app {

void reveal_main_window(platform::Shell& shell) {
    (void)shell.window_request(kMainWindow, platform::WindowRequest::Show);
    (void)shell.window_request(kMainWindow, platform::WindowRequest::Unminimize);
    (void)shell.window_request(kMainWindow, platform::WindowRequest::SetFocus);
}

Result<void, std::string> build_main_window(platform::Shell& shell) { return shell.build_main_window(); }

void on_tray_menu_event(const AppHandle& app, std::string_view item_id) {
    auto& shell = app->shell();
    if (item_id == "open") {
        if (shell.window_exists(kMainWindow)) reveal_main_window(shell);
    } else if (item_id == "quit") {
        shell.request_exit(0);
    }
}

void on_tray_icon_event(const AppHandle& app, const platform::TrayIconEvent& event) {
    using platform::TrayIconEvent;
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
