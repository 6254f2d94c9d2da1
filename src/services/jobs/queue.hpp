// The persistent AI job queue (`ai_jobs`): the enqueue, the start-up reset and one worker step.
//
// Askers insert a row; one worker per process claims the oldest due job, runs it through the
// runner of its job type and writes the outcome into the same row. The table is the whole
// queue: nothing is kept in memory between jobs but the ids of jobs whose outcome could not be
// written (below).
//
//   jobs::enqueue_lecture_intelligence(app->db(), app->events(), lecture_id);   // never fails
//
//   jobs::JobQueue queue({.pool = pool, .events = hub, .job_types = table, .now = clock});
//   (void)jobs::reset_running_jobs(pool);               // once, before the first claim
//   if (auto r = queue.process_next_job(); !r.ok()) ... // one claim, run and outcome
//
// Times. Every ai_jobs time (created_at, updated_at, completed_at, next_retry_at, and the "now"
// compared with them) is timeutil::rfc3339_utc text: "due" and "oldest" are plain text
// comparisons in SQL, which hold only while that one formatter writes every value.
//
// Claim. One statement marks the oldest due job running and returns it (UPDATE … WHERE id =
// (SELECT … ORDER BY created_at, rowid LIMIT 1) AND status IN (…) RETURNING …), so two workers,
// two processes or a restart never run one job twice. In the same transaction the claim gets
// its owner in ai_job_claims (job_id, owner: the process stamp, heartbeat_at: milliseconds
// since the epoch, renewed every 20 s while the job runs; the table is made on first use).
//
// Outcomes (events carry artifactType "lecture_intelligence" whatever the job type):
// - success: completed, completed_at = updated_at; then the job type's `after_success` (the
//   automatic Markdown export), whose failures never touch the job;
// - RateLimit(s): waiting_for_quota, due s seconds later (0: 60), last_error 'Rate limit
//   exceeded', attempt_count unchanged; event "Rate limited. Retrying at {retry}";
// - any other error with n = attempt_count (NULL: 0) and max = max_attempts (NULL: 5): n + 1 <
//   max gives retry_scheduled with attempt_count n + 1, due min(30·2^n, 3600) s later (event
//   "Failed: {display}. Retrying at {retry}"), else failed (event: the display text).
// Retry times that the clock cannot hold become the latest time it can.
//
// An outcome that cannot be written ends process_next_job with that error (the loop logs it);
// the job is put back to pending (attempt_count unchanged) at once, and again before every later
// claim until that write succeeds, so no job stays running while the process lives.
//
// Standard-error lines: "[IntelligenceEngine] DB not ready for lecture {id}", "[IntelligenceEngine]
// Cache hit for {id}, skipping queue.", "[IntelligenceEngine] Failed to enqueue job: {error}",
// "[QueueWorker] Processing job {type} for lecture {id}".
//
// Everything blocks on the pool: call it from the blocking pool or the worker's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "database/state.hpp"
#include "json/value.hpp"

namespace lumora::jobs {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// What a job type does: the artifact types whose status rows and events it reports, its runner
// (the lecture id in, the run's value or error out) and what follows a completed job.
struct JobType {
    std::string name;
    std::vector<std::string> artifact_types;
    std::function<AppResult<json::Value>(const std::string& lecture_id)> run;
    std::function<void(const std::string& lecture_id)> after_success;  // may be empty
};

// Adds a lecture_intelligence job, unless the lecture's earliest lecture_intelligence row is
// done (cache hit). Then one "pending" status row ('{}') and one `artifact_progress` pending
// event per artifact type; a refused status row (unknown lecture) is ignored. A null state
// (no database), a failing insert: a standard-error line and nothing else. Never fails.
void enqueue_lecture_intelligence(const std::shared_ptr<DbState>& state, EventSink& events,
                                  const std::string& lecture_id, const Clock& now = {});

// Puts back to pending (attempt_count and next_retry_at unchanged) every running job whose
// claimant is gone: no claim, an owner process that no longer runs, or a heartbeat older than
// two minutes. A job that another live program on the same library is running stays its own.
AppResult<void> reset_running_jobs(db::Pool& pool);

// The `artifact_progress` payload: {"lectureId","artifactType","status"} and "error" when given.
std::string artifact_progress_payload(const std::string& lecture_id, const std::string& artifact_type,
                                      const std::string& status, const std::string* error = nullptr);

// Seconds before a failed job's next run: min(30·2^n, 3600); a negative n counts as 0.
std::int64_t retry_delay_seconds(std::int64_t attempt_count);

// `t` plus `seconds`, or the latest time the clock holds when that would overflow.
std::chrono::system_clock::time_point later_by(std::chrono::system_clock::time_point t, std::uint64_t seconds);

struct QueueDeps {
    db::Pool& pool;
    EventSink& events;
    std::vector<JobType> job_types;
    Clock now;  // empty: the system clock
};

class JobQueue {
public:
    explicit JobQueue(QueueDeps deps);

    // Puts back the jobs whose outcome could not be written, then claims at most one due job,
    // runs it and records its outcome. Errors: the claim's and the outcome write's (Database).
    // The runner's errors are the job's outcome, never this function's; a runner that throws
    // fails the job with Internal(what()).
    AppResult<void> process_next_job();

    // Jobs left running by a failed outcome write and not yet put back.
    std::size_t stranded() const { return stranded_.size(); }

private:
    struct Claimed;
    std::chrono::system_clock::time_point now() const;
    AppResult<void> record(const Claimed& job, const AppResult<json::Value>& result);
    void release_stranded();

    QueueDeps deps_;
    std::vector<std::string> stranded_;
};

}  // namespace lumora::jobs
