// The lecture-intelligence commands through the dispatcher, and the job queue with the real run,
// both against the Ollama dialect of the fake services over real HTTP; the automatic Markdown
// export of a completed job; timeline markers.
#include <gtest/gtest.h>

#include <fstream>

#include "core/time.hpp"
#include "json/codec.hpp"
#include "services/jobs/queue.hpp"
#include "services/jobs/worker.hpp"
#include "services/lecture_content/media.hpp"
#include "services/pipeline/run.hpp"
#include "services/storage/media_scope.hpp"
#include "support/database.hpp"
#include "support/database_commands.hpp"
#include "support/fake_services/fake_ai.hpp"
#include "support/files.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using fake::Route;
using test::quote_sql;
using Rows = std::vector<std::string>;
namespace reply = fake::reply;
namespace fs = std::filesystem;

// Exercises lecture intelligence at three levels: commands through the dispatcher, a job queue
// that calls the same pipeline, and the Markdown export that follows a completed job. A fake
// Ollama server gives the model's answers and picks them by the opening line of the system prompt,
// which is what these constants hold, so a test can let one pipeline step fail while the others
// succeed. The fixtures build on each other: the first seeds a lecture and the answers, the second
// adds a queue with a movable clock, the third adds a stored result and export settings. Results
// are checked in the database, in emitted events, on standard error and on disk.
constexpr const char* kTranscript = "You are a transcript analysis module for university lectures.";
constexpr const char* kGraph = "You are the central Knowledge Extraction & Graph Engine of the LUMORA AI pipeline.";
constexpr const char* kSummary = "You are the Professional Meeting Intelligence Engine of the LUMORA AI Assistant.";
// Expected when the summary request is answered with an error: as the command's error text, and
// word for word as the last_error of a job.
constexpr const char* kAllFailed =
    "Internal error: All AI providers failed or have no API key configured. Please add a valid API key in Settings.";

// Seeds lecture L1 with a transcript and points the provider settings at the fake server, so a
// test can start a full run at once or replace single answers first.
class LectureIntelligenceTest : public test::DbCommandTest {
protected:
    fake::FakeAi ai;

    void SetUp() override {
        test::DbCommandTest::SetUp();
        fake::FakeAi::set_setting(pool(), "aiProvider", "lumora.ollama");
        ai.use_local_servers(pool());
        lecture("L1", "Signals");
        sql("INSERT INTO transcripts (id, lecture_id, content) VALUES ('t1', 'L1', 'Fourier series, week one')");
        answers();
    }
    // A full run without frames: transcript topics, the graph (no nodes: no cards or quiz), the summary.
    void answers(const char* summary = R"({"executive_summary":"Waves","key_takeaways":["a"]})") {
        ai.fake.reset();
        answer(kTranscript, "{}");
        answer(kGraph, R"({"nodes":[]})");
        answer(kSummary, summary);
    }
    void answer(const char* system, std::string_view text) {
        ai.fake.always(Route::OllamaGenerate, reply::ollama_generate(text), fake::Match::system_line(system));
    }
    // Answers 500 to the requests of one step, chosen by its system line; the other steps keep the
    // answers given to them.
    void fail(const char* system) {
        ai.fake.always(Route::OllamaGenerate, reply::ollama_error(500, "model down"), fake::Match::system_line(system));
    }
    // Counts by the start of the system prompt, since a run sends requests for other steps over
    // the same route. The bool from starts_with adds 0 or 1.
    std::size_t summary_requests() {
        std::size_t n = 0;
        for (const auto& r : ai.fake.requests(Route::OllamaGenerate)) n += r.system.starts_with(kSummary);
        return n;
    }
    // The id is 16 random bytes in hex, so a test can add several rows. They all carry
    // generated_at 1, so that time cannot tell them apart.
    void artifact(const char* status, const char* content) {
        sql(std::string("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, "
                        "model_used, status) VALUES (lower(hex(randomblob(16))), 'L1', 'lecture_intelligence', ") +
            quote_sql(content) + ", 1, 'm', '" + status + "')");
    }
    // The content of the newest done lecture_intelligence row.
    std::string newest_done() {
        const auto r = rows("SELECT content_json FROM lecture_artifacts WHERE status = 'done' ORDER BY rowid DESC LIMIT 1");
        return r.empty() ? "" : r[0];
    }
    // Keeps what the run writes to standard error out of the test output. GoogleTest allows one
    // capture of stderr at a time, so this must not be called while another is open.
    std::string quiet_ok(std::string_view name, std::string_view args) {
        testing::internal::CaptureStderr();
        auto r = ok(name, args);
        (void)testing::internal::GetCapturedStderr();
        return r;
    }
    std::string quiet_fails(std::string_view name, std::string_view args) {
        testing::internal::CaptureStderr();
        auto r = fails(name, args);
        (void)testing::internal::GetCapturedStderr();
        return r;
    }
};

