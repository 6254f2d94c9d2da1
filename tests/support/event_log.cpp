/*
 * Subscribes to an event hub on construction and appends what it hears to a list under a mutex,
 * which the query methods take as well. A condition variable wakes wait_for() after an append.
 */
#include "support/event_log.hpp"

#include <algorithm>

namespace lumora::test {

EventLog::EventLog(app::EventHub& hub) : hub_(hub) {
    id_ = hub_.subscribe([this](std::string_view name, const std::string& payload) {
        {
            std::lock_guard lk(mu_);
            events_.emplace_back(std::string(name), payload);
        }
        cv_.notify_all();
    });
}

// The listener captures `this`, so it is removed before the members go; the hub must outlive the
// log.
EventLog::~EventLog() { hub_.unsubscribe(id_); }

std::vector<std::string> EventLog::named(std::string_view name) const {
    std::lock_guard lk(mu_);
    std::vector<std::string> out;
    for (const auto& [n, payload] : events_)
        if (n == name) out.push_back(payload);
    return out;
}

std::size_t EventLog::count(std::string_view name) const {
    std::lock_guard lk(mu_);
    return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), [&](const auto& e) { return e.first == name; }));
}

bool EventLog::wait_for(std::string_view name, std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lk(mu_);
    // The predicate is tested before sleeping, so events already recorded count, and a count of 0
    // returns true at once.
    return cv_.wait_for(lk, limit, [&] {
        return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
                                                      [&](const auto& e) { return e.first == name; })) >= count;
    });
}

void EventLog::clear() {
    std::lock_guard lk(mu_);
    events_.clear();
}

}  // namespace lumora::test
