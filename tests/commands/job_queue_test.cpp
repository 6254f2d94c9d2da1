// The lecture-intelligence job queue on a migrated database (WAL) with an injected runner and a
// fake clock: the status rows and the stored intelligence, the enqueue, the claim, every outcome
// rule, failed outcome writes, two racing claimers and the automatic export.
#include <gtest/gtest.h>

#include "platform/process.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/time.hpp"
#include "json/codec.hpp"
#include "services/jobs/artifacts.hpp"
#include "services/jobs/queue.hpp"
#include "services/jobs/worker.hpp"
#include "support/database.hpp"
#include "support/database_commands.hpp"
#include "support/fake_services/fake_ai.hpp"
#include "support/files.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using Rows = std::vector<std::string>;
using TimePoint = std::chrono::system_clock::time_point;
using test::quote_sql;

// 2026-03-02T09:15:07+00:00
const TimePoint kQueueStart = std::chrono::sys_days(std::chrono::year_month_day(
                             std::chrono::year(2026), std::chrono::month(3), std::chrono::day(2))) +
                         9h + 15min + 7s;

// Gives the same text form that the queue stores in its ai_jobs time columns, so an expected row
// built with it can be compared as a plain string. kQueueStart has no fraction of a second and
// prints as 2026-03-02T09:15:07+00:00.
std::string at(TimePoint t) { return timeutil::rfc3339_utc(t); }


// A queue whose one job type runs `run`, with the fake clock; `exports` counts after_success.
struct Runner {
    // Succeeds with an empty object unless a test replaces it. It is looked up at each run, so a
    // new answer takes effect on a queue that already exists.
    std::function<AppResult<json::Value>(const std::string&)> answer = [](const std::string&) {
        return AppResult<json::Value>(json::Value::object());
    };
    // Lecture ids in the order of the calls, failed and throwing runs included.
    std::vector<std::string> runs;
    std::vector<std::string> exports;
};

// The queues built here hold callbacks that capture the fixture and refer to its event sink, so a
// queue must not outlive the test that built it.
class JobQueueTest : public test::DbCommandTest {
protected:
    TimePoint clock_now = kQueueStart;
    std::unique_ptr<fake::RecordedEvents> events = std::make_unique<fake::RecordedEvents>();
    // Reads clock_now at each call, so assigning clock_now moves time for every queue that was
    // given a copy of this clock.
    jobs::Clock clock = [this] { return clock_now; };

    // The base set-up must come first, as lecture() writes to its database. L1 has to exist
    // because an artifact row is refused for an unknown lecture; ai_jobs accepts one, which
    // several tests rely on.
    void SetUp() override {
        test::DbCommandTest::SetUp();
        lecture("L1", "Signals");
    }

    // The enqueue with standard error captured; answers what it wrote there.
    std::string enqueue(const std::string& lecture_id, std::shared_ptr<DbState> state = nullptr, bool no_state = false) {
        // A null state by default means the fixture's own database. no_state is a separate flag so
        // that a test can still pass a real null pointer to the enqueue.
        if (!state && !no_state) state = std::make_shared<DbState>(DbState{shared_pool()});
        testing::internal::CaptureStderr();
        jobs::enqueue_lecture_intelligence(no_state ? nullptr : state, *events, lecture_id, clock);
        return testing::internal::GetCapturedStderr();
    }
    // Payloads of the artifact_progress channel since the last forget_events(), in the order sent.
    Rows progress() { return events->payloads("artifact_progress"); }
    Runner runner;

    // Each call makes a new queue. Tests that follow stranded() over several steps therefore keep
    // one queue instead of asking for another.
    jobs::JobQueue queue(db::Pool* on = nullptr) {
        jobs::JobType type{
            .name = "lecture_intelligence",
            .artifact_types = {"lecture_intelligence"},
            .run = [this](const std::string& id) {
                // Recorded before the answer is asked for, so a run that throws is still counted.
                runner.runs.push_back(id);
                return runner.answer(id);
            },
            .after_success = [this](const std::string& id) { runner.exports.push_back(id); },
        };
        return jobs::JobQueue(
            jobs::QueueDeps{.pool = on ? *on : pool(), .events = *events, .job_types = {std::move(type)}, .now = clock});
    }
    // A job row written by hand; NULL-able columns as SQL literals.
    void job(std::string_view id, std::string_view status, TimePoint created, std::string_view next_retry_at = "NULL",
             std::string_view attempt_count = "0", std::string_view max_attempts = "5",
             std::string_view job_type = "lecture_intelligence", std::string_view lecture_id = "L1") {
        // The retry time and both counts go into the SQL unquoted, which lets callers write NULL
        // or very large numbers; a timestamp must be passed through quote_sql first. updated_at
        // starts equal to created_at, so a later value shows that the queue wrote the row.
        sql("INSERT INTO ai_jobs (id, lecture_id, job_type, status, payload_json, attempt_count, max_attempts, "
            "next_retry_at, created_at, updated_at) VALUES (" + quote_sql(id) + ", " + quote_sql(lecture_id) + ", " +
            quote_sql(job_type) + ", " + quote_sql(status) + ", '{}', " + std::string(attempt_count) + ", " +
            std::string(max_attempts) + ", " + std::string(next_retry_at) + ", " + quote_sql(at(created)) + ", " +
            quote_sql(at(created)) + ")");
    }
    // Runs one step and keeps in `log` only what that step wrote, replacing the text of the step
    // before. A step that throws would leave the capture open, so the test that expects an
    // exception captures standard error itself.
    AppResult<void> tick(jobs::JobQueue& q) {
        testing::internal::CaptureStderr();
        auto r = q.process_next_job();
        log = testing::internal::GetCapturedStderr();
        return r;
    }
    std::string log;
    // Replaces the sink object itself. Queues refer to the old one, so this must be called before
    // queue(), never between two steps of the same queue.
    void forget_events() { events = std::make_unique<fake::RecordedEvents>(); }
};

