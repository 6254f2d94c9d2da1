/*
 * Moves AI jobs through their states in ai_jobs: an enqueue inserts a pending row,
 * process_next_job claims one, runs it and records the outcome, and reset_running_jobs returns the
 * jobs of vanished claimants to pending. A claim spans two tables, the job's status and its
 * ai_job_claims row, and a heartbeat thread keeps the latter fresh during the run. Jobs whose
 * outcome could not be written wait in stranded_ and are put back before the next claim. Artifact
 * rows and artifact_progress events only report progress; the state in ai_jobs decides what runs.
 */
#include "services/jobs/queue.hpp"

#include <sqlite3.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <exception>
#include <limits>

#include "core/ids.hpp"
#include "core/time.hpp"
#include "platform/process.hpp"
#include "json/writer.hpp"
#include "services/jobs/artifacts.hpp"

namespace lumora::jobs {

namespace {

using TimePoint = std::chrono::system_clock::time_point;

constexpr const char* kLectureIntelligence = "lecture_intelligence";

// Text and newline go out in one call, so output of another thread cannot fall between them.
void log_line(const std::string& line) {
    const std::string text = line + "\n";
    std::fputs(text.c_str(), stderr);
}

TimePoint clock_now(const Clock& clock) { return clock ? clock() : std::chrono::system_clock::now(); }

// A column as text whatever its stored type (SQLite's own conversion; NULL reads "").
std::string column_text(const db::Statement& st, int c) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st.handle(), c));
    if (!p) return {};
    // The byte count is asked for after the text, because the conversion to text can change it.
    // Passing the length keeps any embedded NUL.
    return {p, static_cast<std::size_t>(sqlite3_column_bytes(st.handle(), c))};
}

std::int64_t column_int_or(const db::Statement& st, int c, std::int64_t fallback) {
    return st.is_null(c) ? fallback : st.coerced_int64(c);
}

// n + 1 < max, without overflow.
bool another_attempt(std::int64_t n, std::int64_t max) {
    // Guards n + 1 against signed overflow. With max 5, n = 3 gives 4 < 5 and another run, while n
    // = 4 gives 5 < 5, so the fifth counted failure is final.
    if (n == std::numeric_limits<std::int64_t>::max()) return false;
    return n + 1 < max;
}

}  // namespace

std::string artifact_progress_payload(const std::string& lecture_id, const std::string& artifact_type,
                                      const std::string& status, const std::string* error) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("lectureId");
    w.string(lecture_id);
    w.key("artifactType");
    w.string(artifact_type);
    w.key("status");
    w.string(status);
    // A null pointer leaves the key out, while an empty text would still write it.
    if (error) {
        w.key("error");
        w.string(*error);
    }
    w.end_object();
    return out;
}

// For n = 0, 1, 2 the delay is 30, 60, 120 s, and n = 6 gives 1920. The two early checks also keep
// the shift count within 0 to 6, since a negative or very large shift is undefined.
std::int64_t retry_delay_seconds(std::int64_t n) {
    if (n < 0) n = 0;
    if (n >= 7) return 3600;  // 30·2^7 = 3840 is past the cap already
    const std::int64_t delay = std::int64_t{30} << n;
    return delay < 3600 ? delay : 3600;
}

TimePoint later_by(TimePoint t, std::uint64_t seconds) {
    using namespace std::chrono;
    // Room is measured before adding, because the sum itself could overflow. It is cut to whole
    // seconds, so any number of seconds up to it fits.
    const auto room = duration_cast<std::chrono::seconds>(TimePoint::max() - t).count();
    // The comparison is made unsigned, after a negative room is ruled out: a wait above the int64
    // range would turn negative if it were cast first.
    if (room < 0 || seconds > static_cast<std::uint64_t>(room)) return TimePoint::max();
    return t + duration_cast<TimePoint::duration>(std::chrono::seconds(static_cast<std::int64_t>(seconds)));
}

