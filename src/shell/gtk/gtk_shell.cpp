/*
 * Runs the program's windows, each a GTK window around one WebKit view, and carries messages
 * between their pages and the commands. Window work belongs to the GTK thread: other threads queue
 * it with post, or wait for its result through on_gtk. A page's message is checked in
 * receive_message, handled in a task and answered back on the GTK thread; events travel the other
 * way through deliver_event. The window map has no lock, while pages_ has one because events may
 * come from other threads. attach must run before the first window is made, and losing the last
 * window ends run_loop.
 */
#include "shell/gtk/gtk_shell.hpp"

#include <libsoup/soup.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "app/shell_access.hpp"
#include "app/windows.hpp"
#include "commands/dispatcher.hpp"
#include "json/writer.hpp"
#include "platform/known_folders.hpp"
#include "platform/process.hpp"
#include "shell/bridge/access.hpp"
#include "shell/bridge/protocol.hpp"
#include "shell/desktop_module.hpp"
#include "shell/gtk/desktop_page.hpp"

namespace lumora::gtk {
namespace fs = std::filesystem;
namespace desktop = platform::desktop;

namespace {

// A page's message waiting for its answer; freed on the GTK thread once answered.
struct PendingReply {
    // Both pointers hold references taken in receive_message, since the answer comes after the
    // signal handler has returned.
    WebKitScriptMessageReply* reply;
    JSCContext* context;
};

// Sends the envelope or, when that is null, the error text. It then drops both references and
// deletes p, so it may run just once per message, and on the GTK thread, where the WebKit objects
// live.
void finish_reply(PendingReply* p, const std::string* envelope, const char* error) {
    if (envelope) {
        JSCValue* value = jsc_value_new_string(p->context, envelope->c_str());
        webkit_script_message_reply_return_value(p->reply, value);
        g_object_unref(value);
    } else {
        webkit_script_message_reply_return_error_message(p->reply, error);
    }
    webkit_script_message_reply_unref(p->reply);
    g_object_unref(p->context);
    delete p;
}

// --- signal handlers ---------------------------------------------------------------------

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->shell->receive_message(*w, value, reply);
    // TRUE tells WebKit that the reply is taken care of, even if it is sent later.
    return TRUE;
}

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<GtkShell*>(data)->serve_app_request(request);
}

// Decides where a page may go. Response decisions return FALSE and keep WebKit's default; a
// request for a new window is refused here and its address handed to new_window_requested instead.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    // The cast holds because of the type check above: a response decision is an object of another
    // class.
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        w->shell->new_window_requested(*w, uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // A navigation without an address is refused like one that is not allowed.
    if (uri && desktop::navigation_allowed(uri))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

// No page opens a webview of its own.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Starts from refusal: requests other than camera, microphone or screen capture are denied, and so
// are those from a view without an address. The address checked is that of the view's page, and
// screen capture is passed on separately so that the rule can treat it differently.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    bool allow = false;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        const char* uri = webkit_web_view_get_uri(view);
        const bool display =
            webkit_user_media_permission_is_for_display_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request));
        allow = uri && desktop::media_permission_allowed(uri, display);
    }
    if (allow)
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* w = static_cast<Window*>(data);
    return w->shell->show_script_dialog(*w, dialog) ? TRUE : FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document: the old page's event registrations end with it.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Window*>(data)->listeners->clear();
}

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // FALSE lets GTK go on and destroy the window, which leads to window_destroyed. TRUE, below,
    // stops that, so the page lives on while hidden.
    if (!w->hide_on_close) return FALSE;
    // The window manager's close (Alt+F4, the taskbar) hides "main" like window_close does:
    // destroyed, nothing but a second start could bring it back, and the tray's "open" would
    // do nothing.
    gtk_widget_hide(widget);
    return TRUE;
}

// The page still gets every press and release; the shell only notes them.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // GDK reports a double click as extra events of other types on top of the plain presses, and
    // those are skipped. Root coordinates and the time are kept because gtk_window_begin_move_drag
    // asks for them.
    if (event->type == GDK_BUTTON_PRESS)
        w->press = Window::Press{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                                 event->time};
    return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // Releasing another button leaves the note alone: with button 1 noted, a release of button 3
    // changes nothing.
    if (w->press && w->press->button == event->button) w->press.reset();
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    // The event carries the full new state, not just the bits that changed, so the flag can be
    // overwritten each time. window_query answers Minimized from it.
    static_cast<Window*>(data)->iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
}