// ---------------------------------------------------------------------------------------------
// Status rows and the stored intelligence

TEST_F(JobQueueTest, StatusRowsAreAddedSideBySide) {
    // generated_at comes from the real clock, as the call takes no clock argument. The test
    // brackets it between two readings instead of expecting an exact value.
    const auto before = timeutil::now_epoch_ms();
    // The call only inserts: two identical calls leave two rows. The table is thus a history of
    // statuses, and readers have to choose a row by status or by order.
    ASSERT_TRUE(jobs::upsert_artifact_status(pool(), "L1", "lecture_intelligence", "pending", "{}").ok());
    ASSERT_TRUE(jobs::upsert_artifact_status(pool(), "L1", "lecture_intelligence", "pending", "{}").ok());
    EXPECT_EQ(rows("SELECT lecture_id, artifact_type, content_json, model_used, version, status FROM lecture_artifacts"),
              (Rows{"L1|lecture_intelligence|{}|gemini-2.0-flash-lite|1|pending",
                    "L1|lecture_intelligence|{}|gemini-2.0-flash-lite|1|pending"}));
    EXPECT_EQ(count("SELECT COUNT(DISTINCT id) FROM lecture_artifacts"), 2);
    // SQLite can keep text in a column meant for numbers, so typeof checks that epoch milliseconds
    // were really stored as an integer.
    EXPECT_EQ(count("SELECT COUNT(*) FROM lecture_artifacts WHERE typeof(generated_at) = 'integer' AND generated_at "
                    "BETWEEN " + std::to_string(before) + " AND " + std::to_string(timeutil::now_epoch_ms())),
              2);
    // Every row is mirrored into the search index.
    EXPECT_EQ(count("SELECT COUNT(*) FROM global_search_index WHERE parent_lecture_id = 'L1' AND entity_type = "
                    "'lecture_intelligence'"),
              2);

    // The foreign key on the lecture refuses the row, and the database's message comes back as an
    // internal error, not as a database error.
    const auto refused = jobs::upsert_artifact_status(pool(), "nope", "lecture_intelligence", "pending", "{}");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(),
              "Internal error: error returned from database: (code: 787) FOREIGN KEY constraint failed");
}

TEST_F(JobQueueTest, CachedIntelligenceIsTheEarliestDoneRowThatParses) {
    struct Case {
        const char* name;
        // Insertion order is what makes a row the earliest here: all rows get the same
        // generated_at and random ids.
        std::vector<std::pair<const char*, const char*>> rows;  // (status, content) in insertion order
        const char* expected;                                  // compact JSON, or "none"
    };
    // The done row is chosen before its content is parsed. With "nope" stored first and {"b":3}
    // second the answer is none, with no fall-back to the second row. Rows in other states are
    // skipped, and the compact form prints object keys in sorted order.
    const Case cases[] = {
        {"no rows", {}, "none"},
        {"progress rows only", {{"pending", "{}"}, {"generating", "{}"}, {"error", "{}"}}, "none"},
        {"plain text", {{"done", "An overview of the lecture"}}, "none"},
        {"trailing text", {{"done", R"({"a":1} and more)"}}, "none"},
        {"earliest done wins", {{"pending", "{}"}, {"done", R"({"z":1,"a":[2]})"}, {"done", R"({"b":3})"}},
         R"({"a":[2],"z":1})"},
        {"an unparseable earlier done row still counts", {{"done", "nope"}, {"done", R"({"b":3})"}}, "none"},
        {"any JSON value", {{"done", " [1, \"x\"] "}}, R"([1,"x"])"},
    };
    for (const auto& c : cases) {
        sql("DELETE FROM lecture_artifacts");
        for (const auto& [status, content] : c.rows)
            sql("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used, "
                "status) VALUES (lower(hex(randomblob(16))), 'L1', 'lecture_intelligence', " + quote_sql(content) +
                ", 1, 'm', " + quote_sql(status) + ")");
        // The result has two layers: an error for a failed query, and an empty optional when there
        // is no done row or its text is not JSON. Unparseable content is therefore a quiet miss
        // and must not turn into an error.
        const auto got = jobs::get_cached_lecture_intelligence(pool(), "L1");
        ASSERT_TRUE(got.ok()) << c.name;
        EXPECT_EQ(*got ? json::to_compact(**got) : std::string("none"), c.expected) << c.name;
    }

    // A missing table makes the query itself fail, which has to surface as an error and not look
    // like a lecture without intelligence.
    sql("DROP TABLE lecture_artifacts");
    const auto failed = jobs::get_cached_lecture_intelligence(pool(), "L1");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().display(),
              "Database error: error returned from database: (code: 1) no such table: lecture_artifacts");
}

TEST_F(JobQueueTest, AHardDeleteRemovesTheArtifactsAndTheirSearchRows) {
    lecture("L2");
    // L1 gets two rows so that the delete has to remove more than one, and L2 gets one to prove
    // that other lectures keep theirs.
    for (const char* lecture_id : {"L1", "L1", "L2"})
        ASSERT_TRUE(jobs::upsert_artifact_status(pool(), lecture_id, "lecture_intelligence", "pending", "{}").ok());
    sql("DELETE FROM lectures WHERE id = 'L1'");
    EXPECT_EQ(rows("SELECT lecture_id FROM lecture_artifacts"), Rows{"L2"});
    // The search rows live in two tables, the index and its meta table. Both must follow the
    // artifacts, or a search could still find a deleted lecture.
    EXPECT_EQ(rows("SELECT parent_lecture_id FROM global_search_index WHERE entity_type = 'lecture_intelligence'"), Rows{"L2"});
    EXPECT_EQ(rows("SELECT parent_lecture_id FROM search_index_meta WHERE entity_type = 'lecture_intelligence'"), Rows{"L2"});
}