// ---------------------------------------------------------------------------------------------
// Commands

TEST_F(LectureIntelligenceTest, GenerateAnswersTheStoredResultUnlessForced) {
    // The keys are stored out of order to show that the answer is the parsed value written anew
    // with sorted keys at both levels, not the stored text.
    artifact("done", R"({"z":1,"a":{"y":2,"b":3}})");
    EXPECT_EQ(quiet_ok("generate_lecture_intelligence", R"({"lectureId":"L1","force":false})"),
              R"({"a":{"b":3,"y":2},"z":1})");
    EXPECT_TRUE(ai.fake.requests().empty());

    // The stored row is still there, so the one summary request comes from force alone. The
    // command answers what the run has just stored; parsing both sides to compact JSON leaves
    // spacing and key order out of the comparison.
    const auto forced = quiet_ok("generate_lecture_intelligence", R"({"lectureId":"L1","force":true})");
    EXPECT_EQ(summary_requests(), 1u);
    EXPECT_EQ(forced, json::to_compact(json::parse(newest_done()).value()));
    EXPECT_NE(forced.find(R"("executive_summary":"Waves")"), std::string::npos);
    // The run itself adds one row to summaries, which matters for the count of two in the next
    // test.
    EXPECT_EQ(count("SELECT COUNT(*) FROM summaries"), 1);

    const std::string missing = fails("generate_lecture_intelligence", R"({"lectureId":"L1"})");
    EXPECT_EQ(missing, "invalid args `force` for command `generate_lecture_intelligence`: command "
                       "generate_lecture_intelligence missing required key force");
    EXPECT_EQ(quiet_fails("generate_lecture_intelligence", R"({"lectureId":"nope","force":false})"),
              "Internal error: Lecture nope not found");
}

TEST_F(LectureIntelligenceTest, SummaryGenerateRunsAnewAndRecordsTheText) {
    // This done row would satisfy an unforced generate_lecture_intelligence; summary_generate has
    // to ignore it, as the two requests counted below show.
    artifact("done", R"({"stored":true})");
    // The outcome is the same for a filled and an empty transcript argument.
    for (const char* transcript : {"ignored text", ""}) {
        // Clears the previous round, so the two rows expected below belong to this call.
        sql("DELETE FROM summaries");
        const auto answer = quiet_ok("summary_generate", std::string(R"({"lectureId":"L1","transcript":")") +
                                                             transcript + R"("})");
        // The answer is a JSON string whose content is again JSON, so it is unwrapped once here
        // before the inner text is compared with the stored result.
        const auto text = json::parse(answer);
        ASSERT_TRUE(text.ok() && text->is_string()) << answer;
        const std::string inner = text->get<std::string>();
        EXPECT_EQ(inner, json::to_compact(json::parse(newest_done()).value()));
        // Two equal rows result from one call: a forced generate_lecture_intelligence leaves one
        // row here, and summary_generate leaves one more. Both hold the same text, an integer
        // time, no model name and the level "standard".
        EXPECT_EQ(rows("SELECT content = " + quote_sql(inner) +
                       ", typeof(generated_at), model_used, summary_level FROM summaries"),
                  (Rows{"1|integer|NULL|standard", "1|integer|NULL|standard"}))
            << transcript;
    }
    EXPECT_EQ(summary_requests(), 2u);

    sql("DELETE FROM summaries");
    // Transcript and graph get good answers again and the summary fails, so the run breaks at its
    // summary step; neither of the two rows may then be left behind.
    ai.fake.reset();
    answer(kTranscript, "{}");
    answer(kGraph, R"({"nodes":[]})");
    fail(kSummary);
    EXPECT_EQ(quiet_fails("summary_generate", R"({"lectureId":"L1","transcript":"x"})"), kAllFailed);
    EXPECT_EQ(count("SELECT COUNT(*) FROM summaries"), 0);
    EXPECT_EQ(fails("summary_generate", R"({"lectureId":"L1"})"),
              "invalid args `transcript` for command `summary_generate`: command summary_generate missing required "
              "key transcript");
}

