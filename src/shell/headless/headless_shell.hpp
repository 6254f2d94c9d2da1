// The shell without a display: windows are plain state (tests, and the window queries of
// the bridge, observe it), the tray is recorded, opening a file or URL is recorded instead
// of starting a viewer, and the event loop is a task queue on the thread that calls
// run_loop().
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace lumora::platform {

struct WindowState {
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
};

class HeadlessShell : public Shell {
public:
    // `with_windows` false: no window at all (the browser's host, which shows none).
    explicit HeadlessShell(bool with_windows = true);

    void post(UniqueTask task) override;
    bool window_exists(std::string_view label) override;
    Result<void, std::string> window_request(std::string_view label, WindowRequest request) override;
    Result<bool, std::string> window_query(std::string_view label, WindowQuery query) override;
    Result<void, std::string> build_main_window() override;
    Result<void, std::string> create_tray(TraySpec spec) override;
    void open_with_shell(const std::string& path) override;
    void open_url(const std::string& url) override;
    // Without a display there is no dialog: each fails, unless a test gave an answer.
    void show_message_dialog(std::string_view label, MessageDialogSpec spec, MessageDialogDone done) override;
    void show_file_dialog(std::string_view label, FileDialogSpec spec, FileDialogDone done) override;
    void request_exit(int code) override;

    // Runs posted tasks on the calling thread until request_exit; returns the exit code.
    int run_loop();
    // Runs the tasks posted so far on the calling thread (tests without a loop thread).
    void run_pending();

    // --- observation and control (tests) ------------------------------------------------
    std::optional<WindowState> window(const std::string& label) const;
    void destroy_window(const std::string& label);
    std::vector<std::string> opened_paths() const;
    std::vector<std::string> opened_urls() const;
    // The tray as created by setup (nothing before).
    const TraySpec* tray() const;
    void on_exit(std::function<void(int)> callback);
    // Makes the next window requests fail with `text` (empty: succeed again).
    void fail_requests_with(std::string text);
    // Makes the maximized query fail with `text` (empty: answer again).
    void fail_queries_with(std::string text);
    // Makes build_main_window and create_tray fail with `text` (empty: succeed again).
    void fail_builds_with(std::string text);
    // The answers of the next dialogs (nothing: they fail again), and what was asked.
    void answer_dialogs_with(std::optional<bool> confirmed,
                             std::optional<std::optional<std::vector<std::string>>> picked);
    std::optional<MessageDialogSpec> last_message_dialog() const;
    std::optional<FileDialogSpec> last_file_dialog() const;

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<UniqueTask> queue_;
    std::optional<int> exit_code_;
    std::map<std::string, WindowState, std::less<>> windows_;
    std::vector<std::string> opened_;
    std::vector<std::string> urls_;
    std::optional<TraySpec> tray_;
    std::function<void(int)> exit_;
    std::string failure_;
    std::string query_failure_;
    std::string build_failure_;
    std::optional<bool> confirmed_;
    std::optional<std::optional<std::vector<std::string>>> picked_;
    std::optional<MessageDialogSpec> last_message_;
    std::optional<FileDialogSpec> last_file_;
};

}  // namespace lumora::platform