// ---------------------------------------------------------------------------------------------
// Enqueue

TEST_F(JobQueueTest, EnqueueInsertsAPendingJobThenTheStatusRowThenTheEvent) {
    EXPECT_EQ(enqueue("L1"), "");
    // Both times come from the injected clock. The id is generated, so only its length is checked.
    EXPECT_EQ(rows("SELECT lecture_id, job_type, status, payload_json, attempt_count, max_attempts, next_retry_at, "
                   "last_error, created_at, updated_at, completed_at, length(id) FROM ai_jobs"),
              Rows{"L1|lecture_intelligence|pending|{}|0|5|NULL|NULL|" + at(kQueueStart) + "|" + at(kQueueStart) + "|NULL|36"});
    EXPECT_EQ(rows("SELECT artifact_type, status, content_json FROM lecture_artifacts"),
              Rows{"lecture_intelligence|pending|{}"});
    EXPECT_EQ(progress(), Rows{R"({"lectureId":"L1","artifactType":"lecture_intelligence","status":"pending"})"});

    // A second enqueue before any run adds a second job: the queue is not looked at.
    EXPECT_EQ(enqueue("L1"), "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_jobs WHERE status = 'pending'"), 2);

    // An unknown lecture: the job goes in, its status row is refused, the event still goes out.
    forget_events();
    EXPECT_EQ(enqueue("gone"), "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_jobs WHERE lecture_id = 'gone'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM lecture_artifacts WHERE lecture_id = 'gone'"), 0);
    EXPECT_EQ(progress(), Rows{R"({"lectureId":"gone","artifactType":"lecture_intelligence","status":"pending"})"});

    // A lecture id that is not UTF-8 is stored as given and repaired in the event.
    forget_events();
    EXPECT_EQ(enqueue("L\xff"), "");
    // A blob never equals text in SQLite, so the two raw bytes, 4C for the letter L and FF, are
    // cast to text before the comparison. The byte FF cannot occur in UTF-8; the event carries the
    // replacement character EF BF BD in its place.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_jobs WHERE lecture_id = CAST(X'4CFF' AS TEXT)"), 1);
    EXPECT_EQ(progress(),
              Rows{"{\"lectureId\":\"L\xEF\xBF\xBD\",\"artifactType\":\"lecture_intelligence\",\"status\":\"pending\"}"});
}

TEST_F(JobQueueTest, EnqueueStopsAtACacheHitAFailedInsertOrAMissingDatabase) {
    // Only the earliest lecture_intelligence row decides.
    auto add = [&](const char* lecture_id, const char* status) {
        sql(std::string("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, "
                        "model_used, status) VALUES (lower(hex(randomblob(16))), '") +
            lecture_id + "', 'lecture_intelligence', '{}', 1, 'm', '" + status + "')");
    };
    lecture("L2");
    // L1 starts with done and L2 with pending, so only L1 is a cache hit although both have a done
    // row. This differs from get_cached_lecture_intelligence, which skips the pending row and
    // would find the done one of L2.
    add("L1", "done");
    add("L1", "pending");
    add("L2", "pending");
    add("L2", "done");
    EXPECT_EQ(enqueue("L1"), "[IntelligenceEngine] Cache hit for L1, skipping queue.\n");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_jobs"), 0);
    EXPECT_EQ(enqueue("L2"), "");
    EXPECT_EQ(rows("SELECT lecture_id FROM ai_jobs"), Rows{"L2"});

    forget_events();
    // Counted after the successful enqueue of L2, which added a status row of its own. The three
    // refused calls below must leave this number unchanged.
    const auto artifacts = count("SELECT COUNT(*) FROM lecture_artifacts");
    // An aborting trigger makes the insert fail while the table stays readable. The job insert
    // comes before the status row and the event, so its failure must suppress both.
    sql("CREATE TRIGGER refuse_jobs BEFORE INSERT ON ai_jobs BEGIN SELECT RAISE(ABORT, 'injected'); END");
    EXPECT_EQ(enqueue("L2"),
              "[IntelligenceEngine] Failed to enqueue job: error returned from database: (code: 1811) injected\n");
    // A null state and a state without a pool are different inputs with the same outcome: one log
    // line, and no job, row or event.
    EXPECT_EQ(enqueue("L2", nullptr, true), "[IntelligenceEngine] DB not ready for lecture L2\n");
    EXPECT_EQ(enqueue("L2", std::make_shared<DbState>()), "[IntelligenceEngine] DB not ready for lecture L2\n");
    EXPECT_EQ(count("SELECT COUNT(*) FROM lecture_artifacts"), artifacts);
    EXPECT_TRUE(progress().empty());
}


// ---------------------------------------------------------------------------------------------
// Claim

