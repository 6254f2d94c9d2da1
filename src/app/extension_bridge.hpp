// The extension bridge's view of the running application (services/extension/host.hpp) over
// the application context: its pool, events, blocking pool, default root and window "main".
#pragma once

#include "services/extension/host.hpp"

namespace lumora::app {

class AppContext;

class AppBridgeHost final : public extension::BridgeHost {
public:
    explicit AppBridgeHost(AppContext& ctx) : ctx_(ctx) {}

    std::shared_ptr<db::Pool> pool() const override;
    EventSink& events() override;
    void post(UniqueTask task) override;
    std::filesystem::path default_root() const override;
    bool reveal_main_window() override;
    void navigate_route(const std::string& route) override;
    bool broadcast_to_extensions(const std::string& text) override;
    extension::FrameServices& frames() override;

private:
    AppContext& ctx_;
};

}  // namespace lumora::app