TEST_F(LectureIntelligenceTest, GetLectureIntelligenceAndTheProcessingStatus) {
    EXPECT_EQ(ok("get_lecture_intelligence", R"({"lectureId":"L1"})"), "null");
    // Rows that are pending or generating do not count as a result, even when they hold valid
    // JSON.
    artifact("pending", "{}");
    artifact("generating", R"({"x":1})");
    EXPECT_EQ(ok("get_lecture_intelligence", R"({"lectureId":"L1"})"), "null");
    // A done row whose content is not JSON answers null rather than an error.
    artifact("done", "Plain words");
    EXPECT_EQ(ok("get_lecture_intelligence", R"({"lectureId":"L1"})"), "null");
    sql("DELETE FROM lecture_artifacts");
    // Both rows have the same generated_at, and the one inserted first is expected. Keys are
    // sorted inside the array's object too, while the array keeps its order and é is not escaped.
    artifact("done", R"({"b":[1,{"d":1,"c":2}],"a":"é"})");
    artifact("done", R"({"later":1})");
    EXPECT_EQ(ok("get_lecture_intelligence", R"({"lectureId":"L1"})"), R"({"a":"é","b":[1,{"c":2,"d":1}]})");

    // The status is all false even though L1 has a transcript and two done rows at this point, and
    // an unknown lecture gets the same answer instead of an error.
    const char* all_false =
        R"({"transcriptDone":false,"ocrDone":false,"visualAnalysisDone":false,"timelineDone":false,"aiSummaryDone":false})";
    EXPECT_EQ(ok("get_processing_status", R"({"lectureId":"L1"})"), all_false);
    EXPECT_EQ(ok("get_processing_status", R"({"lectureId":"no such lecture"})"), all_false);

    // Comes last because nothing after it can use the table; it shows that a failing query reaches
    // the caller as an error and not as null.
    sql("DROP TABLE lecture_artifacts");
    EXPECT_EQ(fails("get_lecture_intelligence", R"({"lectureId":"L1"})"),
              "Database error: error returned from database: (code: 1) no such table: lecture_artifacts");
    EXPECT_TRUE(ai.fake.requests().empty());
}

TEST(LectureIntelligenceStateTest, EveryCommandNeedsTheDatabaseState) {
    test::CommandHarness h;  // no database
    // The arguments are complete for each command, so the absent database state is what makes the
    // call fail.
    for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
             {"generate_lecture_intelligence", R"({"lectureId":"L1","force":true})"},
             {"summary_generate", R"({"lectureId":"L1","transcript":""})"},
             {"get_lecture_intelligence", R"({"lectureId":"L1"})"},
             {"get_processing_status", R"({"lectureId":"L1"})"}}) {
        const auto a = h.invoke(name, args);
        EXPECT_FALSE(a.ok) << name;
        EXPECT_EQ(a.error_text(), "state not managed for field `state` on command `" + name +
                                      "`. You must call `.manage()` before using this command");
    }
}

// ---------------------------------------------------------------------------------------------
// The queue with the real run