TEST_F(JobQueueTest, TheOldestDueJobIsClaimedOnePerStep) {
    lecture("L2");
    lecture("L3");
    lecture("L4");
    // Jobs run in order of created_at, and insertion order settles a tie: c at -10 s, then a and
    // d, both at +2 s. A created_at ahead of the clock does not hold a job back; only
    // next_retry_at does.
    job("a-later", "pending", kQueueStart + 2s, "NULL", "0", "5", "lecture_intelligence", "L2");
    // The oldest of the waiting jobs, yet passed over until its retry time comes 30 s later, so
    // age never overrides next_retry_at.
    job("b-not-due", "retry_scheduled", kQueueStart - 60s, quote_sql(at(kQueueStart + 30s)), "1", "5", "lecture_intelligence", "L3");
    // Its retry time equals the current time, which already counts as due.
    job("c-oldest", "waiting_for_quota", kQueueStart - 10s, quote_sql(at(kQueueStart)), "0", "5", "lecture_intelligence", "L1");
    job("d-tie", "pending", kQueueStart + 2s, "NULL", "0", "5", "lecture_intelligence", "L4");  // same created_at, later row
    // These are older than all the others, so a claim that forgot to filter by status would take
    // them first.
    for (const char* settled : {"running", "completed", "failed"})
        job(std::string("z-") + settled, settled, kQueueStart - 3600s);

    auto q = queue();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(tick(q).ok());
    EXPECT_EQ(runner.runs, (Rows{"L1", "L2", "L4"}));
    EXPECT_EQ(log, "[QueueWorker] Processing job lecture_intelligence for lecture L4\n");
    // A step with nothing to claim succeeds and writes no log line, so an idle worker stays quiet.
    ASSERT_TRUE(tick(q).ok());  // b is not due yet: nothing happens
    EXPECT_EQ(runner.runs.size(), 3u);
    EXPECT_EQ(log, "");

    clock_now = kQueueStart + 30s;  // exactly at next_retry_at: due
    ASSERT_TRUE(tick(q).ok());
    EXPECT_EQ(runner.runs.back(), "L3");
    // The running job is untouched: an ordinary step does not take over a job that it did not
    // claim itself. That is left to the reset at start-up.
    EXPECT_EQ(rows("SELECT id, status FROM ai_jobs ORDER BY id"),
              (Rows{"a-later|completed", "b-not-due|completed", "c-oldest|completed", "d-tie|completed",
                    "z-completed|completed", "z-failed|failed", "z-running|running"}));
}

