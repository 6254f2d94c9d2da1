/*
 * Keeps one deque per busy session, whose existence means that a drain is already scheduled or
 * running. post starts a drain only when it creates the deque, and drain erases the deque once it
 * is empty. Both decide under the same mutex, so no task is left behind between them.
 */
#include "services/extension/session_queue.hpp"

namespace lumora::extension {

void SessionQueues::post(const std::string& session_id, UniqueTask task) {
    {
        std::lock_guard lock(mu_);
        auto [it, fresh] = queues_.try_emplace(session_id);
        it->second.push_back(std::move(task));
        if (!fresh) return;  // the running drain picks it up
    }
    post_([this, session_id] { drain(session_id); });
}

void SessionQueues::drain(const std::string& session_id) {
    while (true) {
        UniqueTask task;
        {
            std::lock_guard lock(mu_);
            task = std::move(queues_.at(session_id).front());
        }
        try {
            task();
        } catch (...) {
            // A failed task must not stall the session's later messages.
        }
        // The finished task's slot leaves the queue only now, so a post made during the run finds
        // the entry and starts no second drain.
        std::lock_guard lock(mu_);
        auto it = queues_.find(session_id);
        it->second.pop_front();
        if (it->second.empty()) {
            queues_.erase(it);
            return;
        }
    }
}

std::size_t SessionQueues::busy_sessions() const {
    std::lock_guard lock(mu_);
    return queues_.size();
}

}  // namespace lumora::extension