// window_destroyed frees w when it removes it from the map, so nothing may use w after this call.
void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->shell->window_destroyed(w);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    static_cast<GtkShell*>(data)->decide_download(download, suggested);
    return TRUE;
}

// The destination signal belongs to the single download and not to the web context, so it is
// connected anew for each one.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
}

// The pixbuf borrows the pixels without copying them, so the context's icon must outlive it. A
// pixel takes four bytes, red, green, blue and alpha; a side of 32 would make rows of 128 bytes.
GdkPixbuf* window_icon(const app::BuiltInContext& context) {
    return gdk_pixbuf_new_from_data(context.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, app::kIconSide, app::kIconSide,
                                    app::kIconSide * 4, nullptr, nullptr);
}

// The chmod is separate because create_directories takes its mode from the umask and leaves an
// existing directory as it was. Errors are not reported.
void make_private_dirs(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
}

}  // namespace

// --- the loop ------------------------------------------------------------------------------

GtkShell::GtkShell(app::DesktopOptions options)
    : options_(std::move(options)), gtk_thread_(std::this_thread::get_id()), page_key_(bridge::make_token()) {}

// Queues a task from any thread. The flag stays set from the first queued task until drain
// collects them, so three quick posts make one idle source and one drain that runs all three in
// order.
void GtkShell::post(UniqueTask task) {
    bool schedule = false;
    {
        std::lock_guard lock(mu_);
        // Checked under the lock that run_loop holds when it sets the flag, so a task is either in
        // the queue for the final swap or refused here; none is left behind. A refused task is
        // destroyed without running.
        if (loop_done_) return;
        queue_.push_back(std::move(task));
        if (!drain_scheduled_) drain_scheduled_ = schedule = true;
    }
    // Adding a source is allowed from any thread. The default priority puts tasks level with
    // ordinary events; at idle priority a busy loop could hold them back.
    if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &GtkShell::drain_source, this, nullptr);
}

gboolean GtkShell::drain_source(gpointer self) {
    static_cast<GtkShell*>(self)->drain();
    // The source runs once; post adds another for the next batch.
    return G_SOURCE_REMOVE;
}

// Takes the whole queue and runs it without the lock, because tasks may call post themselves. The
// flag is cleared together with the swap, so such a task schedules a new drain and does not join
// the batch now running.
void GtkShell::drain() {
    std::deque<UniqueTask> tasks;
    {
        std::lock_guard lock(mu_);
        tasks.swap(queue_);
        drain_scheduled_ = false;
    }
    for (auto& t : tasks) t();
}

// The first code wins: after request_exit(3), the request_exit(0) that follows the last window's
// end still leaves 3. The quit goes through the queue, so tasks posted earlier run before the loop
// stops.
void GtkShell::request_exit(int code) {
    {
        std::lock_guard lock(mu_);
        if (!exit_code_) exit_code_ = code;
    }
    post([] { gtk_main_quit(); });
}

int GtkShell::run_loop() {
    gtk_main();
    std::deque<UniqueTask> dropped;  // their waiters learn that the loop has ended
    int code = 0;
    {
        std::lock_guard lock(mu_);
        loop_done_ = true;
        dropped.swap(queue_);
        // A loop that ended without a request gives 0.
        code = exit_code_.value_or(0);
    }
    // Destroyed outside the lock, since what the tasks captured may run code of its own on
    // destruction, including a call to post, which locks the same mutex.
    dropped.clear();
    return code;
}

// --- wiring ----------------------------------------------------------------------------------

void GtkShell::attach(app::DesktopLinks links) {
    // The shell holds the context weakly, and receive_message locks it for each message.
    ctx_ = links.ctx;
    context_ = links.context;
    bridge_port_ = links.bridge_port;
    file_key_ = std::move(links.file_key);
    // The handler keeps a bare pointer to the shell, so the shell must outlive the subscription.
    // It goes to deliver_event, which does not touch a window directly and so may run on the
    // emitting thread.
    links.ctx->events().subscribe_targeted(
        [this](std::string_view target, std::string_view name, const std::string& payload) {
            deliver_event(target, name, payload);
        });
}

