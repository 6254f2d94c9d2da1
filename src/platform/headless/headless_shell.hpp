// The shell without a display: windows are plain state (tests observe it), opening a file
// is recorded instead of starting a viewer, and exit is delivered to a callback.
#pragma once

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
    HeadlessShell();

    bool window_exists(std::string_view label) override;
    Result<void, std::string> window_request(std::string_view label, WindowRequest request) override;
    Result<bool, std::string> window_is_maximized(std::string_view label) override;
    Result<void, std::string> build_main_window() override;
    void open_with_shell(const std::string& path) override;
    void request_exit(int code) override;

    // --- observation and control (tests, the headless run loop) ---------------------------
    std::optional<WindowState> window(const std::string& label) const;
    void destroy_window(const std::string& label);
    std::vector<std::string> opened_paths() const;
    void on_exit(std::function<void(int)> callback);
    // Makes the next window requests fail with `text` (empty: succeed again).
    void fail_requests_with(std::string text);

private:
    mutable std::mutex mu_;
    std::map<std::string, WindowState, std::less<>> windows_;
    std::vector<std::string> opened_;
    std::function<void(int)> exit_;
    std::string failure_;
};

}  // namespace lumora::platform