class QueueRunTest : public LectureIntelligenceTest {
protected:
    // The queue and enqueue() read this member through a lambda at the time of the call, so a test
    // moves time by assigning to it, and retry times can be compared exactly.
    std::chrono::system_clock::time_point clock_now = std::chrono::system_clock::now();
    std::vector<std::string> exported;

    // Builds a queue whose single job type calls the real pipeline. Its lambdas hold this, so the
    // queue must not outlive the fixture. Without an after step, the ids of completed lectures are
    // collected in exported.
    jobs::JobQueue queue(std::function<void(const std::string&)> after = {}) {
        const auto files = pipeline::frame_files(ctx(), pool());
        jobs::JobType type{
            .name = "lecture_intelligence",
            .artifact_types = {"lecture_intelligence"},
            .run = [this, files](const std::string& id) {
                // With false as the last argument a stored result is enough: a second job for the
                // same lecture sends no model request.
                return pipeline::run_lecture_intelligence(ai.events, pool(), files, id, false);
            },
            .after_success = after ? after : [this](const std::string& id) { exported.push_back(id); },
        };
        return jobs::JobQueue(jobs::QueueDeps{
            .pool = pool(), .events = ai.events, .job_types = {std::move(type)}, .now = [this] { return clock_now; }});
    }
    void enqueue(const std::string& id) {
        jobs::enqueue_lecture_intelligence(std::make_shared<DbState>(DbState{shared_pool()}), ai.events, id,
                                           [this] { return clock_now; });
    }
    // Processes at most one job and replaces log with what that step wrote, so an empty log
    // afterwards means that no job was started.
    AppResult<void> tick(jobs::JobQueue& q) {
        testing::internal::CaptureStderr();
        auto r = q.process_next_job();
        log = testing::internal::GetCapturedStderr();
        return r;
    }
    std::string log;
};

TEST_F(QueueRunTest, AnEnqueuedJobCompletesInOneStep) {
    enqueue("L1");
    auto q = queue();
    ASSERT_TRUE(tick(q).ok());
    // The pending event comes from enqueue(), the other two from the tick.
    EXPECT_EQ(ai.events.payloads("artifact_progress"),
              (Rows{R"({"lectureId":"L1","artifactType":"lecture_intelligence","status":"pending"})",
                    R"({"lectureId":"L1","artifactType":"lecture_intelligence","status":"generating"})",
                    R"({"lectureId":"L1","artifactType":"lecture_intelligence","status":"done"})"}));
    // attempt_count stays 0 for a job that succeeds at the first try. The last column is needed
    // because comparing two NULL times would give NULL, not 0.
    EXPECT_EQ(rows("SELECT status, attempt_count, completed_at = updated_at, completed_at IS NOT NULL FROM ai_jobs"),
              Rows{"completed|0|1|1"});
    // The states stand in three rows, in order; no row was moved on from one status to the next.
    EXPECT_EQ(rows("SELECT status FROM lecture_artifacts ORDER BY rowid"), (Rows{"pending", "generating", "done"}));
    EXPECT_EQ(exported, Rows{"L1"});
    EXPECT_EQ(log, "[QueueWorker] Processing job lecture_intelligence for lecture L1\n");

    // A second job for the lecture completes from the stored result: no model request.
    ai.fake.clear_requests();
    enqueue("L1");
    ASSERT_TRUE(tick(q).ok());
    EXPECT_TRUE(ai.fake.requests().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_jobs WHERE status = 'completed'"), 2);
    EXPECT_EQ(exported, (Rows{"L1", "L1"}));
}

TEST_F(QueueRunTest, AFailingProviderSchedulesARetryAndAnUnknownLectureEndsFailed) {
    ai.fake.reset();
    answer(kTranscript, "{}");
    answer(kGraph, R"({"nodes":[]})");
    fail(kSummary);
    enqueue("L1");
    auto q = queue();
    ASSERT_TRUE(tick(q).ok());
    // The first failure puts the retry exactly 30 seconds after the fixture's clock, which stands
    // still during the tick.
    const auto retry = rows("SELECT next_retry_at FROM ai_jobs").at(0);
    EXPECT_EQ(retry, timeutil::rfc3339_utc(clock_now + 30s));
    EXPECT_EQ(rows("SELECT status, attempt_count, last_error FROM ai_jobs"),
              Rows{std::string("retry_scheduled|1|") + kAllFailed});
    // Four events: pending, generating, then the error itself, and last the scheduled retry, whose
    // text wraps the same error and names the retry time.
    const auto events = ai.events.payloads("artifact_progress");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2], std::string(R"({"lectureId":"L1","artifactType":"lecture_intelligence","status":"error",)") +
                             R"("error":")" + kAllFailed + R"("})");
    EXPECT_EQ(events[3], std::string(R"({"lectureId":"L1","artifactType":"lecture_intelligence",)") +
                             R"("status":"retry_scheduled","error":"Failed: )" + kAllFailed + ". Retrying at " + retry +
                             R"("})");
    EXPECT_TRUE(exported.empty());

    // A job for a lecture that does not exist runs its five times, then fails.
    sql("DELETE FROM ai_jobs");
    // The lecture was never inserted, yet the job can be queued; the failure appears when it runs.
    enqueue("gone");
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(tick(q).ok());
        clock_now += 1h;  // past any retry time
    }
    // attempt_count rises when a retry is scheduled: the first four runs take it from 0 to 4, and
    // the fifth ends the job as failed without raising it.
    EXPECT_EQ(rows("SELECT status, attempt_count, last_error FROM ai_jobs"),
              Rows{"failed|4|Internal error: Lecture gone not found"});
    ASSERT_TRUE(tick(q).ok());  // a final job is never claimed again
    EXPECT_EQ(log, "");
}