void GtkShell::ensure_web_context() {
    // Made with the first window and reused by later ones.
    if (web_context_) return;
    // One web context for both windows (their local storage is shared), with its data kept
    // in the program's data folder so that it survives a restart.
    const auto data_home = platform::data_home(options_.env);
    const fs::path base = data_home ? *data_home / std::string(platform::kAppIdentifier) : fs::path();
    WebKitWebsiteDataManager* data = nullptr;
    // Without a data folder the context is ephemeral: the pages work, but their storage is gone
    // when the program ends.
    if (!base.empty()) {
        make_private_dirs(base / "webdata");
        make_private_dirs(base / "webcache");
        data = webkit_website_data_manager_new("base-data-directory", (base / "webdata").c_str(),
                                               "base-cache-directory", (base / "webcache").c_str(), nullptr);
    } else {
        data = webkit_website_data_manager_new_ephemeral();
    }
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    const std::string scheme(desktop::kAppScheme);
    webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), on_app_scheme, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    // Secure makes WebKit treat pages of this scheme like https ones, for features that need a
    // secure context. CORS-enabled lets requests to the scheme follow the cross-origin rules
    // instead of failing outright.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    g_signal_connect(web_context_, "download-started", G_CALLBACK(on_download_started), this);
}

// Stops at the first window that fails and returns its error; the windows made before it stay
// open.
Result<void, std::string> GtkShell::create_configured_windows() {
    for (const auto& def : context_->config.windows) {
        if (!def.create_at_start) continue;
        if (auto r = make_window(def, def.visible); !r.ok()) return r;
    }
    return {};
}

Result<void, std::string> GtkShell::build_main_window() {
    auto r = on_gtk([this]() -> Result<void, std::string> {
        // Not the configured "main": visible, transparent, without a minimum size, with the
        // fixed desktop user agent.
        app::WindowDefinition def;
        def.label = app::kMainWindow;
        def.page = "index.html";
        def.title = "LUMORA";
        def.size = {1200, 800};
        def.decorations = false;
        def.transparent = true;
        def.user_agent = app::kMainWindowUserAgent;
        return make_window(def, true);
    });
    // Two failures are kept apart: an empty outer result means that the task did not run because
    // the loop had ended, while the inner one carries make_window's own error.
    if (!r) return Err{std::string("the event loop has ended")};
    return *r;
}