void enqueue_lecture_intelligence(const std::shared_ptr<DbState>& state, EventSink& events,
                                  const std::string& lecture_id, const Clock& now) {
    if (!state || !state->pool) {
        log_line("[IntelligenceEngine] DB not ready for lecture " + lecture_id);
        return;
    }
    db::Pool& pool = *state->pool;
    {
        // The block ends before the insert so that this connection is back in the pool when the
        // next one is acquired. A failed acquire or lookup counts as a cache miss, and the job is
        // still queued.
        auto conn = pool.acquire();
        if (conn.ok()) {
            auto st = (*conn)->prepare(
                "SELECT status FROM lecture_artifacts WHERE lecture_id = ?1 "
                "AND artifact_type = 'lecture_intelligence' ORDER BY rowid LIMIT 1");
            st.bind(1, lecture_id);
            auto row = st.first_row<std::string>();
            if (row.ok() && *row && **row == "done") {
                log_line("[IntelligenceEngine] Cache hit for " + lecture_id + ", skipping queue.");
                return;
            }
        }
    }
    auto inserted = [&]() -> AppResult<void> {
        LUMORA_TRY(auto conn, pool.acquire());
        const std::string at = timeutil::rfc3339_utc(clock_now(now));
        auto st = conn->prepare(
            "INSERT INTO ai_jobs (id, lecture_id, job_type, status, payload_json, created_at, updated_at) "
            "VALUES (?1, ?2, 'lecture_intelligence', 'pending', '{}', ?3, ?3)");
        // Parameter 3 fills both created_at and updated_at, so a new job carries one time in both.
        st.bind(1, ids::new_uuid_v4()).bind(2, lecture_id).bind(3, at);
        LUMORA_CHECK(st.execute());
        return {};
    }();
    // The pending row and event come only after a successful insert, so nobody is told of a job
    // that is not in the queue.
    if (!inserted.ok()) {
        log_line("[IntelligenceEngine] Failed to enqueue job: " + inserted.error().message());
        return;
    }
    (void)upsert_artifact_status(pool, lecture_id, kLectureIntelligence, "pending", "{}");
    events.emit("artifact_progress", artifact_progress_payload(lecture_id, kLectureIntelligence, "pending"));
}

