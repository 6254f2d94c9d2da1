// The event hub: background work and commands emit named events with a JSON payload;
// each front end (desktop windows, loopback bridge clients) subscribes and forwards what
// its pages listen to. `emit` may be called from any thread.
//
// An event goes to every window (`emit`) or to the windows of one label (`emit_to`, which
// the pages use through the shell's event component). Plain listeners see both kinds;
// targeted listeners also learn the target ("" for every window).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_sink.hpp"

namespace lumora::app {

class EventHub final : public EventSink {
public:
    using Listener = std::function<void(std::string_view name, const std::string& payload_json)>;
    using TargetedListener =
        std::function<void(std::string_view target, std::string_view name, const std::string& payload_json)>;

    std::uint64_t subscribe(Listener listener);
    std::uint64_t subscribe_targeted(TargetedListener listener);
    void unsubscribe(std::uint64_t id);
    // `payload_json` is compact JSON text.
    void emit(std::string_view name, const std::string& payload_json) override;
    void emit_to(std::string_view target, std::string_view name, const std::string& payload_json);

private:
    std::mutex mu_;
    std::uint64_t next_id_ = 1;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<TargetedListener>>> listeners_;
};

}  // namespace lumora::app
