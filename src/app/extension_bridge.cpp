/*
 * Answers the extension bridge's requests by forwarding them to the application context, its shell
 * and the services. Each context gets one host and router pair, built on the first call to
 * `extension_router` and kept until the process ends.
 */
#include "app/extension_bridge.hpp"

#include <atomic>
#include <map>
#include <mutex>

#include "app/windows.hpp"
#include "json/writer.hpp"
#include "platform/process.hpp"
#include "platform/window_geometry.hpp"
#include "services/extension/broadcast.hpp"
#include "services/jobs/queue.hpp"

namespace lumora::app {
namespace {

// `host` must stay above `router`: members are initialised in declaration order, and the router is
// built from the host.
struct Bridge {
    explicit Bridge(std::shared_ptr<AppContext> ctx) : host(std::move(ctx)), router(host) {}
    AppBridgeHost host;
    extension::Router router;
};

}  // namespace

// Null while no database state is registered.
std::shared_ptr<db::Pool> AppBridgeHost::pool() const {
    auto db = ctx_->db();
    return db ? db->pool : nullptr;
}

EventSink& AppBridgeHost::events() { return ctx_->events(); }

void AppBridgeHost::post(UniqueTask task) { ctx_->tasks().post(std::move(task)); }

std::filesystem::path AppBridgeHost::default_root() const { return ctx_->paths().default_root; }

bool AppBridgeHost::reveal_main_window() {
    auto& shell = ctx_->shell();
    if (!shell.window_exists(kMainWindow)) return false;
    app::reveal_main_window(shell);
    return true;
}

bool AppBridgeHost::present_main_window() {
    auto& shell = ctx_->shell();
    if (!shell.window_exists(kMainWindow)) return false;
    // A shell without window geometry skips this block. The results are dropped, so the window is
    // still revealed if a step fails.
    if (auto* geometry = dynamic_cast<platform::WindowGeometry*>(&shell)) {
        (void)geometry->set_always_on_top(kMainWindow, false);
        (void)geometry->set_window_size(kMainWindow, 1200, 800);
        (void)geometry->center_window(kMainWindow);
    }
    app::reveal_main_window(shell);
    return true;
}

namespace {
// While this is false, `show_desktop_program` does nothing.
std::atomic<bool> g_browser_host{false};
}  // namespace

void set_browser_host(bool browser_host) { g_browser_host.store(browser_host); }

void AppBridgeHost::show_desktop_program() {
    if (!g_browser_host.load()) return;
    // A plain start of this program: the desktop windows, or a hand-over to the running
    // program, whose main window then comes forward.
    std::error_code ec;
    // The link names the executable now running; if it can't be read, nothing is started.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) (void)platform::spawn_detached({self.string()});
}

void AppBridgeHost::navigate_route(const std::string& route) {
    // Event payloads are JSON text, so the route is sent as a quoted JSON string.
    ctx_->events().emit_to(kMainWindow, "navigate_route", json::quote(route));
}

bool AppBridgeHost::broadcast_to_extensions(const std::string& text) {
    return extension::broadcast_to_extensions(text);
}

void AppBridgeHost::enqueue_lecture_intelligence(const std::string& lecture_id) {
    jobs::enqueue_lecture_intelligence(ctx_->db(), ctx_->events(), lecture_id);
}

AppResult<keyframes::FrameFiles> AppBridgeHost::frame_files(db::Pool& pool) {
    return keyframes::frame_files(*ctx_, pool);
}

extension::Router& extension_router(const AppHandle& app) {
    static std::mutex mu;
    // Keying by address works because each entry holds its context: the address can't be reused by
    // another one.
    static auto* bridges = new std::map<const AppContext*, std::unique_ptr<Bridge>>();  // never destroyed
    // Held across lookup and creation, so simultaneous first calls get the same router.
    std::lock_guard lock(mu);
    auto& b = (*bridges)[app.shared().get()];
    if (!b) b = std::make_unique<Bridge>(app.shared());
    return b->router;
}

}  // namespace lumora::app