namespace {

// The stale limit below is six of these periods, so a few late or failed renewals do not make a
// live job look abandoned.
constexpr auto kHeartbeatEvery = std::chrono::seconds(20);
constexpr std::int64_t kStaleAfterMs = 120'000;

// Reads the system clock and not the queue's injected one: other processes compare these stamps
// with their own time, so all must count from the same epoch.
std::int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Called before each use of the table by the reset and by the claim; IF NOT EXISTS makes the
// repeats harmless.
AppResult<void> ensure_claims_table(db::Connection& conn) {
    LUMORA_CHECK(conn.prepare("CREATE TABLE IF NOT EXISTS ai_job_claims (job_id TEXT PRIMARY KEY, owner TEXT NOT NULL, "
                              "heartbeat_at INTEGER NOT NULL)")
                     .execute());
    return {};
}

// While a job runs, its claim's heartbeat is renewed every 20 s, so that another process on
// the same library can tell a live claim from one that its process left behind.
class ClaimHeartbeat {
public:
    ClaimHeartbeat(db::Pool& pool, std::string job_id) : pool_(pool), job_id_(std::move(job_id)) {
        // Started in the constructor's body, when the mutex, the condition variable and done_ that
        // the thread uses already exist.
        thread_ = std::thread([this] {
            std::unique_lock lock(mu_);
            // wait_for returns done_, so a timeout gives false and renews, and a spurious wake-up
            // just waits on. The first renewal comes after 20 s, as the claim itself has written a
            // fresh stamp.
            while (!cv_.wait_for(lock, kHeartbeatEvery, [this] { return done_; })) {
                // Unlocked during the database write, so the destructor can set done_ meanwhile. A
                // failed renewal is dropped and the next period tries again.
                lock.unlock();
                if (auto conn = pool_.acquire(); conn.ok())
                    (void)(*conn)
                        ->prepare("UPDATE ai_job_claims SET heartbeat_at = ?1 WHERE job_id = ?2")
                        .bind(1, wall_ms())
                        .bind(2, job_id_)
                        .execute();
                lock.lock();
            }
        });
    }
    ~ClaimHeartbeat() {
        {
            // Setting done_ under the lock keeps it from falling between the thread's check and
            // its sleep, where the notification would be lost and the join could wait up to 20 s.
            std::lock_guard lock(mu_);
            done_ = true;
        }
        cv_.notify_all();
        // Waits for a renewal in progress, so the thread is finished with the members before they
        // are destroyed.
        thread_.join();
    }

private:
    // Borrowed: the pool must outlive this object.
    db::Pool& pool_;
    std::string job_id_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace

AppResult<void> reset_running_jobs(db::Pool& pool) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_CHECK(ensure_claims_table(*conn));
    std::vector<std::string> abandoned;
    {
        // The LEFT JOIN keeps running jobs that have no claim row; their owner and heartbeat read
        // as nullopt, and so they count as abandoned.
        auto st = conn->prepare(
            "SELECT j.id, c.owner, c.heartbeat_at FROM ai_jobs j LEFT JOIN ai_job_claims c ON c.job_id = j.id "
            "WHERE j.status = 'running'");
        LUMORA_TRY(auto rows, (st.rows<std::string, std::optional<std::string>, std::optional<std::int64_t>>()));
        const std::int64_t now = wall_ms();
        for (const auto& [id, owner, heartbeat] : rows) {
            const auto stamp = owner ? platform::ProcessStamp::parse(*owner) : std::nullopt;
            const bool alive = stamp && platform::still_running(*stamp);
            // A living owner keeps its job at an age of 119,999 ms and loses it at 120,000. A
            // stamp ahead of this clock gives a negative age and counts as fresh.
            const bool fresh = heartbeat && now - *heartbeat < kStaleAfterMs;
            if (!alive || !fresh) abandoned.push_back(id);
        }
    }
    // Updates start once the reading statement is gone. Each checks the status again, so a job
    // that ended since the SELECT is not pulled back to pending.
    for (const auto& id : abandoned)
        LUMORA_CHECK(conn->prepare("UPDATE ai_jobs SET status = 'pending' WHERE id = ?1 AND status = 'running'")
                         .bind(1, id)
                         .execute());
    return {};
}

// Copies of the row's columns that the run and the outcome need, so that statement and connection
// can be released before the runner starts. attempt_count is the value at the claim.
struct JobQueue::Claimed {
    std::string id;
    std::string lecture_id;
    std::string job_type;
    std::int64_t attempt_count = 0;
    std::int64_t max_attempts = 5;
};

// The job types and the clock move in, but pool and event sink stay references, so both must
// outlive the queue.
JobQueue::JobQueue(QueueDeps deps) : deps_(std::move(deps)) {}

TimePoint JobQueue::now() const { return clock_now(deps_.now); }

// Each id is tried on its own, so one failure does not hold up the others, and only failing ids
// stay listed. An UPDATE that matches no running row is a success too and drops the id.
void JobQueue::release_stranded() {
    std::vector<std::string> still;
    for (const auto& id : stranded_) {
        auto put_back = [&]() -> AppResult<void> {
            LUMORA_TRY(auto conn, deps_.pool.acquire());
            LUMORA_CHECK(conn->prepare("UPDATE ai_jobs SET status = 'pending' WHERE id = ?1 AND status = 'running'")
                             .bind(1, id)
                             .execute());
            return {};
        }();
        if (!put_back.ok()) still.push_back(id);
    }
    stranded_ = std::move(still);
}

AppResult<void> JobQueue::process_next_job() {
    // Comes first so that a job put back here can already be chosen by the claim below. If putting
    // back fails, the claim goes ahead all the same.
    release_stranded();

    // 1. Claim: the oldest due job becomes running in the same statement that finds it.
    Claimed job;
    {
        LUMORA_TRY(auto conn, deps_.pool.acquire());
        LUMORA_CHECK(ensure_claims_table(*conn));
        // The claim and its owner in one transaction: another process never sees one without
        // the other.
        LUMORA_TRY(auto tx, conn->begin());
        // One time serves as the limit for due jobs and as the new updated_at.
        const std::string at = timeutil::rfc3339_utc(now());
        // A NULL next_retry_at means due at once. Among due jobs only created_at and then rowid
        // decide, so an old job's retry goes before a newer first run.
        auto st = conn->prepare(
            "UPDATE ai_jobs SET status = 'running', updated_at = ?1 WHERE id = ("
            "SELECT id FROM ai_jobs WHERE status IN ('pending', 'retry_scheduled', 'waiting_for_quota') "
            "AND (next_retry_at IS NULL OR next_retry_at <= ?1) ORDER BY created_at ASC, rowid ASC LIMIT 1) "
            "AND status IN ('pending', 'retry_scheduled', 'waiting_for_quota') "
            "RETURNING id, lecture_id, job_type, status, payload_json, attempt_count, max_attempts");
        st.bind(1, at);
        LUMORA_TRY(bool row, st.step());
        // No due job is a success, which the result does not set apart from a job that ran.
        if (!row) return {};
        // Copied before the next step, which invalidates the column texts. The indexes follow the
        // RETURNING list, where 5 and 6 are attempt_count and max_attempts.
        job.id = column_text(st, 0);
        job.lecture_id = column_text(st, 1);
        job.job_type = column_text(st, 2);
        job.attempt_count = column_int_or(st, 5, 0);
        job.max_attempts = column_int_or(st, 6, 5);
        // Stepping to the end lets the statement finish its change before the connection goes back.
        while (true) {
            auto more = st.step();
            if (!more.ok() || !*more) break;
        }
        // SQLite refuses to commit while a writing statement is still in progress.
        st.reset();
        // A claim row outlives its run, so a job claimed again finds its old row and takes it over
        // with a new owner and heartbeat.
        LUMORA_CHECK(conn->prepare("INSERT INTO ai_job_claims (job_id, owner, heartbeat_at) VALUES (?1, ?2, ?3) "
                                   "ON CONFLICT(job_id) DO UPDATE SET owner = excluded.owner, "
                                   "heartbeat_at = excluded.heartbeat_at")
                         .bind(1, job.id)
                         .bind(2, platform::this_process().text())
                         .bind(3, wall_ms())
                         .execute());
        LUMORA_CHECK(tx.commit());
    }
    // Created after the commit, when the claim row exists and the connection is released. It lives
    // until the function returns, so it also covers the outcome write and after_success.
    const ClaimHeartbeat heartbeat(deps_.pool, job.id);
    log_line("[QueueWorker] Processing job " + job.job_type + " for lecture " + job.lecture_id);

    // A job must not stay running because something below threw (the loop logs the exception).
    const JobType* type = nullptr;
    // Starts as an error, so a job whose type is not in the table goes through record like any
    // failed run, with retries until its attempts are spent.
    AppResult<json::Value> result = Err{AppError::internal("Unknown job type: " + job.job_type)};
    AppResult<void> recorded;
    try {
        // 2. Run.
        for (const auto& t : deps_.job_types)
            if (t.name == job.job_type) type = &t;
        if (type) {
            for (const auto& artifact : type->artifact_types) {
                deps_.events.emit("artifact_progress", artifact_progress_payload(job.lecture_id, artifact, "generating"));
                (void)upsert_artifact_status(deps_.pool, job.lecture_id, artifact, "generating", "{}");
            }
            // This inner try turns a runner's exception into an ordinary failed result that can be
            // retried. The outer one catches what the reporting or record throws.
            try {
                result = type->run ? type->run(job.lecture_id)
                                   : AppResult<json::Value>(Err{AppError::internal("no runner for " + job.job_type)});
            } catch (const std::exception& e) {
                result = Err{AppError::internal(e.what())};
            } catch (...) {
                result = Err{AppError::internal("unknown exception")};
            }
            if (!result.ok()) {
                const std::string text = result.error().display();
                // Written before record decides, so even a job that will be retried or waits for
                // quota first reports "error", then its new state.
                for (const auto& artifact : type->artifact_types) {
                    (void)upsert_artifact_status(deps_.pool, job.lecture_id, artifact, "error", "{}");
                    deps_.events.emit("artifact_progress",
                                      artifact_progress_payload(job.lecture_id, artifact, "error", &text));
                }
            }
        }

        // 3. Outcome.
        recorded = record(job, result);
    } catch (...) {
        // record may throw after its UPDATE, while emitting the event. The check for 'running' in
        // release_stranded then leaves the written outcome alone.
        stranded_.push_back(job.id);
        release_stranded();
        throw;
    }
    // A successful run whose outcome could not be written also ends here: the job runs again in
    // full, and after_success is not called this time.
    if (!recorded.ok()) {
        stranded_.push_back(job.id);
        release_stranded();
        return recorded;
    }
    if (result.ok() && type && type->after_success) {
        try {
            type->after_success(job.lecture_id);
        } catch (...) {
            // The job is completed whatever its export does.
        }
    }
    return {};
}

AppResult<void> JobQueue::record(const Claimed& job, const AppResult<json::Value>& result) {
    // Read once, so the completion or update time and the retry time all count from the same
    // instant.
    const TimePoint later_time = now();
    const std::string later = timeutil::rfc3339_utc(later_time);
    LUMORA_TRY(auto conn, deps_.pool.acquire());
    if (result.ok()) {
        LUMORA_CHECK(
            conn->prepare("UPDATE ai_jobs SET status = 'completed', completed_at = ?1, updated_at = ?1 WHERE id = ?2")
                .bind(1, later)
                .bind(2, job.id)
                .execute());
        return {};
    }
    const AppError& error = result.error();
    // Tested before the attempts are counted, so waiting for quota uses none up: a job on its last
    // attempt still waits instead of failing.
    if (error.kind() == AppError::Kind::RateLimit) {
        std::uint64_t wait = error.retry_after_seconds();
        // Without a minimum the job would be due again at once and could be claimed straight away.
        if (wait == 0) wait = 60;
        const std::string retry = timeutil::rfc3339_utc(later_by(later_time, wait));
        LUMORA_CHECK(conn->prepare("UPDATE ai_jobs SET status = 'waiting_for_quota', next_retry_at = ?1, "
                                   "updated_at = ?2, last_error = 'Rate limit exceeded' WHERE id = ?3")
                         .bind(1, retry)
                         .bind(2, later)
                         .bind(3, job.id)
                         .execute());
        const std::string text = "Rate limited. Retrying at " + retry;
        // As in the other failure branches, the event follows the write, and a failed write
        // returns before it, so no state is announced that the table lacks.
        deps_.events.emit("artifact_progress",
                          artifact_progress_payload(job.lecture_id, kLectureIntelligence, "waiting_for_quota", &text));
        return {};
    }
    const std::string display = error.display();
    // With n = 2 and max 5, 3 < 5 holds: the job is due in 120 s and attempt_count becomes 3. The
    // same test rules out overflow in the + 1 below.
    if (another_attempt(job.attempt_count, job.max_attempts)) {
        const auto delay = static_cast<std::uint64_t>(retry_delay_seconds(job.attempt_count));
        const std::string retry = timeutil::rfc3339_utc(later_by(later_time, delay));
        LUMORA_CHECK(conn->prepare("UPDATE ai_jobs SET status = 'retry_scheduled', attempt_count = ?1, "
                                   "next_retry_at = ?2, updated_at = ?3, last_error = ?4 WHERE id = ?5")
                         .bind(1, job.attempt_count + 1)
                         .bind(2, retry)
                         .bind(3, later)
                         .bind(4, display)
                         .bind(5, job.id)
                         .execute());
        const std::string text = "Failed: " + display + ". Retrying at " + retry;
        deps_.events.emit("artifact_progress",
                          artifact_progress_payload(job.lecture_id, kLectureIntelligence, "retry_scheduled", &text));
        return {};
    }
    // The claim does not select 'failed', so the job is not picked up again. attempt_count is left
    // as it was: with max 5 it stays 4 after the fifth failure.
    LUMORA_CHECK(conn->prepare("UPDATE ai_jobs SET status = 'failed', updated_at = ?1, last_error = ?2 WHERE id = ?3")
                     .bind(1, later)
                     .bind(2, display)
                     .bind(3, job.id)
                     .execute());
    deps_.events.emit("artifact_progress",
                      artifact_progress_payload(job.lecture_id, kLectureIntelligence, "failed", &display));
    return {};
}

}  // namespace lumora::jobs