// Builds the window, then its page, then connects the signals, and loads the address last. It must
// run on the GTK thread after attach, as it reads the icon, the port and the key that attach
// stored. A label already in use is refused before anything is created.
Result<void, std::string> GtkShell::make_window(const app::WindowDefinition& def, bool visible) {
    if (find(def.label)) return Err{"a window with label `" + std::string(def.label) + "` already exists"};
    ensure_web_context();
    // The handlers below get the raw pointer. The Window sits on the heap, so that pointer stays
    // good when its owner moves into windows_ at the end.
    auto w = std::make_unique<Window>();
    w->shell = this;
    w->label = std::string(def.label);
    w->listeners = std::make_shared<app::PageListeners>();
    w->hide_on_close = def.label == app::kMainWindow;

    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gw = GTK_WINDOW(win);
    gtk_window_set_title(gw, std::string(def.title).c_str());
    gtk_window_set_default_size(gw, def.size.width, def.size.height);
    gtk_window_set_decorated(gw, def.decorations);
    gtk_window_set_resizable(gw, def.resizable);
    gtk_window_set_deletable(gw, def.closable);
    // GDK reads just the fields whose flag is set. With a minimum alone, the zero maximum in the
    // structure is ignored and does not limit the window.
    if (def.min_size || def.max_size) {
        GdkGeometry geometry{};
        int hints = 0;
        if (def.min_size) {
            geometry.min_width = def.min_size->width;
            geometry.min_height = def.min_size->height;
            hints |= GDK_HINT_MIN_SIZE;
        }
        if (def.max_size) {
            geometry.max_width = def.max_size->width;
            geometry.max_height = def.max_size->height;
            hints |= GDK_HINT_MAX_SIZE;
        }
        gtk_window_set_geometry_hints(gw, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
    }
    gtk_window_set_keep_above(gw, def.always_on_top);
    gtk_window_set_keep_below(gw, def.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(gw, def.skip_taskbar);
    if (def.visible_on_all_workspaces) gtk_window_stick(gw);
    gtk_window_set_focus_on_map(gw, def.focus);
    gtk_window_set_accept_focus(gw, def.focusable);
    if (def.center) gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
    if (GdkPixbuf* icon = window_icon(*context_)) {
        gtk_window_set_icon(gw, icon);
        g_object_unref(icon);
    }
    // The visual must be chosen before the window is realized, so this comes before any show. A
    // screen without an alpha visual keeps the default one, and the window opens all the same.
    if (def.transparent) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(win)))
            gtk_widget_set_visual(win, visual);
        gtk_widget_set_app_paintable(win, TRUE);
    }

    // The page: its channel to the program, the script it starts with, its settings.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string channel(desktop::kChannel);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(), nullptr);
    g_signal_connect(content, ("script-message-with-reply-received::" + channel).c_str(), G_CALLBACK(on_script_message),
                     w.get());
    // The script carries the window's label and the page key, which receive_message asks for with
    // each message. Injected at document start, it is in place before the page's own scripts run.
    const std::string source = desktop::page_script(w->label, page_key_, bridge_port_, file_key_);
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, def.scripts);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    if (def.user_agent) webkit_settings_set_user_agent(settings, std::string(*def.user_agent).c_str());

    // The web context and the content manager can be given to a view only while it is constructed,
    // hence g_object_new with properties and not setters afterwards.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                              content, "settings", settings, nullptr));
    g_object_unref(settings);
    // The view paints a background of its own, which would cover the transparent window beneath
    // it.
    if (def.transparent) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    w->window = win;
    w->view = view;
    w->content = content;  // the view holds it from here on
    g_object_unref(content);

    // These handlers hold w without owning it. window_destroyed disconnects those on the view and
    // the content manager before w is freed.
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), w.get());
    g_signal_connect(view, "create", G_CALLBACK(on_create), w.get());
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), w.get());
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), w.get());
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), w.get());
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), w.get());
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), w.get());
    g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), w.get());
    g_signal_connect(win, "window-state-event", G_CALLBACK(on_window_state), w.get());
    g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), w.get());

    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    // Loaded after the signals are connected, so that the first navigation already passes the
    // policy and load handlers.
    webkit_web_view_load_uri(view, desktop::page_address(def.page).c_str());
    if (def.maximized) gtk_window_maximize(gw);
    if (def.fullscreen) gtk_window_fullscreen(gw);
    if (visible) gtk_widget_show(win);

    {
        // pages_ shares the listeners, so deliver_event can find out who listens without reaching
        // into the window map from another thread.
        std::lock_guard lock(pages_mu_);
        pages_[w->label] = w->listeners;
    }
    // The label string lives inside the Window, so it stays readable as the key while the owning
    // pointer moves. The check at the top ensures that the label is not yet taken.
    windows_.emplace(w->label, std::move(w));
    return {};
}

// For the GTK thread alone. The pointer is good until the window is destroyed, so tasks keep the
// label and look it up again.
Window* GtkShell::find(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

// Removes a window from the shell's records. The handlers go first, because the view or its
// content manager may be held a little longer and must not call back with a dead w.
void GtkShell::window_destroyed(Window* w) {
    g_signal_handlers_disconnect_by_data(w->content, w);
    g_signal_handlers_disconnect_by_data(w->view, w);
    {
        std::lock_guard lock(pages_mu_);
        auto it = pages_.find(w->label);
        // The entry is removed only while it still belongs to this window, told by the shared
        // listeners and not by the label alone.
        if (it != pages_.end() && it->second == w->listeners) pages_.erase(it);
    }
    auto it = windows_.find(w->label);
    // This frees w. A hidden window stays in the map, so hiding the last one does not end the
    // process.
    if (it != windows_.end() && it->second.get() == w) windows_.erase(it);
    // The process ends when its last window is gone.
    if (windows_.empty()) request_exit(0);
}

// --- window requests -------------------------------------------------------------------------

namespace {

// Moves a window to the middle of its monitor's work area. Best effort: a window manager (and
// every Wayland compositor) may place it elsewhere.
void center_on_monitor(GtkWindow* gw) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(gw));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gw));
    // A window that has not been realized has no GdkWindow to locate, so the primary monitor
    // stands in. There may be no such monitor, in which case GTK is asked to centre the window
    // when it places it.
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
    if (!monitor) {
        gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
        return;
    }
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0, height = 0;
    gtk_window_get_size(gw, &width, &height);
    // The area's origin is added because monitors share one coordinate space. A work area of 1920
    // by 1050 at (0, 30) puts a 1200 by 800 window at x = 720 / 2 = 360 and y = 30 + 250 / 2 =
    // 155.
    gtk_window_move(gw, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

}  // namespace

