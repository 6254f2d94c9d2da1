/*
 * Keeps windows, tray and opened items as plain state, with one mutex guarding all of it. Work
 * handed to post() waits in a queue until run_loop() or run_pending() takes it out and runs it on
 * the calling thread. Tasks, dialog answers and the exit callback run after the mutex is released,
 * because it is not recursive and they may call the shell again. Closing the last window goes
 * through request_exit(), which also wakes the loop.
 */
#include "shell/headless/headless_shell.hpp"

namespace lumora::platform {

HeadlessShell::HeadlessShell(bool with_windows) {
    if (!with_windows) return;
    // Both configured windows exist from the start, hidden.
    windows_["main"] = WindowState{};
    windows_["copilot"] = WindowState{};
}

void HeadlessShell::post(UniqueTask task) {
    {
        std::lock_guard lock(mu_);
        queue_.push_back(std::move(task));
    }
    cv_.notify_all();
}

int HeadlessShell::run_loop() {
    for (;;) {
        UniqueTask task;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return exit_code_.has_value() || !queue_.empty(); });
            // Tested before the queue, so tasks still waiting when exit is requested are left
            // unrun. The code is never cleared: a later run_loop() returns it at once.
            if (exit_code_) return *exit_code_;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

void HeadlessShell::run_pending() {
    std::deque<UniqueTask> tasks;
    {
        std::lock_guard lock(mu_);
        // Taking the whole queue in one swap fixes the batch: a task that posts another leaves it
        // for the next call.
        tasks.swap(queue_);
    }
    for (auto& t : tasks) t();
}

bool HeadlessShell::window_exists(std::string_view label) {
    std::lock_guard lock(mu_);
    return windows_.find(label) != windows_.end();
}

Result<void, std::string> HeadlessShell::window_request(std::string_view label, WindowRequest request) {
    bool last_closed = false;
    {
        std::lock_guard lock(mu_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return Err{std::string("window not found")};
        // The label is checked first, so an unknown window reports "window not found" even while a
        // failure text is set.
        if (!failure_.empty()) return Err{failure_};
        WindowState& w = it->second;
        switch (request) {
            case WindowRequest::Show: w.visible = true; break;
            case WindowRequest::Hide:
                w.visible = false;
                w.focused = false;
                break;
            case WindowRequest::Minimize:
                w.minimized = true;
                w.focused = false;
                break;
            case WindowRequest::Unminimize: w.minimized = false; break;
            case WindowRequest::Maximize: w.maximized = true; break;
            case WindowRequest::Unmaximize: w.maximized = false; break;
            case WindowRequest::SetFocus:
                // Focus is exclusive, so it is cleared everywhere first. A hidden or minimized
                // window can take it too; its other flags stay as they are.
                for (auto& [_, other] : windows_) other.focused = false;
                w.focused = true;
                break;
            case WindowRequest::Close:
                // `w` refers into the erased entry and must not be used after this. With both
                // windows present, closing `main` leaves `last_closed` false; closing `copilot`
                // next sets it.
                windows_.erase(it);
                last_closed = windows_.empty();
                break;
            case WindowRequest::StartDragging: break;  // nothing on screen to move
        }
    }
    // The process ends when its last window is gone.
    if (last_closed) request_exit(0);
    return {};
}

Result<bool, std::string> HeadlessShell::window_query(std::string_view label, WindowQuery query) {
    std::lock_guard lock(mu_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return Err{std::string("window not found")};
    if (!query_failure_.empty()) return Err{query_failure_};
    const WindowState& w = it->second;
    switch (query) {
        case WindowQuery::Visible: return w.visible;
        case WindowQuery::Minimized: return w.minimized;
        case WindowQuery::Maximized: return w.maximized;
        case WindowQuery::Focused: return w.focused;
    }
    return false;
}

Result<void, std::string> HeadlessShell::build_main_window() {
    std::lock_guard lock(mu_);
    if (!build_failure_.empty()) return Err{build_failure_};
    if (windows_.count("main")) return Err{std::string("a window with label `main` already exists")};
    // Visible at once, unlike the constructor's windows, but not focused.
    windows_["main"] = WindowState{true, false, false, false};
    return {};
}

Result<void, std::string> HeadlessShell::create_tray(TraySpec spec) {
    std::lock_guard lock(mu_);
    if (!build_failure_.empty()) return Err{build_failure_};
    tray_ = std::move(spec);
    return {};
}

void HeadlessShell::open_with_shell(const std::string& path) {
    std::lock_guard lock(mu_);
    opened_.push_back(path);
}

void HeadlessShell::open_url(const std::string& url) {
    std::lock_guard lock(mu_);
    urls_.push_back(url);
}

namespace {
constexpr const char* kNoDialogs = "native dialogs need the desktop windows";
}

void HeadlessShell::show_message_dialog(std::string_view, MessageDialogSpec spec, MessageDialogDone done) {
    std::optional<bool> answer;
    {
        std::lock_guard lock(mu_);
        last_message_ = std::move(spec);
        answer = confirmed_;
    }
    // Tests whether an answer was set, not its value: `false` is passed on as an answer. It stays
    // set for later dialogs until answer_dialogs_with() replaces it.
    if (answer)
        done(*answer);
    else
        done(Err{std::string(kNoDialogs)});
}

void HeadlessShell::show_file_dialog(std::string_view, FileDialogSpec spec, FileDialogDone done) {
    // The outer optional says whether an answer was set; the inner one goes to `done` as it is, so
    // an empty inner value is still an answer, not an error.
    std::optional<std::optional<std::vector<std::string>>> answer;
    {
        std::lock_guard lock(mu_);
        last_file_ = std::move(spec);
        answer = picked_;
    }
    if (answer)
        done(*answer);
    else
        done(Err{std::string(kNoDialogs)});
}

void HeadlessShell::answer_dialogs_with(std::optional<bool> confirmed,
                                        std::optional<std::optional<std::vector<std::string>>> picked) {
    std::lock_guard lock(mu_);
    confirmed_ = confirmed;
    picked_ = std::move(picked);
}

std::optional<MessageDialogSpec> HeadlessShell::last_message_dialog() const {
    std::lock_guard lock(mu_);
    return last_message_;
}

std::optional<FileDialogSpec> HeadlessShell::last_file_dialog() const {
    std::lock_guard lock(mu_);
    return last_file_;
}

void HeadlessShell::request_exit(int code) {
    std::function<void(int)> cb;
    {
        std::lock_guard lock(mu_);
        // The first code wins for the loop, while the callback gets each call's own: after
        // request_exit(0) and request_exit(3), run_loop() returns 0 and the callback has seen 0,
        // then 3.
        if (!exit_code_) exit_code_ = code;
        cb = exit_;
    }
    cv_.notify_all();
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
    // Unlike a Close request, removing the last window here requests no exit, and an unknown label
    // changes nothing.
    windows_.erase(label);
}

std::vector<std::string> HeadlessShell::opened_paths() const {
    std::lock_guard lock(mu_);
    return opened_;
}

std::vector<std::string> HeadlessShell::opened_urls() const {
    std::lock_guard lock(mu_);
    return urls_;
}

const TraySpec* HeadlessShell::tray() const {
    std::lock_guard lock(mu_);
    return tray_ ? &*tray_ : nullptr;
}

void HeadlessShell::on_exit(std::function<void(int)> callback) {
    std::lock_guard lock(mu_);
    exit_ = std::move(callback);
}

void HeadlessShell::fail_requests_with(std::string text) {
    std::lock_guard lock(mu_);
    failure_ = std::move(text);
}

void HeadlessShell::fail_queries_with(std::string text) {
    std::lock_guard lock(mu_);
    query_failure_ = std::move(text);
}

void HeadlessShell::fail_builds_with(std::string text) {
    std::lock_guard lock(mu_);
    build_failure_ = std::move(text);
}

}  // namespace lumora::platform
