/*
 * Keeps listeners under increasing ids and calls them on the emitting thread. Plain listeners are
 * wrapped as targeted ones, so there is a single list and a single delivery path.
 */
#include "app/events.hpp"

#include <memory>

namespace lumora::app {

std::uint64_t EventHub::subscribe(Listener listener) {
    return subscribe_targeted([l = std::move(listener)](std::string_view, std::string_view name,
                                                        const std::string& payload) { l(name, payload); });
}

std::uint64_t EventHub::subscribe_targeted(TargetedListener listener) {
    std::lock_guard lock(mu_);
    const auto id = next_id_++;
    listeners_.emplace_back(id, std::make_shared<TargetedListener>(std::move(listener)));
    return id;
}

void EventHub::unsubscribe(std::uint64_t id) {
    std::lock_guard lock(mu_);
    std::erase_if(listeners_, [&](const auto& l) { return l.first == id; });
}

void EventHub::emit(std::string_view name, const std::string& payload_json) { emit_to({}, name, payload_json); }

void EventHub::emit_to(std::string_view target, std::string_view name, const std::string& payload_json) {
    // Listeners run on a copy, outside the lock, so one may subscribe, unsubscribe or emit without
    // deadlock. One removed during an emit can still get that event, and its shared pointer keeps
    // it alive meanwhile.
    std::vector<std::shared_ptr<TargetedListener>> copy;
    {
        std::lock_guard lock(mu_);
        copy.reserve(listeners_.size());
        for (const auto& l : listeners_) copy.push_back(l.second);
    }
    for (const auto& l : copy) (*l)(target, name, payload_json);
}

}  // namespace lumora::app