TEST_F(JobQueueTest, ACompletedJobReportsGeneratingAndRunsItsExport) {
    enqueue("L1");
    // Drops the pending event of the enqueue, so that progress() shows only what the step sends.
    forget_events();
    auto q = queue();
    // Moves the clock so that the completion time differs from the creation time and a mix-up of
    // the two would show.
    clock_now = kQueueStart + 5s;
    ASSERT_TRUE(tick(q).ok());
    // attempt_count stays 0, because it counts failures and not runs.
    EXPECT_EQ(rows("SELECT status, attempt_count, completed_at, updated_at, last_error, next_retry_at FROM ai_jobs"),
              Rows{"completed|0|" + at(kQueueStart + 5s) + "|" + at(kQueueStart + 5s) + "|NULL|NULL"});
    EXPECT_EQ(rows("SELECT status FROM lecture_artifacts ORDER BY rowid"), (Rows{"pending", "generating"}));
    // done is the engine's own event; the queue sends none after success.
    EXPECT_EQ(progress(), Rows{R"({"lectureId":"L1","artifactType":"lecture_intelligence","status":"generating"})"});
    EXPECT_EQ(runner.exports, Rows{"L1"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_jobs WHERE status = 'running'"), 0);
}

// ---------------------------------------------------------------------------------------------
// Outcomes

TEST_F(JobQueueTest, EveryFailureOutcome) {
    constexpr auto kHuge = std::numeric_limits<std::uint64_t>::max();
    // The text of the last representable time, where a wait too long for the clock ends up.
    const std::string latest = at(TimePoint::max());
    struct Case {
        const char* name;
        // Text lets a case store NULL, a negative number or more than 32 bits. 1099511627776 is 2
        // to the power of 40, whose low 32 bits are all zero: a count cut to 32 bits would look
        // like a first failure and be retried instead of failed.
        const char* attempt_count;  // SQL literal
        const char* max_attempts;   // SQL literal
        const char* job_type;
        // What the runner returns. A rate limit leaves attempt_count alone, so 4 of 5 attempts
        // stays at 4 and the job waits instead of failing. The wait is the given number of
        // seconds, with 0 taken as 60. last_error leaves out the seconds, while the error event
        // names them.
        AppError error;
        // status|attempt_count|next_retry_at|last_error
        std::string row;
        Rows events;  // artifact_progress payloads of the step
    };
    const std::string gen = R"({"lectureId":"L1","artifactType":"lecture_intelligence","status":"generating"})";
    // Splices the text in without escaping, so it must not contain quotes or backslashes.
    auto err = [](const std::string& status, const std::string& text) {
        return R"({"lectureId":"L1","artifactType":"lecture_intelligence","status":")" + status + R"(","error":")" +
               text + R"("})";
    };
    const std::string boom = "Internal error: boom";
    auto retry = [&](std::chrono::seconds d) { return at(kQueueStart + d); };
    // A failure is final when attempt_count + 1 reaches max_attempts, and the stored count is then
    // left as it was: 4 of 5 fails and stays 4. Otherwise the count goes up by one and the delay
    // follows from the old count: 3 of 5 becomes 4 with a wait of 240 s. At the largest 64-bit
    // count the comparison must not overflow.
    const Case cases[] = {
        {"first failure", "0", "5", "lecture_intelligence", AppError::internal("boom"),
         "retry_scheduled|1|" + retry(30s) + "|" + boom,
         {gen, err("error", boom), err("retry_scheduled", "Failed: " + boom + ". Retrying at " + retry(30s))}},
        {"fourth failure", "3", "5", "lecture_intelligence", AppError::internal("boom"),
         "retry_scheduled|4|" + retry(240s) + "|" + boom,
         {gen, err("error", boom), err("retry_scheduled", "Failed: " + boom + ". Retrying at " + retry(240s))}},
        {"fifth failure is final", "4", "5", "lecture_intelligence", AppError::internal("boom"), "failed|4|NULL|" + boom,
         {gen, err("error", boom), err("failed", boom)}},
        {"NULL max counts as 5", "4", "NULL", "lecture_intelligence", AppError::internal("boom"),
         "failed|4|NULL|" + boom, {gen, err("error", boom), err("failed", boom)}},
        {"NULL max, early failure", "1", "NULL", "lecture_intelligence", AppError::internal("boom"),
         "retry_scheduled|2|" + retry(60s) + "|" + boom,
         {gen, err("error", boom), err("retry_scheduled", "Failed: " + boom + ". Retrying at " + retry(60s))}},
        {"max 1", "0", "1", "lecture_intelligence", AppError::internal("boom"), "failed|0|NULL|" + boom,
         {gen, err("error", boom), err("failed", boom)}},
        {"max 0", "0", "0", "lecture_intelligence", AppError::internal("boom"), "failed|0|NULL|" + boom,
         {gen, err("error", boom), err("failed", boom)}},
        {"NULL attempt_count counts as 0", "NULL", "5", "lecture_intelligence", AppError::internal("boom"),
         "retry_scheduled|1|" + retry(30s) + "|" + boom,
         {gen, err("error", boom), err("retry_scheduled", "Failed: " + boom + ". Retrying at " + retry(30s))}},
        {"capped delay from 7 on", "7", "100", "lecture_intelligence", AppError::internal("boom"),
         "retry_scheduled|8|" + retry(3600s) + "|" + boom,
         {gen, err("error", boom), err("retry_scheduled", "Failed: " + boom + ". Retrying at " + retry(3600s))}},
        {"negative count", "-3", "5", "lecture_intelligence", AppError::internal("boom"),
         "retry_scheduled|-2|" + retry(30s) + "|" + boom,
         {gen, err("error", boom), err("retry_scheduled", "Failed: " + boom + ". Retrying at " + retry(30s))}},
        {"a count past 32 bits", "1099511627776", "NULL", "lecture_intelligence", AppError::internal("boom"),
         "failed|1099511627776|NULL|" + boom, {gen, err("error", boom), err("failed", boom)}},
        {"the largest count", "9223372036854775807", "9223372036854775807", "lecture_intelligence",
         AppError::internal("boom"), "failed|9223372036854775807|NULL|" + boom,
         {gen, err("error", boom), err("failed", boom)}},
        {"rate limit 0 waits 60 s", "2", "5", "lecture_intelligence", AppError::rate_limit(0),
         "waiting_for_quota|2|" + retry(60s) + "|Rate limit exceeded",
         {gen, err("error", "Rate limit exceeded. Retry after 0 seconds"),
          err("waiting_for_quota", "Rate limited. Retrying at " + retry(60s))}},
        {"rate limit 120", "4", "5", "lecture_intelligence", AppError::rate_limit(120),
         "waiting_for_quota|4|" + retry(120s) + "|Rate limit exceeded",
         {gen, err("error", "Rate limit exceeded. Retry after 120 seconds"),
          err("waiting_for_quota", "Rate limited. Retrying at " + retry(120s))}},
        {"a wait past the clock", "0", "5", "lecture_intelligence", AppError::rate_limit(kHuge),
         "waiting_for_quota|0|" + latest + "|Rate limit exceeded",
         {gen, err("error", "Rate limit exceeded. Retry after " + std::to_string(kHuge) + " seconds"),
          err("waiting_for_quota", "Rate limited. Retrying at " + latest)}},
        {"unknown job type", "0", "5", "transcode", AppError::internal("unused"),
         "retry_scheduled|1|" + retry(30s) + "|Internal error: Unknown job type: transcode",
         {err("retry_scheduled",
              "Failed: Internal error: Unknown job type: transcode. Retrying at " + retry(30s))}},
    };
    for (const auto& c : cases) {
        // Each case needs an empty job table, since a job left from an earlier case could be
        // claimed instead.
        sql("DELETE FROM ai_jobs; DELETE FROM lecture_artifacts");
        forget_events();
        job("j", "pending", kQueueStart - 1s, "NULL", c.attempt_count, c.max_attempts, c.job_type);
        runner.answer = [e = c.error](const std::string&) { return AppResult<json::Value>(Err{e}); };
        auto q = queue();
        // A job that fails is still a successful step. The step's own error is kept for database
        // trouble.
        ASSERT_TRUE(tick(q).ok()) << c.name;
        EXPECT_EQ(rows("SELECT status, attempt_count, next_retry_at, last_error FROM ai_jobs"), Rows{c.row}) << c.name;
        // updated_at moves from one second before the start to the current time. completed_at
        // stays NULL even for a final failure, so it marks success only.
        EXPECT_EQ(rows("SELECT updated_at, completed_at FROM ai_jobs"), Rows{at(kQueueStart) + "|NULL"}) << c.name;
        EXPECT_EQ(progress(), c.events) << c.name;
        // A job type that is not registered has no artifact types, so no status rows are written
        // for it and neither a generating nor an error event is sent.
        const bool known = std::string_view(c.job_type) == "lecture_intelligence";
        EXPECT_EQ(rows("SELECT status FROM lecture_artifacts ORDER BY rowid"),
                  (known ? Rows{"generating", "error"} : Rows{}))
            << c.name;
    }
    EXPECT_TRUE(runner.exports.empty());
}

