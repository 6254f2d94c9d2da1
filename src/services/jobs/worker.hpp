// The job worker: one thread that resets the jobs an earlier process left running, then, every
// tick, claims and runs one due job (JobQueue::process_next_job). In the program the tick is
// 5 s and the worker ends with the application context (app/queue_worker.cpp).
//
//   jobs::QueueWorker worker(pool, {.pool = *pool, .events = hub, .job_types = table}, 5s);
//   ...
//   worker.stop();                                       // wakes it at once, waits for the job
//
// The first claim comes one tick after the reset; each next claim one tick after the previous
// job finished, so jobs never run side by side within a process. An error of a step is written
// as "[QueueWorker] Error processing job: {display}" and the loop goes on; an exception
// escaping a step is written the same way as an Internal error.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "services/jobs/queue.hpp"
#include "services/storage/media_scope.hpp"

namespace lumora::jobs {

class QueueWorker {
public:
    // `keep_running`, when given, is asked after every wait: false ends the loop (the program's
    // worker ends with its application context).
    QueueWorker(std::shared_ptr<db::Pool> pool, QueueDeps deps, std::chrono::milliseconds tick,
                std::function<bool()> keep_running = {});
    ~QueueWorker();  // stop()
    QueueWorker(const QueueWorker&) = delete;
    QueueWorker& operator=(const QueueWorker&) = delete;

    // Ends the loop: a wait ends at once, a running job is finished first. Idempotent.
    void stop();

private:
    void loop();

    std::shared_ptr<db::Pool> pool_;  // keeps the pool open while the thread uses it
    JobQueue queue_;
    std::chrono::milliseconds tick_;
    std::function<bool()> keep_running_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::thread thread_;
};

// The automatic Markdown export after a completed lecture-intelligence job, as the program does
// it: the settings snapshot (load_app_settings; a failure or autoExportMarkdown off: nothing),
// then exports::auto_export_lecture_markdown into markdownExportPath, or
// `{documents}/LUMORA/Exports` when that is empty. Every failure is dropped.
// `scope` (where stored media may be read and exports may not write) and `documents` (the
// Documents folder, none when it cannot be resolved) are asked at each export.
std::function<void(const std::string& lecture_id)> markdown_export_step(
    db::Pool& pool, std::function<AppResult<storage::MediaScope>()> scope,
    std::function<std::optional<std::filesystem::path>()> documents);

}  // namespace lumora::jobs
