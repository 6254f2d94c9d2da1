// Per-session ordering of the bridge's work: tasks posted under one session id run one after
// the other, in the order they were posted; tasks of different sessions (and tasks posted with
// no session) run side by side on the blocking pool. A session's entry exists only while it has
// work, so the table stays as small as the number of busy sessions.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/task.hpp"

namespace lumora::extension {

class SessionQueues {
public:
    // Hands one runner to the blocking pool.
    using Post = std::function<void(UniqueTask)>;
    explicit SessionQueues(Post post) : post_(std::move(post)) {}

    void post(const std::string& session_id, UniqueTask task);
    // Sessions with queued or running work (tests).
    std::size_t busy_sessions() const;

private:
    void drain(const std::string& session_id);

    Post post_;
    mutable std::mutex mu_;
    std::unordered_map<std::string, std::deque<UniqueTask>> queues_;  // front: running
};

}  // namespace lumora::extension
