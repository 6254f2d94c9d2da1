#include "app/events.hpp"

#include <memory>

namespace lumora::app {

std::uint64_t EventHub::subscribe(Listener listener) {
    std::lock_guard lock(mu_);
    const auto id = next_id_++;
    listeners_.emplace_back(id, std::make_shared<Listener>(std::move(listener)));
    return id;
}

void EventHub::unsubscribe(std::uint64_t id) {
    std::lock_guard lock(mu_);
    std::erase_if(listeners_, [&](const auto& l) { return l.first == id; });
}

void EventHub::emit(std::string_view name, const std::string& payload_json) {
    std::vector<std::shared_ptr<Listener>> copy;
    {
        std::lock_guard lock(mu_);
        copy.reserve(listeners_.size());
        for (const auto& l : listeners_) copy.push_back(l.second);
    }
    for (const auto& l : copy) (*l)(name, payload_json);
}

}  // namespace lumora::app