// ---------------------------------------------------------------------------------------------
// Automatic export

class AutoExportTest : public QueueRunTest {
protected:
    void SetUp() override {
        QueueRunTest::SetUp();
        // Every job completes from the stored result (the earliest row is not done, so each
        // enqueue adds a job).
        artifact("pending", "{}");
        artifact("done", "{}");
    }
    fs::path documents() const { return dir().path() / "home/Documents"; }
    // Passing this to complete() puts the real export in place of the step that fills exported.
    std::function<void(const std::string&)> step() {
        return jobs::markdown_export_step(
            pool(), [this] { return storage::media_scope(ctx(), &pool()); },
            [this] { return std::optional<fs::path>(documents()); });
    }
    // Leaving path empty does not clear a path set earlier, so a test of the default folder has to
    // come before one that sets a folder.
    void settings(std::optional<std::string> path, const char* on = "true") {
        fake::FakeAi::set_setting(pool(), "auto_export_markdown", on);
        if (path) fake::FakeAi::set_setting(pool(), "markdown_export_path", *path);
    }
    // Runs the export of one completed job of the lecture; answers the standard error.
    std::string complete(const std::string& lecture_id, std::function<void(const std::string&)> after) {
        enqueue(lecture_id);
        auto q = queue(std::move(after));
        EXPECT_TRUE(tick(q).ok());
        EXPECT_EQ(count("SELECT COUNT(*) FROM ai_jobs WHERE status != 'completed'"), 0);
        sql("DELETE FROM ai_jobs");
        return log;
    }
};

