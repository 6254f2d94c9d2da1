// The desktop shell as the back end sees it: an event loop, windows addressed by label
// ("main", "copilot"), the tray, opening files and URLs with the desktop's handlers, and
// exit. The GTK shell, the headless shell and test shells implement it.
//
// Threads: `post` may be called from any thread and runs the task on the shell's event-loop
// thread (the thread that runs the setup hook, the tray handlers and the second-instance
// callback). Window requests and queries may be called from any thread; the shell carries
// them out on its event-loop thread and each call waits for the outcome, giving success or
// the shell's error text. They must not be called from the event-loop thread while it waits
// for something else.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/task.hpp"

namespace lumora::platform {

// Close destroys the window (the shell's own close command); the program's window_close
// command only hides "main". StartDragging hands the window to the window manager for a move
// by the pointer, from the button press the window's page has just received (an error when no
// button is held in it); a shell without windows on screen answers success and does nothing.
enum class WindowRequest { Show, Hide, Minimize, Unminimize, Maximize, Unmaximize, SetFocus, Close, StartDragging };
enum class WindowQuery { Visible, Minimized, Maximized, Focused };

struct TrayMenuItem {
    std::string id;
    std::string text;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

// What happened on the tray icon. Only a click carries a button and a state.
struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave } kind = Kind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
};

struct TraySpec {
    std::vector<TrayMenuItem> items;
    std::string tooltip;
    // Both run on the event-loop thread.
    std::function<void(std::string_view item_id)> on_menu;
    std::function<void(const TrayIconEvent&)> on_icon;
};

// A native message or confirmation dialog.
struct MessageDialogSpec {
    enum class Kind { Info, Warning, Error };
    enum class Buttons { Ok, OkCancel, YesNo };
    std::string title;
    std::string message;
    Kind kind = Kind::Info;
    Buttons buttons = Buttons::Ok;
};

struct FileDialogFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot ("lumora", "md")
};

// A native open-file, open-folder or save-file dialog.
struct FileDialogSpec {
    enum class Mode { Open, Save };
    Mode mode = Mode::Open;
    std::string title;
    std::string default_path;  // a folder, or a file (its folder and name) to start with
    bool directory = false;    // Open: pick folders
    bool multiple = false;     // Open: several picks
    std::vector<FileDialogFilter> filters;
};

// Ok: whether the user accepted (Ok or Yes). Err: the dialog could not be shown.
using MessageDialogDone = std::function<void(Result<bool, std::string>)>;
// Ok: the chosen paths, nothing when cancelled. Err: the dialog could not be shown.
using FileDialogDone = std::function<void(Result<std::optional<std::vector<std::string>>, std::string>)>;

class Shell {
public:
    virtual ~Shell() = default;

    // Runs `task` on the event-loop thread, after the tasks posted before it.
    virtual void post(UniqueTask task) = 0;

    virtual bool window_exists(std::string_view label) = 0;
    virtual Result<void, std::string> window_request(std::string_view label, WindowRequest request) = 0;
    virtual Result<bool, std::string> window_query(std::string_view label, WindowQuery query) = 0;
    Result<bool, std::string> window_is_maximized(std::string_view label) {
        return window_query(label, WindowQuery::Maximized);
    }
    // Builds a new, visible "main" window (after the old one was destroyed): page
    // "index.html", title "LUMORA", 1200 x 800, transparent, undecorated, with the fixed
    // desktop user agent (config.hpp).
    virtual Result<void, std::string> build_main_window() = 0;

    // The tray icon with its menu; lives until the process ends.
    virtual Result<void, std::string> create_tray(TraySpec spec) = 0;

    // Opens a file with its default application; never waits and never fails.
    virtual void open_with_shell(const std::string& path) = 0;
    // Opens a URL (already checked against the opener's scope) with the default handler.
    virtual void open_url(const std::string& url) = 0;

    // Native dialogs over window `label` (any thread; they never block the caller). `done`
    // runs exactly once, on the event-loop thread or at once with an error.
    virtual void show_message_dialog(std::string_view label, MessageDialogSpec spec, MessageDialogDone done) = 0;
    virtual void show_file_dialog(std::string_view label, FileDialogSpec spec, FileDialogDone done) = 0;

    // Asks the event loop to end the process with `code`.
    virtual void request_exit(int code) = 0;
};

}  // namespace lumora::platform