TEST_F(JobQueueTest, ARunnerThatThrowsFailsItsJobAndTheQueueGoesOn) {
    job("j1", "pending", kQueueStart - 2s);
    job("j2", "pending", kQueueStart - 1s);
    // The exception is turned into an internal error with its message and then follows the
    // ordinary retry rules, so it does not leave the step.
    runner.answer = [](const std::string&) -> AppResult<json::Value> { throw std::runtime_error("bad alloc-ish"); };
    auto q = queue();
    ASSERT_TRUE(tick(q).ok());
    EXPECT_EQ(rows("SELECT id, status, last_error FROM ai_jobs ORDER BY id"),
              (Rows{"j1|retry_scheduled|Internal error: bad alloc-ish", "j2|pending|NULL"}));
    runner.answer = [](const std::string&) { return AppResult<json::Value>(json::Value::object()); };
    // The clock has not moved, so j1 is still waiting for its retry time and this step takes j2.
    ASSERT_TRUE(tick(q).ok());
    EXPECT_EQ(rows("SELECT id, status FROM ai_jobs ORDER BY id"), (Rows{"j1|retry_scheduled", "j2|completed"}));
}

// ---------------------------------------------------------------------------------------------
// Outcome writes that fail

TEST_F(JobQueueTest, AJobWhoseOutcomeCannotBeWrittenIsPutBackAndRunsAgain) {
    // Starts with two attempts used, to show that putting a job back neither adds to the count nor
    // clears it.
    job("j", "pending", kQueueStart - 1s, "NULL", "2");
    // Refuses only the change to completed. The claim and the putting back are updates of the same
    // table and still work.
    sql("CREATE TRIGGER no_completion BEFORE UPDATE ON ai_jobs WHEN NEW.status = 'completed' "
        "BEGIN SELECT RAISE(ABORT, 'injected'); END");
    auto q = queue();
    const auto failed = tick(q);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().display(), "Database error: error returned from database: (code: 1811) injected");
    EXPECT_EQ(rows("SELECT status, attempt_count, completed_at FROM ai_jobs"), Rows{"pending|2|NULL"});
    // The export runs only once the completion is stored. Otherwise a job that is put back and run
    // again would export twice.
    EXPECT_TRUE(runner.exports.empty());
    EXPECT_EQ(q.stranded(), 0u);

    // The putting back fails too: the job stays running until a later step manages it.
    sql("CREATE TRIGGER no_release BEFORE UPDATE ON ai_jobs WHEN NEW.status = 'pending' "
        "BEGIN SELECT RAISE(ABORT, 'held'); END");
    // The run succeeds, but both the completion and the return to pending are refused. The row
    // stays running, and the queue remembers it in stranded().
    ASSERT_FALSE(tick(q).ok());
    EXPECT_EQ(rows("SELECT status, attempt_count FROM ai_jobs"), Rows{"running|2"});
    EXPECT_EQ(q.stranded(), 1u);
    ASSERT_TRUE(tick(q).ok());  // still held: it stays running and is not claimed
    EXPECT_EQ(rows("SELECT status FROM ai_jobs"), Rows{"running"});
    EXPECT_EQ(q.stranded(), 1u);
    // One run in each of the first two steps and none in the third, which could not free the job.
    EXPECT_EQ(runner.runs.size(), 2u);

    sql("DROP TRIGGER no_release; DROP TRIGGER no_completion");
    // One step does both: it first returns the stranded job to pending and then claims it, which
    // makes the third run.
    ASSERT_TRUE(tick(q).ok());
    EXPECT_EQ(rows("SELECT status, attempt_count FROM ai_jobs"), Rows{"completed|2"});
    EXPECT_EQ(runner.runs.size(), 3u);
    EXPECT_EQ(runner.exports, Rows{"L1"});
    EXPECT_EQ(q.stranded(), 0u);
}

TEST_F(JobQueueTest, AnExceptionOutsideTheRunnerPutsTheJobBack) {
    // Throws on the first event of the step, so the exception arises in the queue's own work and
    // not in the runner, whose exceptions are handled separately.
    struct Throwing final : EventSink {
        void emit(std::string_view, const std::string&) override { throw std::runtime_error("hub gone"); }
    } sink;
    job("j", "pending", kQueueStart - 1s, "NULL", "1");
    jobs::JobType type{.name = "lecture_intelligence",
                       .artifact_types = {"lecture_intelligence"},
                       .run = [](const std::string&) { return AppResult<json::Value>(json::Value::object()); }};
    jobs::JobQueue q(jobs::QueueDeps{.pool = pool(), .events = sink, .job_types = {type}, .now = clock});
    testing::internal::CaptureStderr();
    // The exception reaches the caller, but only after the job has been returned to pending with
    // its count unchanged. Without that the row would stay running with nobody working on it.
    EXPECT_THROW((void)q.process_next_job(), std::runtime_error);
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(rows("SELECT status, attempt_count FROM ai_jobs"), Rows{"pending|1"});
    EXPECT_EQ(q.stranded(), 0u);
}

TEST_F(JobQueueTest, AFailedClaimIsTheStepsError) {
    // The claim is the first query to meet the missing table; its failure is returned, not thrown,
    // and nothing runs.
    sql("DROP TABLE ai_jobs");
    auto q = queue();
    const auto r = tick(q);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "Database error: error returned from database: (code: 1) no such table: ai_jobs");
    EXPECT_TRUE(runner.runs.empty());
}

// ---------------------------------------------------------------------------------------------
// Two claimers

