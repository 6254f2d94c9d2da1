/*
 * Keeps windows as entries in a map from label to flags, and changes those flags where a real
 * shell would talk to a display. Requests from the program and the observing calls take the same
 * mutex, so they may come from different threads. Window requests and the maximized query can be
 * made to fail with a set text, which stays in force until it is replaced by an empty one. Results
 * are handed out as copies, so a caller holds a snapshot that later requests do not change.
 */
#include "platform/headless/headless_shell.hpp"

namespace lumora::platform {

HeadlessShell::HeadlessShell() {
    // Both configured windows exist from the start, hidden.
    windows_["main"] = WindowState{};
    windows_["copilot"] = WindowState{};
}

bool HeadlessShell::window_exists(std::string_view label) {
    std::lock_guard lock(mu_);
    return windows_.find(label) != windows_.end();
}

Result<void, std::string> HeadlessShell::window_request(std::string_view label, WindowRequest request) {
    std::lock_guard lock(mu_);
    auto it = windows_.find(label);
    // An unknown label is reported before the set failure, so a missing window gives the same
    // error in both modes.
    if (it == windows_.end()) return Err{std::string("window not found")};
    if (!failure_.empty()) return Err{failure_};
    WindowState& w = it->second;
    switch (request) {
        case WindowRequest::Show: w.visible = true; break;
        // Hiding and minimizing take the focus away, but showing or restoring a window does not
        // give it back; that needs SetFocus.
        case WindowRequest::Hide: w.visible = false; w.focused = false; break;
        case WindowRequest::Minimize: w.minimized = true; w.focused = false; break;
        case WindowRequest::Unminimize: w.minimized = false; break;
        case WindowRequest::Maximize: w.maximized = true; break;
        case WindowRequest::Unmaximize: w.maximized = false; break;
        case WindowRequest::SetFocus:
            // At most one window has the focus, so it is cleared everywhere before this one gets
            // it.
            for (auto& [_, other] : windows_) other.focused = false;
            w.focused = true;
            break;
    }
    return {};
}

Result<bool, std::string> HeadlessShell::window_is_maximized(std::string_view label) {
    std::lock_guard lock(mu_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return Err{std::string("window not found")};
    if (!failure_.empty()) return Err{failure_};
    return it->second.maximized;
}

Result<void, std::string> HeadlessShell::build_main_window() {
    std::lock_guard lock(mu_);
    // The constructor already creates "main", so this succeeds only after destroy_window("main").
    // The new window starts visible, unlike the first one.
    if (windows_.count("main")) return Err{std::string("a webview with label `main` already exists")};
    windows_["main"] = WindowState{true, false, false, false};
    return {};
}

void HeadlessShell::open_with_shell(const std::string& path) {
    std::lock_guard lock(mu_);
    opened_.push_back(path);
}

void HeadlessShell::request_exit(int code) {
    std::function<void(int)> cb;
    {
        std::lock_guard lock(mu_);
        // The callback is copied and then called without the lock, so it may call back into the
        // shell without a deadlock. With no callback set, the request has no effect.
        cb = exit_;
    }
    if (cb) cb(code);
}

std::optional<WindowState> HeadlessShell::window(const std::string& label) const {
    std::lock_guard lock(mu_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second;
}

void HeadlessShell::destroy_window(const std::string& label) {
    std::lock_guard lock(mu_);
    windows_.erase(label);
}

std::vector<std::string> HeadlessShell::opened_paths() const {
    std::lock_guard lock(mu_);
    return opened_;
}

void HeadlessShell::on_exit(std::function<void(int)> callback) {
    std::lock_guard lock(mu_);
    exit_ = std::move(callback);
}

void HeadlessShell::fail_requests_with(std::string text) {
    std::lock_guard lock(mu_);
    failure_ = std::move(text);
}

}  // namespace lumora::platform
