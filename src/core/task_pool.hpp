// The blocking pool: runs command bodies and all database work off the io threads.
// Threads are started on demand (at least `min_threads` stay), so a slow command never
// waits for a free thread; idle threads above the minimum leave after a while.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "core/task.hpp"

namespace lumora {

class TaskPool {
public:
    explicit TaskPool(std::size_t min_threads = 16, std::size_t max_threads = 512,
                      std::chrono::seconds idle_timeout = std::chrono::seconds(60));
    ~TaskPool();  // finishes the queued tasks, then joins
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void post(UniqueTask task);
    // Waits until no task is queued or running (tests).
    void wait_idle();

private:
    void worker();
    void join_exited(std::unique_lock<std::mutex>& lock);

    std::mutex mu_;
    std::condition_variable cv_;
    std::condition_variable idle_cv_;
    std::list<std::thread> threads_list_;
    std::vector<std::thread::id> exited_;
    std::deque<UniqueTask> queue_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    std::size_t running_ = 0;
    std::size_t min_threads_;
    std::size_t max_threads_;
    std::chrono::seconds idle_timeout_;
    bool stopping_ = false;
};

}  // namespace lumora