TEST_F(AutoExportTest, FileNamesKeepLettersDigitsBlanksAndDashes) {
    const fs::path folder = dir().path() / "exports";
    settings(folder.string());
    // Each character that is not kept becomes one underscore: "Q&A: week 1/2" loses &, : and / and
    // gives "Q_A_ week 1_2". Letters and digits of other scripts stay, the sign № does not, "?!*."
    // turns into four underscores, and an empty title leaves just ".md".
    const std::pair<std::string, std::string> names[] = {
        {"Q&A: week 1/2", "Q_A_ week 1_2.md"},
        {"Grundlagen der Straßen-Planung", "Grundlagen der Straßen-Planung.md"},
        {"हिंदी किताब", "हिंदी किताब.md"},  // vowel signs and the nasal sign stay
        {"Лекция №3 ٣", "Лекция _3 ٣.md"},
        {"?!*.", "____.md"},
        {"", ".md"},
    };
    for (const auto& [title, name] : names) {
        // The same lecture is renamed for each case, so the file name depends on the title alone.
        sql("UPDATE lectures SET title = " + quote_sql(title) + " WHERE id = 'L1'");
        const auto err = complete("L1", step());
        EXPECT_TRUE(fs::is_regular_file(folder / name)) << title;
        EXPECT_EQ(err, "[QueueWorker] Processing job lecture_intelligence for lecture L1\n[QueueWorker] Auto-exported "
                       "markdown to " + (folder / name).string() + "\n")
            << title;
    }
    // Six titles give six different names, so no export replaced an earlier one.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 6);
    // The replacement applies to the file name; the heading inside keeps the title unchanged.
    EXPECT_NE(test::read_file(folder / "Q_A_ week 1_2.md").find("# Q&A: week 1/2"), std::string::npos);
}

TEST_F(AutoExportTest, FolderFlagAndFailures) {
    // No folder set: Documents/LUMORA/Exports, created.
    settings(std::nullopt);
    complete("L1", step());
    EXPECT_TRUE(fs::is_regular_file(documents() / "LUMORA/Exports/Signals.md"));

    // Switched off: nothing is written.
    fs::remove_all(documents());
    // The value is compared with regard to case: "TRUE" does not switch the export on.
    settings(std::nullopt, "TRUE");
    EXPECT_EQ(complete("L1", step()), "[QueueWorker] Processing job lecture_intelligence for lecture L1\n");
    EXPECT_FALSE(fs::exists(documents()));

    // The folder is a file: the export fails silently and the job stays completed.
    const fs::path blocker = dir().path() / "blocker";
    // A regular file stands where the folder should be, so the export cannot write there.
    // settings() also puts the flag back to "true", otherwise the missing file would prove
    // nothing.
    std::ofstream(blocker) << "x";
    settings(blocker.string());
    // The log lacks the "Auto-exported" line and has no error in its place; complete() has already
    // checked that the job is completed.
    EXPECT_EQ(complete("L1", step()), "[QueueWorker] Processing job lecture_intelligence for lecture L1\n");
    EXPECT_EQ(test::read_file(blocker), "x");
}

// ---------------------------------------------------------------------------------------------
// Timeline markers

TEST_F(LectureIntelligenceTest, TimelineMarkers) {
    // The screenshot must exist before an event can refer to it, as foreign keys are enforced.
    sql("INSERT INTO screenshots (id, lecture_id, file_path, captured_at) VALUES ('s1', 'L1', 'a.png', 1000)");
    auto id = lecture_content::insert_timeline_event(pool(), "L1", "code_appeared", 1000, "Code on screen", "s1");
    ASSERT_TRUE(id.ok());
    // Type, time and label are stored as given: free text, a negative time and an empty label
    // pass, and no screenshot becomes NULL.
    auto bookmark = lecture_content::insert_timeline_event(pool(), "L1", "anything at all", -5, "", std::nullopt);
    ASSERT_TRUE(bookmark.ok());
    // The event at -5 sorts first and is not the one whose id was kept, hence 0; the 1 in the
    // second row shows that the returned id is the stored one.
    EXPECT_EQ(rows("SELECT id = " + quote_sql(*id) + ", event_type, timestamp_ms, label, screenshot_id FROM "
                   "timeline_events ORDER BY timestamp_ms"),
              (Rows{"0|anything at all|-5||NULL", "1|code_appeared|1000|Code on screen|s1"}));

    // "s1" exists, so the unknown lecture is what breaks the constraint; the count below stays at
    // the two earlier events.
    const auto unknown = lecture_content::insert_timeline_event(pool(), "nope", "slide_change", 1, "Slide change", "s1");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().display(),
              "Internal error: error returned from database: (code: 787) FOREIGN KEY constraint failed");
    EXPECT_EQ(count("SELECT COUNT(*) FROM timeline_events"), 2);
}

}  // namespace
}  // namespace lumora
