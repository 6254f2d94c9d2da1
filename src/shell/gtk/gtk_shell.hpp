// The GTK shell's inside (toolkit headers; only src/shell/gtk/ includes this).
//
// Threads: every GTK, WebKit and JavaScriptCore object is touched on the GTK main thread
// only. Other threads reach it through post() (a FIFO queue drained by an idle source);
// window requests and queries from another thread wait for their outcome on a future. A
// page's message is read on the GTK thread (its value turned into JSON text there), runs on
// the blocking pool, and its answer goes back to the GTK thread to be returned to the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/desktop.hpp"
#include "app/shell_commands.hpp"
#include "platform/window_geometry.hpp"

namespace lumora::gtk {

class GtkShell;

// One webview window.
struct Window {
    GtkShell* shell = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::shared_ptr<app::PageListeners> listeners;
    bool hide_on_close = false;
    bool iconified = false;
    // The button press the page is receiving, while the button is held: where a move of the
    // window by the pointer starts (start_dragging).
    struct Press {
        guint button = 0;
        gint x_root = 0;
        gint y_root = 0;
        guint32 time = 0;
    };
    std::optional<Press> press;
};

// One menu item of the tray.
struct TrayItem {
    GtkShell* shell = nullptr;
    std::string id;
};

class GtkShell final : public app::DesktopShell, public platform::WindowGeometry {
public:
    explicit GtkShell(app::DesktopOptions options);

    // platform::Shell
    void post(UniqueTask task) override;
    bool window_exists(std::string_view label) override;
    Result<void, std::string> window_request(std::string_view label, platform::WindowRequest request) override;
    Result<bool, std::string> window_query(std::string_view label, platform::WindowQuery query) override;
    Result<void, std::string> build_main_window() override;
    Result<void, std::string> create_tray(platform::TraySpec spec) override;
    void open_with_shell(const std::string& path) override;
    void open_url(const std::string& url) override;
    void show_message_dialog(std::string_view label, platform::MessageDialogSpec spec,
                             platform::MessageDialogDone done) override;
    void show_file_dialog(std::string_view label, platform::FileDialogSpec spec,
                          platform::FileDialogDone done) override;
    void request_exit(int code) override;

    // platform::WindowGeometry
    Result<void, std::string> set_always_on_top(std::string_view label, bool on_top) override;
    Result<void, std::string> set_window_size(std::string_view label, int width, int height) override;
    Result<void, std::string> center_window(std::string_view label) override;

    // app::DesktopShell
    void attach(app::DesktopLinks links) override;
    Result<void, std::string> create_configured_windows() override;
    int run_loop() override;

    // --- GTK thread, called by the signal handlers -----------------------------------------
    void receive_message(Window& w, JSCValue* value, WebKitScriptMessageReply* reply);
    void serve_app_request(WebKitURISchemeRequest* request);
    void window_destroyed(Window* w);
    void decide_download(WebKitDownload* download, const char* suggested);
    // A page asked for a new window (window.open, a link to "_blank" the page script left
    // alone): a URL the opener accepts opens outside, in `main` only; nothing opens inside.
    void new_window_requested(const Window& w, const char* uri);
    void tray_item_activated(const std::string& id);
    bool show_script_dialog(Window& w, WebKitScriptDialog* dialog);

private:
    bool on_gtk_thread() const { return std::this_thread::get_id() == gtk_thread_; }
    // Runs `fn` on the GTK thread and waits for it (at once when already there); nothing
    // when the loop has ended.
    template <class F>
    auto on_gtk(F&& fn) -> std::optional<decltype(fn())>;
    void drain();
    static gboolean drain_source(gpointer self);

    Result<void, std::string> make_window(const app::WindowDefinition& def, bool visible);
    Window* find(std::string_view label);
    // Runs `request` on the window `label` on the GTK thread and waits for it.
    Result<void, std::string> on_window(std::string_view label, const std::function<void(GtkWindow*)>& request);
    void ensure_web_context();
    void deliver_event(std::string_view target, std::string_view name, const std::string& payload);
    GtkWindow* parent_for(std::string_view label);

    app::DesktopOptions options_;
    std::thread::id gtk_thread_;

    std::mutex mu_;  // queue_, drain_scheduled_, loop_done_, exit_code_
    std::deque<UniqueTask> queue_;
    bool drain_scheduled_ = false;
    bool loop_done_ = false;
    std::optional<int> exit_code_;

    std::weak_ptr<app::AppContext> ctx_;
    const app::BuiltInContext* context_ = nullptr;
    std::uint16_t bridge_port_ = 0;
    std::string file_key_;
    std::string page_key_;  // per launch: the pages' messages must carry it

    // GTK thread only.
    WebKitWebContext* web_context_ = nullptr;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
    GObject* tray_ = nullptr;
    std::vector<std::unique_ptr<TrayItem>> tray_items_;
    platform::TraySpec tray_spec_;

    // Any thread: each window's event registrations, for the event hub's deliveries.
    std::mutex pages_mu_;
    std::map<std::string, std::shared_ptr<app::PageListeners>, std::less<>> pages_;
};

template <class F>
auto GtkShell::on_gtk(F&& fn) -> std::optional<decltype(fn())> {
    using R = decltype(fn());
    if (on_gtk_thread()) return fn();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    post([promise, &fn] { promise->set_value(fn()); });
    try {
        return future.get();
    } catch (const std::future_error&) {
        return std::nullopt;  // the loop ended before the task ran
    }
}

}  // namespace lumora::gtk
