/*
 * Runs posted tasks on a set of threads that grows and shrinks, with all shared state under one
 * mutex. post queues a task and starts a thread or wakes one; a worker takes tasks from the front,
 * runs them unlocked, and may leave after an idle timeout, recording its id so that a later post
 * can join it. The destructor sets stopping_ and joins, and workers end only once the queue is
 * empty.
 */
#include "core/task_pool.hpp"

#include <thread>

namespace lumora {

TaskPool::TaskPool(std::size_t min_threads, std::size_t max_threads, std::chrono::seconds idle_timeout)
    : min_threads_(min_threads), max_threads_(max_threads < 1 ? 1 : max_threads), idle_timeout_(idle_timeout) {}

TaskPool::~TaskPool() {
    std::list<std::thread> all;
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        cv_.notify_all();
        // Taken out here and joined unlocked, because workers need mu_ to empty the queue and
        // exit.
        all.swap(threads_list_);
    }
    for (auto& t : all)
        if (t.joinable()) t.join();
}

void TaskPool::join_exited(std::unique_lock<std::mutex>& lock) {
    if (exited_.empty()) return;
    std::list<std::thread> done;
    for (auto id : exited_) {
        for (auto it = threads_list_.begin(); it != threads_list_.end(); ++it) {
            if (it->get_id() == id) {
                done.splice(done.end(), threads_list_, it);
                break;
            }
        }
    }
    // Cleared before unlocking, so that another post cannot join the same threads.
    exited_.clear();
    lock.unlock();
    for (auto& t : done) t.join();
    lock.lock();
}

void TaskPool::post(UniqueTask task) {
    std::unique_lock lock(mu_);
    join_exited(lock);
    queue_.push_back(std::move(task));
    // A woken worker stays counted in idle_ until it gets the lock, hence the comparison with the
    // whole queue: one idle thread and two queued tasks start another thread.
    if (idle_ < queue_.size() && threads_ < max_threads_) {
        ++threads_;
        threads_list_.emplace_back([this] { worker(); });
    } else {
        cv_.notify_one();
    }
}

void TaskPool::wait_idle() {
    std::unique_lock lock(mu_);
    idle_cv_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

void TaskPool::worker() {
    std::unique_lock lock(mu_);
    for (;;) {
        if (queue_.empty()) {
            if (stopping_) break;
            ++idle_;
            const bool woke = cv_.wait_for(lock, idle_timeout_, [&] { return !queue_.empty() || stopping_; });
            --idle_;
            // threads_ falls under this same lock, so several timeouts at once cannot take the
            // pool below min_threads_.
            if (!woke && threads_ > min_threads_) break;
            continue;
        }
        UniqueTask task = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task owns its own error handling; nothing may escape into the pool.
        }
        // Destroys the captures unlocked and before running_ falls, so wait_idle returns only
        // after they are gone.
        task = UniqueTask();
        lock.lock();
        --running_;
        if (queue_.empty() && running_ == 0) idle_cv_.notify_all();
    }
    --threads_;
    if (!stopping_) exited_.push_back(std::this_thread::get_id());
}

}  // namespace lumora