// False covers both an unknown label and a loop that has ended.
bool GtkShell::window_exists(std::string_view label) {
    return on_gtk([&] { return find(label) != nullptr; }).value_or(false);
}

Result<void, std::string> GtkShell::window_request(std::string_view label, platform::WindowRequest request) {
    // Capturing by reference works because the caller waits here for the result, so the arguments
    // outlive the task.
    auto r = on_gtk([&]() -> Result<void, std::string> {
        Window* w = find(label);
        if (!w) return Err{std::string("window not found")};
        GtkWindow* gw = GTK_WINDOW(w->window);
        using R = platform::WindowRequest;
        switch (request) {
            case R::Show: gtk_widget_show(w->window); break;
            case R::Hide: gtk_widget_hide(w->window); break;
            case R::Minimize: gtk_window_iconify(gw); break;
            case R::Unminimize: gtk_window_deiconify(gw); break;
            case R::Maximize: gtk_window_maximize(gw); break;
            case R::Unmaximize: gtk_window_unmaximize(gw); break;
            case R::SetFocus: gtk_window_present(gw); break;
            // Destroys the window at once without a delete-event, so hide_on_close is not
            // consulted. The destroy handler runs inside this call, and w must not be used after
            // it.
            case R::Close: gtk_widget_destroy(w->window); break;
            case R::StartDragging: {
                // A drag has to start from a real press, whose button, position and time the
                // window manager is given. Without one held, the request fails.
                if (!w->press) return Err{std::string("no mouse button is held in the window")};
                const auto p = *w->press;
                w->press.reset();  // the window manager takes the pointer until the release
                gtk_window_begin_move_drag(gw, static_cast<gint>(p.button), p.x_root, p.y_root, p.time);
                break;
            }
        }
        return {};
    });
    if (!r) return Err{std::string("the event loop has ended")};
    return *r;
}

// Shared by the setters below: finds the window and runs the request on the GTK thread while the
// caller waits. An unknown label or an ended loop becomes an error, and the request is then not
// called.
Result<void, std::string> GtkShell::on_window(std::string_view label, const std::function<void(GtkWindow*)>& request) {
    auto r = on_gtk([&]() -> Result<void, std::string> {
        Window* w = find(label);
        if (!w) return Err{std::string("window not found")};
        request(GTK_WINDOW(w->window));
        return {};
    });
    if (!r) return Err{std::string("the event loop has ended")};
    return *r;
}

Result<void, std::string> GtkShell::set_always_on_top(std::string_view label, bool on_top) {
    return on_window(label, [on_top](GtkWindow* gw) { gtk_window_set_keep_above(gw, on_top ? TRUE : FALSE); });
}

Result<void, std::string> GtkShell::set_window_size(std::string_view label, int width, int height) {
    // GTK treats this like a resize by the user, so the size limits set in make_window still
    // apply. Both values must be positive.
    return on_window(label, [width, height](GtkWindow* gw) { gtk_window_resize(gw, width, height); });
}

Result<void, std::string> GtkShell::center_window(std::string_view label) {
    return on_window(label, [](GtkWindow* gw) { center_on_monitor(gw); });
}

Result<bool, std::string> GtkShell::window_query(std::string_view label, platform::WindowQuery query) {
    auto r = on_gtk([&]() -> Result<bool, std::string> {
        Window* w = find(label);
        if (!w) return Err{std::string("window not found")};
        using Q = platform::WindowQuery;
        switch (query) {
            // Reads the widget's own shown flag, so a minimized window still counts as visible.
            case Q::Visible: return gtk_widget_get_visible(w->window) == TRUE;
            case Q::Minimized: return w->iconified;
            // Changes only once the window manager has confirmed the request.
            case Q::Maximized: return gtk_window_is_maximized(GTK_WINDOW(w->window)) == TRUE;
            case Q::Focused: return gtk_window_is_active(GTK_WINDOW(w->window)) == TRUE;
        }
        // Reached only by a value outside the listed queries.
        return false;
    });
    if (!r) return Err{std::string("the event loop has ended")};
    return *r;
}