TEST_F(JobQueueTest, TwoClaimersOnTwoConnectionsRunEachJobOnce) {
    constexpr int kJobs = 300;
    // One transaction around all the inserts, so that the set-up needs one commit instead of 300.
    std::string batch = "BEGIN;";
    for (int i = 0; i < kJobs; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "J%03d", i);
        // The lecture id equals the job id, so the ids that the runner receives tell exactly which
        // jobs ran.
        batch += "INSERT INTO ai_jobs (id, lecture_id, job_type, status, payload_json, created_at, updated_at) VALUES ('" +
                 std::string(id) + "', '" + id + "', 'lecture_intelligence', 'pending', '{}', " +
                 quote_sql(at(kQueueStart - std::chrono::seconds(kJobs - i))) + ", '');";
    }
    sql(batch + "COMMIT;");
    // A second pool on the same root opens the same database, so the two claimers compete through
    // SQLite's locking and not inside one shared pool.
    auto other = test::migrated_pool(root());
    ASSERT_NE(other, nullptr);

    // Guards ran, errors and first_error, which both threads use.
    std::mutex mu;
    std::vector<std::string> ran;
    int errors = 0;
    std::string first_error;
    auto claimer = [&](db::Pool& on) {
        // Each thread has its own queue, so only the database can stop two of them from claiming
        // the same job. The list of artifact types is empty because these lectures do not exist
        // and status rows for them would be refused.
        jobs::JobType type{.name = "lecture_intelligence",
                           .artifact_types = {},
                           .run = [&](const std::string& id) {
                               std::lock_guard lock(mu);
                               ran.push_back(id);
                               return AppResult<json::Value>(json::Value::object());
                           }};
        jobs::JobQueue q(jobs::QueueDeps{.pool = on, .events = *events, .job_types = {type}, .now = clock});
        // The bound ends the loop even if jobs go missing. It is twice the number of jobs because
        // an idle or failed step also uses up a turn.
        for (int i = 0; i < 2 * kJobs; ++i) {
            // Must be called without holding mu: the runner locks the same mutex inside this call,
            // and a std::mutex locked twice by one thread would deadlock.
            auto r = q.process_next_job();
            std::lock_guard lock(mu);
            if (!r.ok() && errors++ == 0) first_error = r.error().display();
            // An id is recorded before its job is marked completed, but a thread leaves only
            // between steps. Once both are joined, every job that ran has therefore had its
            // outcome written.
            if (ran.size() >= static_cast<std::size_t>(kJobs)) break;
        }
    };
    testing::internal::CaptureStderr();
    std::thread a(claimer, std::ref(pool()));
    std::thread b(claimer, std::ref(*other));
    a.join();
    b.join();
    (void)testing::internal::GetCapturedStderr();

    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran.size(), static_cast<std::size_t>(kJobs));
    // In a sorted list equal ids lie side by side, so this finds a job that ran twice. The size
    // check alone could miss one duplicate paired with one lost job.
    EXPECT_EQ(std::adjacent_find(ran.begin(), ran.end()), ran.end());
    EXPECT_EQ(errors, 0) << first_error;
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_jobs WHERE status = 'completed'"), kJobs);
}

// ---------------------------------------------------------------------------------------------
// Helpers of the outcome rules

TEST(JobQueueRulesTest, DelaysAndClampedTimes) {
    // The delay is 30 s doubled n times, with n below 0 taken as 0 and a cap of 3600 s: 6 gives
    // 1920, while 7 would give 3840 and is capped. 63 and 64 lie around the width of a 64-bit
    // shift, which must not wrap or be undefined.
    const std::pair<std::int64_t, std::int64_t> delays[] = {
        {std::numeric_limits<std::int64_t>::min(), 30}, {-1, 30}, {0, 30}, {1, 60}, {3, 240}, {6, 1920}, {7, 3600},
        {63, 3600}, {64, 3600}, {std::numeric_limits<std::int64_t>::max(), 3600}};
    for (const auto& [n, delay] : delays) EXPECT_EQ(jobs::retry_delay_seconds(n), delay) << n;

    EXPECT_EQ(jobs::later_by(kQueueStart, 120), kQueueStart + 120s);
    // The sum stops at the last representable time instead of overflowing into the past, which
    // would make the job due at once.
    EXPECT_EQ(jobs::later_by(kQueueStart, std::numeric_limits<std::uint64_t>::max()), TimePoint::max());
    // Ten seconds are left before the end of the clock: 11 is clamped, while 10 in the next check
    // still fits exactly.
    EXPECT_EQ(jobs::later_by(TimePoint::max() - 10s, 11), TimePoint::max());
    EXPECT_EQ(jobs::later_by(TimePoint::max() - 10s, 10), TimePoint::max() - 10s + 10s);
    // This text assumes a system_clock that counts nanoseconds in 64 bits, as libstdc++ does on
    // Linux.
    EXPECT_EQ(at(TimePoint::max()), "2262-04-11T23:47:16.854775807+00:00");
}

// ---------------------------------------------------------------------------------------------
// The worker loop

