/*
 * Runs queued jobs one after another on a background thread, and builds the callback that exports
 * a lecture as Markdown. The thread alternates between waiting and handing one job to the queue.
 * stop() and the loop meet only in the stop flag, whose mutex is not held while a job runs.
 */
#include "services/jobs/worker.hpp"

#include <cstdio>
#include <exception>

#include "services/export/meeting_export.hpp"
#include "services/settings/store.hpp"

namespace lumora::jobs {

namespace {

void log_error(const AppError& e) {
    const std::string line = "[QueueWorker] Error processing job: " + e.display() + "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace

QueueWorker::QueueWorker(std::shared_ptr<db::Pool> pool, QueueDeps deps, std::chrono::milliseconds tick,
                         std::function<bool()> keep_running)
    : pool_(std::move(pool)), queue_(std::move(deps)), tick_(tick), keep_running_(std::move(keep_running)) {
    thread_ = std::thread([this] { loop(); });
}

QueueWorker::~QueueWorker() { stop(); }

void QueueWorker::stop() {
    {
        // Set under the mutex: a change between the loop's test of the flag and its sleep would
        // miss the notification and cost up to a full tick.
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    // A stop() called from within a job runs on the worker thread, which cannot join itself; after
    // a first join, joinable() is false.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void QueueWorker::loop() {
    // Jobs that a previous process left running go back to pending before anything is claimed.
    try {
        (void)reset_running_jobs(*pool_);
    } catch (...) {
    }
    while (true) {
        {
            std::unique_lock lock(mu_);
            // True means a stop was asked for, false that the tick ran out.
            if (cv_.wait_for(lock, tick_, [this] { return stopping_; })) return;
        }
        if (keep_running_ && !keep_running_()) return;
        try {
            if (auto r = queue_.process_next_job(); !r.ok()) log_error(r.error());
        } catch (const std::exception& e) {
            log_error(AppError::internal(e.what()));
        } catch (...) {
            log_error(AppError::internal("unknown exception"));
        }
    }
}

std::function<void(const std::string&)> markdown_export_step(
    db::Pool& pool, std::function<AppResult<storage::MediaScope>()> scope,
    std::function<std::optional<std::filesystem::path>()> documents) {
    // The pool is held by reference, so it must outlive the returned function.
    return [&pool, scope = std::move(scope), documents = std::move(documents)](const std::string& lecture_id) {
        auto snapshot = settings::load_app_settings(pool);
        if (!snapshot.ok() || !snapshot->autoExportMarkdown) return;
        auto where = scope();
        if (!where.ok()) return;
        (void)exports::auto_export_lecture_markdown(pool, *where, lecture_id, *snapshot,
                                                    documents ? documents() : std::nullopt);
    };
}

}  // namespace lumora::jobs
