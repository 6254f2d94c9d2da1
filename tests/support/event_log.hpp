// Records the events emitted on a hub, for in-process tests (listeners run on the emitting
// thread; this one only appends under its lock).
//
//   test::EventLog events(h.ctx().events());
//   ASSERT_TRUE(events.wait_for("audio_stream_sys", 2, 5s));
//   auto sent = events.named("audio_stream_sys");   // payload texts in emission order
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/events.hpp"

namespace lumora::test {

class EventLog {
public:
    explicit EventLog(app::EventHub& hub);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Payloads of the events of that name, in emission order.
    std::vector<std::string> named(std::string_view name) const;
    std::size_t count(std::string_view name) const;
    // Waits until at least `count` events of that name arrived (false on time-out).
    bool wait_for(std::string_view name, std::size_t count, std::chrono::milliseconds limit) const;
    void clear();

private:
    app::EventHub& hub_;
    std::uint64_t id_ = 0;
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<std::pair<std::string, std::string>> events_;
};

}  // namespace lumora::test