// Standard error sent to a file that the test can read while it is still being written.
class StderrFile {
public:
    explicit StderrFile(std::filesystem::path file) : file_(std::move(file)) {
        // Text still buffered belongs to the old target and must leave before descriptor 2 is
        // switched.
        std::fflush(stderr);
        // A copy of descriptor 2 is taken before dup2 replaces it, as it is the only way back to
        // the original target.
        saved_ = ::dup(2);
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrFile() {
        // Flushed while descriptor 2 still points to the file, so the last lines land there and
        // not on the restored standard error.
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    std::string text() const { return test::read_file(file_); }
    // Waits (bounded) until the text holds `needle` `times` times.
    bool wait_for(std::string_view needle, int times) const {
        // 2000 rounds of 5 ms give up after about ten seconds, so a missing line fails the test
        // instead of hanging it.
        for (int i = 0; i < 2000; ++i) {
            const std::string t = text();
            int found = 0;
            // The search resumes one character after each match, so overlapping matches count too.
            for (auto at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1)) ++found;
            if (found >= times) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

private:
    std::filesystem::path file_;
    int saved_ = -1;
};

// A starting program puts back only the running jobs whose claimant is gone: none recorded, a
// process that no longer runs, or a heartbeat older than two minutes. A job that a live
// program is running, its heartbeat fresh, stays running.
TEST_F(JobQueueTest, TheStartUpResetLeavesJobsOfALiveClaimant) {
    // A claim of this process: what the claim step records.
    enqueue("L1");
    // The reset is called from inside the running job, when its row is running and its claim
    // belongs to this live process. It must leave the row alone, or a second program would run the
    // same job again.
    jobs::JobType slow{.name = "lecture_intelligence", .artifact_types = {}, .run = [&](const std::string&) {
                           // While the job runs, a second program on the library starts.
                           EXPECT_TRUE(jobs::reset_running_jobs(pool()).ok());
                           EXPECT_EQ(rows("SELECT status FROM ai_jobs"), Rows{"running"});
                           return AppResult<json::Value>(json::Value::object());
                       }};
    auto own = jobs::JobQueue({.pool = pool(), .events = *events, .job_types = {slow}, .now = clock});
    ASSERT_TRUE(own.process_next_job().ok());
    EXPECT_EQ(rows("SELECT status FROM ai_jobs"), Rows{"completed"});

    const std::string self = platform::this_process().text();
    // Heartbeats are compared with the real clock, as reset_running_jobs takes no clock; ages
    // measured from the fake one would be meaningless.
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    struct Case {
        const char* id;
        std::string owner;  // empty: no claim row
        // How far the heartbeat lies in the past: 1'000 is one second and fresh, 10 * 60'000 is
        // ten minutes and past the two-minute limit although the owner is alive.
        std::int64_t heartbeat_age_ms;
        const char* after;
    };
    platform::ProcessStamp gone = platform::this_process();
    // Only the boot id differs from this live process. The stamp has to match as a whole, since
    // after a restart another process may carry the same number.
    gone.boot_id = "an-earlier-boot";
    const Case cases[] = {
        {"live", self, 1'000, "running"},
        {"no-claim", "", 0, "pending"},
        {"dead-owner", gone.text(), 1'000, "pending"},
        {"stale", self, 10 * 60'000, "pending"},
        {"garbled", "not a stamp", 1'000, "pending"},
    };
    for (const auto& c : cases) {
        job(c.id, "running", kQueueStart);
        if (!c.owner.empty())
            sql("INSERT INTO ai_job_claims (job_id, owner, heartbeat_at) VALUES (" + quote_sql(c.id) + ", " +
                quote_sql(c.owner) + ", " + std::to_string(now_ms - c.heartbeat_age_ms) + ")");
    }
    // One call handles all five rows together, so a live claim must be kept while its neighbours
    // are reset.
    ASSERT_TRUE(jobs::reset_running_jobs(pool()).ok());
    for (const auto& c : cases)
        EXPECT_EQ(rows("SELECT status FROM ai_jobs WHERE id = " + quote_sql(c.id)), Rows{c.after}) << c.id;
}

TEST_F(JobQueueTest, TheWorkerResetsFirstThenClaimsAtEachTickAndSurvivesErrors) {
    // Older than the other job, so it runs first once it is pending again. Finding "first" at the
    // head of ran shows that the reset came before any claim.
    job("stale", "running", kQueueStart - 10s, "NULL", "3", "5", "lecture_intelligence", "first");
    job("next", "pending", kQueueStart - 5s, "NULL", "0", "5", "lecture_intelligence", "second");
    // Blocks each claim but not the reset, which sets pending. The rows can then be inspected
    // after the reset and before any job has run.
    sql("CREATE TRIGGER no_claims BEFORE UPDATE ON ai_jobs WHEN NEW.status = 'running' "
        "BEGIN SELECT RAISE(ABORT, 'claims off'); END");
    std::mutex mu;
    std::vector<std::string> ran;
    jobs::JobType type{.name = "lecture_intelligence",
                       .artifact_types = {},
                       .run = [&](const std::string& id) {
                           std::lock_guard lock(mu);
                           ran.push_back(id);
                           return AppResult<json::Value>(json::Value::object());
                       }};
    // Declared outside the block of the worker, so that the worker is gone before standard error
    // is restored.
    StderrFile err(dir().path() / "stderr");
    {
        jobs::QueueWorker worker(shared_pool(), {.pool = pool(), .events = *events, .job_types = {type}, .now = clock},
                                 5ms);
        const std::string line =
            "[QueueWorker] Error processing job: Database error: error returned from database: (code: 1811) claims off\n";
        // A second copy of the line proves that the loop went on after the first error.
        ASSERT_TRUE(err.wait_for(line, 2));
        // The reset keeps the three attempts already used, and a refused claim adds none.
        EXPECT_EQ(rows("SELECT id, status, attempt_count FROM ai_jobs ORDER BY id"),
                  (Rows{"next|pending|0", "stale|pending|3"}));

        sql("DROP TRIGGER no_claims");
        // This line is written when the job starts, not when it ends, so the loop below still has
        // to wait for both completions.
        ASSERT_TRUE(err.wait_for("for lecture second", 1));
        for (int i = 0; i < 2000 && count("SELECT COUNT(*) FROM ai_jobs WHERE status = 'completed'") < 2; ++i)
            std::this_thread::sleep_for(5ms);
        // Stopped before the final checks, so that ran can be read below without taking the lock.
        worker.stop();
    }
    EXPECT_EQ(rows("SELECT id, status, attempt_count FROM ai_jobs ORDER BY id"),
              (Rows{"next|completed|0", "stale|completed|3"}));
    EXPECT_EQ(ran, (Rows{"first", "second"}));

    // A stop ends the wait at once (an hour-long tick would otherwise hold the test).
    jobs::QueueWorker idle(shared_pool(), {.pool = pool(), .events = *events, .job_types = {type}}, 1h);
    idle.stop();
}

}  // namespace
}  // namespace lumora
