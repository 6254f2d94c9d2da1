// The extension bridge's view of the running application (services/extension/host.hpp) over
// the application context: its pool, events, blocking pool, roots and window "main";
// and the one router that every channel of the bridge (native messaging, the WebSocket) uses.
#pragma once

#include "app/context.hpp"
#include "services/extension/host.hpp"
#include "services/extension/router.hpp"

namespace lumora::app {

class AppBridgeHost final : public extension::BridgeHost {
public:
    explicit AppBridgeHost(std::shared_ptr<AppContext> ctx) : ctx_(std::move(ctx)) {}

    std::shared_ptr<db::Pool> pool() const override;
    EventSink& events() override;
    void post(UniqueTask task) override;
    std::filesystem::path default_root() const override;
    bool reveal_main_window() override;
    bool present_main_window() override;
    void enqueue_lecture_intelligence(const std::string& lecture_id) override;
    void navigate_route(const std::string& route) override;
    void show_desktop_program() override;
    bool broadcast_to_extensions(const std::string& text) override;
    AppResult<keyframes::FrameFiles> frame_files(db::Pool& pool) override;

private:
    std::shared_ptr<AppContext> ctx_;
};

// Set at start-up in a process the browser started for its extension (no windows of its own).
void set_browser_host(bool browser_host);

// The router of `app`'s application, made on first use. It keeps the application alive: it
// lives as long as the process (the channels that use it run until the process ends).
extension::Router& extension_router(const AppHandle& app);

}  // namespace lumora::app