// --- opening files and addresses -----------------------------------------------------------

namespace {

// Failure is logged and goes no further: callers have posted this and get no result.
void launch_default_for(std::string uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        // Never the address itself: it may carry a token.
        std::fprintf(stderr, "[Shell] no application could open the item: %s\n", error ? error->message : "unknown");
    }
    if (error) g_error_free(error);
}

}  // namespace

void GtkShell::open_with_shell(const std::string& path) {
    post([uri = platform::file_uri(path)] { launch_default_for(uri); });
}

void GtkShell::open_url(const std::string& url) {
    post([url] { launch_default_for(url); });
}

// Both checks must pass before the address leaves the program: the address itself, then the
// window's right to the open_url command. A refusal is silent, and the page gets no new window in
// any case.
void GtkShell::new_window_requested(const Window& w, const char* uri) {
    if (!uri || !app::opener_url_allowed(uri)) return;
    if (!app::check_shell_access("plugin:opener|open_url", w.label, true).entry) return;
    open_url(uri);
}

// --- pages: assets, messages, events ---------------------------------------------------------

void GtkShell::serve_app_request(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<app::ServedAsset> asset;
    if (uri && desktop::is_app_uri(uri)) asset = context_->assets->serve(desktop::app_request_path(uri));
    // A missing address, one outside the app scheme and an unknown asset all end here with the
    // same error.
    if (!asset) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The size is read first, because the next line moves the body away.
    const auto size = static_cast<gint64>(asset->body.size());
    // The body moves to a heap string that the bytes object owns through its free function. WebKit
    // can thus read the stream after this method has returned, without a second copy of the asset.
    auto* body = new std::string(std::move(asset->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
    // no-cache makes WebKit ask again before it reuses a stored copy, and nosniff holds it to the
    // declared content type.
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void GtkShell::receive_message(Window& w, JSCValue* value, WebKitScriptMessageReply* reply) {
    // Only the program's own page in the top frame: the address of the window's page, and the
    // per-launch key that only the top frame's start script holds.
    const char* uri = webkit_web_view_get_uri(w.view);
    if (!uri || !desktop::is_app_uri(uri) || !jsc_value_is_object(value)) {
        webkit_script_message_reply_return_error_message(reply, "message refused");
        return;
    }
    bool key_ok = false;
    if (JSCValue* key = jsc_value_object_get_property(value, "key")) {
        // A message without the property yields an undefined value, not null, and this test
        // refuses it. It also keeps other types from being turned into text and compared.
        if (jsc_value_is_string(key)) {
            char* text = jsc_value_to_string(key);
            key_ok = text && bridge::token_equals(text, page_key_);
            g_free(text);
        }
        g_object_unref(key);
    }
    if (!key_ok) {
        webkit_script_message_reply_return_error_message(reply, "message refused");
        return;
    }
    char* text = nullptr;
    if (JSCValue* message = jsc_value_object_get_property(value, "message")) {
        text = jsc_value_to_json(message, 0);
        g_object_unref(message);
    }
    auto ctx = ctx_.lock();
    // The text is null when the message has no JSON form, for instance when it is undefined. The
    // same answer is given once the program's context is gone; g_free accepts the null.
    if (!text || !ctx) {
        g_free(text);
        webkit_script_message_reply_return_error_message(reply, "malformed message");
        return;
    }
    // The same limit as the loopback bridge's (protocol.hpp).
    if (std::strlen(text) > bridge::kMaxMessage) {
        g_free(text);
        webkit_script_message_reply_return_error_message(reply, "message too large");
        return;
    }
    std::string json(text);
    g_free(text);

    auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                     JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
    // The task takes the label and the shared listeners, not the Window, because the window may
    // close while a command runs. It holds ctx as well, so the context lasts until the task is
    // done.
    ctx->tasks().post([this, ctx, pending, json = std::move(json), label = w.label, listeners = w.listeners]() mutable {
        auto request = bridge::parse_invoke(json);
        std::string().swap(json);  // the text's memory goes back before the command runs
        if (!request.ok()) {
            // Replies go back through post, since this task may run on another thread than the
            // WebKit objects' own.
            post([pending, error = request.error()] { finish_reply(pending, nullptr, error.c_str()); });
            return;
        }
        const std::uint64_t id = request->id;
        app::Invocation inv;
        inv.name = std::move(request->cmd);
        inv.payload = args::Payload(std::move(request->args));
        inv.ctx = ctx;
        inv.window = label;
        // A command that fails is still sent as a returned envelope, with ok false inside and the
        // request's id to match it by. The error path of finish_reply is left to messages that
        // could not be parsed.
        inv.reply = app::Reply([this, pending, id](bool ok, std::string result) {
            post([pending, envelope = bridge::reply_envelope(id, ok, result)] {
                finish_reply(pending, &envelope, nullptr);
            });
        });
        // Shell commands are tried first, as they need the calling window's label and listeners.
        // The rest go to the dispatcher, and a name that it does not know is answered with a
        // quoted JSON text.
        if (app::is_shell_command(inv.name)) {
            app::run_shell_command(inv, app::ShellCaller{label, true, listeners.get()});
        } else if (!commands::dispatch_command(inv)) {
            inv.reply.fail(json::quote(commands::not_found_text(inv.name)));
        }
    });
}

// Works in three steps: copy the matching pages under the lock, build their scripts without it,
// then post each script to the GTK thread. An empty target means every page.
void GtkShell::deliver_event(std::string_view target, std::string_view name, const std::string& payload) {
    std::vector<std::pair<std::string, std::shared_ptr<app::PageListeners>>> pages;
    {
        std::lock_guard lock(pages_mu_);
        for (const auto& [label, listeners] : pages_)
            if (target.empty() || target == label) pages.emplace_back(label, listeners);
    }
    for (auto& [label, listeners] : pages) {
        std::string script;
        // One call per registration, joined into a single evaluation: a page that registered ids 3
        // and 8 for the event gets two calls in one script.
        for (auto id : listeners->listening_to(name))
            script += desktop::event_script(bridge::event_envelope(name, id, payload));
        if (script.empty()) continue;  // this page does not listen
        post([this, label = std::move(label), listeners = std::move(listeners), script = std::move(script)] {
            Window* w = find(label);
            // The window may have closed since the event was sent, and another may have taken its
            // label. Comparing the listeners object keeps the event from reaching that new page.
            if (!w || w->listeners != listeners) return;
            webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        });
    }
}

// --- downloads -------------------------------------------------------------------------------

void GtkShell::decide_download(WebKitDownload* download, const char* suggested) {
    // Falls back to the temporary folder when no downloads folder is known. A failed creation is
    // not handled here.
    fs::path folder = platform::downloads_dir(options_.env).value_or(fs::temp_directory_path());
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path target = desktop::download_destination(folder, suggested ? suggested : "");
    // With overwriting off, a file that turns up at the target makes the download fail and is not
    // replaced.
    webkit_download_set_allow_overwrite(download, FALSE);
    // WebKitGTK 4.1 takes the destination as a URI. The conversion fails for a path that is not
    // absolute, and the download is then cancelled, as it has nowhere to go.
    if (gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr)) {
        webkit_download_set_destination(download, uri);
        g_free(uri);
    } else {
        webkit_download_cancel(download);
    }
}

}  // namespace lumora::gtk

// --- the module's entry point (shell/desktop_module.hpp) -------------------------------------

extern "C" __attribute__((visibility("default"))) lumora::shell::DesktopOpened lumora_desktop_open(
    int& argc, char**& argv, const lumora::app::DesktopOptions& options) {
    using namespace lumora;
    // The window class names the desktop entry, so docks match the windows to it.
    g_set_prgname(std::string(platform::kAppIdentifier).c_str());
    // gtk_init_check reports a missing display, where gtk_init would end the process. It must come
    // before any other GTK object is made.
    if (!gtk_init_check(&argc, &argv)) return Err{std::string("cannot open the display")};
    g_set_application_name("LUMORA");
    // The constructor records the current thread as the GTK thread, so this must be called on the
    // thread that will run the loop.
    return std::shared_ptr<app::DesktopShell>(std::make_shared<gtk::GtkShell>(options));
}
// The entry has C linkage, so its symbol name says nothing about its parameters. Comparing the
// types here turns a changed signature into a build error.
static_assert(std::is_same_v<decltype(lumora_desktop_open), lumora::shell::DesktopEntry>);
