// The job queue's own cost: 1,000 lecture-intelligence jobs enqueued and then run to completion
// one step each with an instant runner (enqueue: cache check, job row, pending status row,
// event; step: claim, generating status row and event, run, completed update), beside a floor
// measured in the same run: the same rows written by hand-written SQL on the same (single)
// pooled connection: the job INSERT, the pending and generating status-row INSERTs, and the
// running and completed UPDATEs by id. Events go to one no-op listener on both sides; standard
// error (the queue's "Processing job" lines) goes to /dev/null.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/ids.hpp"
#include "core/time.hpp"
#include "dispatch_fixture.hpp"
#include "ratio_reporter.hpp"
#include "services/jobs/queue.hpp"

namespace {

using namespace lumora;
using bench::die;

// Jobs in one round. The count check after the timed loop and the floor both use it, so the two
// sides stay comparable.
constexpr int kJobs = 1000;

class NoEvents final : public EventSink {
public:
    void emit(std::string_view, const std::string&) override {}
};

// Adds one lecture, 'L1', to the fixture's database, which the jobs and status rows on both sides
// name. It is inserted once, because clear() leaves the lectures table alone.
struct Queue : bench::DispatchFixture {
    NoEvents events;
    std::shared_ptr<DbState> state;

    Queue() {
        state = std::make_shared<DbState>(DbState{pool});
        run("INSERT INTO lectures (id, title, duration_ms, source) VALUES ('L1', 'Signals', 1000, 'extension')");
    }
    // Borrows a connection for this call and gives it back on return. With a single pooled
    // connection, nothing else may hold one while this runs.
    void run(std::string_view sql) {
        auto conn = pool->acquire();
        if (!conn.ok()) die(conn.error().display());
        if (auto r = (*conn)->exec(sql); !r.ok()) die(r.error().display());
    }
    // Empties both tables so that each round starts from the same state: no artifact is left for
    // the cache check to find, and no older job is left to be claimed or counted.
    void clear() { run("DELETE FROM ai_jobs; DELETE FROM lecture_artifacts"); }
};

Queue& queue() {
    static Queue q;
    return q;
}

void BM_EnqueueAndComplete(benchmark::State& state) {
    auto& q = queue();
    jobs::JobType type{.name = "lecture_intelligence",
                       .artifact_types = {"lecture_intelligence"},
                       .run = [](const std::string&) { return AppResult<json::Value>(json::Value::object()); }};
    jobs::JobQueue worker(jobs::QueueDeps{.pool = *q.pool, .events = q.events, .job_types = {type}});
    for (auto _ : state) {
        // The deletes run with the clock stopped, so the time covers only enqueueing and running.
        state.PauseTiming();
        q.clear();
        state.ResumeTiming();
        // The call's outcome is not looked at here. A job missing from the last round shows up in
        // the count after the loop.
        for (int i = 0; i < kJobs; ++i) jobs::enqueue_lecture_intelligence(q.state, q.events, "L1");
        for (int i = 0; i < kJobs; ++i)
            if (auto r = worker.process_next_job(); !r.ok()) die(r.error().display());
    }
    // Taken only after the loop, since the queue needs the one connection while it works. The
    // count covers just the last round, as clear() ran before it: 1,000 rows, not 5 x 1,000.
    auto conn = q.pool->acquire();
    auto done = (*conn)->prepare("SELECT COUNT(*) FROM ai_jobs WHERE status = 'completed'").first_row<std::int64_t>();
    if (!done.ok() || !*done || **done != kJobs) die("not every job completed");
    state.counters["jobs"] = kJobs;
}

// Writes five statements per job, 5,000 a round: two inserts in the first loop, then an update, an
// insert and an update in the second. No transaction is opened here, so each statement commits by
// itself.
AppResult<void> floor_round(db::Connection& conn, NoEvents& events) {
    std::vector<std::string> ids;
    ids.reserve(kJobs);
    // Each call makes a new id, so "pending" and "generating" become two separate rows: 2,000 in
    // lecture_artifacts after a round.
    auto status_row = [&](const char* status) -> AppResult<void> {
        LUMORA_CHECK(conn.prepare("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, "
                                  "generated_at, model_used, status) VALUES (?1, 'L1', 'lecture_intelligence', '{}', "
                                  "?2, 'gemini-2.0-flash-lite', ?3)")
                         .bind(1, ids::new_uuid_v4())
                         .bind(2, timeutil::now_epoch_ms())
                         .bind(3, status)
                         .execute());
        return {};
    };
    for (int i = 0; i < kJobs; ++i) {
        // Kept because the second loop finds each job by its id, in the order of insertion.
        ids.push_back(ids::new_uuid_v4());
        // Bound once as ?2 and used for both columns, so created_at and updated_at start out
        // equal.
        const std::string now = timeutil::rfc3339_utc_now();
        LUMORA_CHECK(conn.prepare("INSERT INTO ai_jobs (id, lecture_id, job_type, status, payload_json, created_at, "
                                  "updated_at) VALUES (?1, 'L1', 'lecture_intelligence', 'pending', '{}', ?2, ?2)")
                         .bind(1, ids.back())
                         .bind(2, now)
                         .execute());
        LUMORA_CHECK(status_row("pending"));
        events.emit("artifact_progress", "{}");
    }
    for (const auto& id : ids) {
        LUMORA_CHECK(conn.prepare("UPDATE ai_jobs SET status = 'running', updated_at = ?1 WHERE id = ?2")
                         .bind(1, timeutil::rfc3339_utc_now())
                         .bind(2, id)
                         .execute());
        LUMORA_CHECK(status_row("generating"));
        events.emit("artifact_progress", "{}");
        // A fresh time for the completion, used for both completed_at and updated_at.
        const std::string later = timeutil::rfc3339_utc_now();
        LUMORA_CHECK(
            conn.prepare("UPDATE ai_jobs SET status = 'completed', completed_at = ?1, updated_at = ?1 WHERE id = ?2")
                .bind(1, later)
                .bind(2, id)
                .execute());
    }
    return {};
}

void BM_Floor_EnqueueAndComplete(benchmark::State& state) {
    auto& q = queue();
    for (auto _ : state) {
        state.PauseTiming();
        q.clear();
        state.ResumeTiming();
        // Must come after clear(), which takes a connection of its own: holding the only one
        // across that call would leave it none. Acquiring is therefore part of the timed round.
        auto conn = q.pool->acquire();
        if (!conn.ok()) die(conn.error().display());
        if (auto r = floor_round(**conn, q.events); !r.ok()) die(r.error().display());
    }
    state.counters["jobs"] = kJobs;
}

// Fixed at five rounds on both sides, so each handles 5,000 jobs in all.
BENCHMARK(BM_EnqueueAndComplete)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Floor_EnqueueAndComplete)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    // Has to happen before the first job runs. Standard output, where the benchmark library prints
    // its results, is left alone.
    if (!std::freopen("/dev/null", "w", stderr)) return 1;
    return lumora::bench::run_with_ratios(argc, argv, {{"BM_EnqueueAndComplete", "BM_Floor_EnqueueAndComplete"}});
}
