// The desktop shell as the back end sees it: windows addressed by label ("main",
// "copilot"), opening files with their default application, and exit. The GTK shell, the
// headless shell and test shells implement it. Window requests are carried out on the
// shell's own event-loop thread; each call waits for its outcome and gives success or the
// shell's error text.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace lumora::platform {

enum class WindowRequest { Show, Hide, Minimize, Unminimize, Maximize, Unmaximize, SetFocus };

class Shell {
public:
    virtual ~Shell() = default;

    virtual bool window_exists(std::string_view label) = 0;
    virtual Result<void, std::string> window_request(std::string_view label, WindowRequest request) = 0;
    virtual Result<bool, std::string> window_is_maximized(std::string_view label) = 0;
    // Builds a new, visible "main" window (after the old one was destroyed).
    virtual Result<void, std::string> build_main_window() = 0;

    // Opens a file with its default application; never waits and never fails.
    virtual void open_with_shell(const std::string& path) = 0;
    // Asks the event loop to end the process with `code`.
    virtual void request_exit(int code) = 0;
};

}  // namespace lumora::platform
