// The job worker in the real program: `lumora --headless` with the standalone fake services
// (Ollama, reached through its address setting). A job seeded into its database completes at the
// first tick; a program killed while the model holds its answer runs the job again after a
// restart and completes it once.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "support/fake_services/remote.hpp"
#include "support/headless.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace reply = fake::reply;

// All model requests arrive on the same route, so these system lines are what tells the fake which
// of the three steps is asking. They must match the text the program sends.
constexpr const char* kTranscript = "You are a transcript analysis module for university lectures.";
constexpr const char* kGraph = "You are the central Knowledge Extraction & Graph Engine of the LUMORA AI pipeline.";
constexpr const char* kSummary = "You are the Professional Meeting Intelligence Engine of the LUMORA AI Assistant.";

// Each test holds its program in a local variable, which is destroyed before these members, so the
// fake services and the directory are still there while the program shuts down.
class JobQueueProcessTest : public ::testing::Test {
protected:
    test::TempDir dir{"lumora-job-queue"};
    test::PrivateHome home{dir.path()};
    std::unique_ptr<test::Child> server;
    std::unique_ptr<fake::RemoteFakeServices> fake;

    void SetUp() override {
        server = std::make_unique<test::Child>(std::vector<std::string>{test::build_binary("fake-services"),
                                                                        "--port-file", (dir.path() / "port").string()},
                                               std::map<std::string, std::string>{});
        fake = fake::RemoteFakeServices::from_port_file(dir.path() / "port", 10s);
        ASSERT_TRUE(fake);
    }
    fs::path database() const { return home.documents() / "LUMORA" / "Data" / "lumora.sqlite"; }
    // Runs the statement in a separate sqlite3 process, while the program may have the same file
    // open. The timeout lets it wait up to five seconds for a lock instead of failing at once.
    // Rows come back with "|" between columns and a newline after each, which is the form the
    // tests compare with.
    std::string sql(const std::string& statement) {
        auto r = test::run_program(
            {"/usr/bin/sqlite3", "-batch", "-cmd", ".timeout 5000", database().string(), statement}, {});
        EXPECT_EQ(r.code, 0) << statement << ": " << r.err;
        return r.out;
    }
    // Waiting for the start here matters because seed() inserts into tables that the program must
    // have created first.
    std::unique_ptr<test::HeadlessProgram> start() {
        auto p = std::make_unique<test::HeadlessProgram>(home);
        p->wait_started();
        return p;
    }
    // Installs one standing reply for each step. With hold_summary the summary reply is held back,
    // which keeps the job in "running" for as long as a test needs.
    void answers(bool hold_summary) {
        fake->always(fake::Route::OllamaGenerate, reply::ollama_generate("{}"), fake::Match::system_line(kTranscript));
        fake->always(fake::Route::OllamaGenerate, reply::ollama_generate(R"({"nodes":[]})"),
                     fake::Match::system_line(kGraph));
        auto summary = reply::ollama_generate(R"({"executive_summary":"Waves"})");
        if (hold_summary) summary.held("summary");
        fake->always(fake::Route::OllamaGenerate, summary, fake::Match::system_line(kSummary));
    }
    // A lecture with a transcript, Ollama at the fake's address, and one pending job.
    void seed() {
        // The statements run without a surrounding transaction, so each commits by itself and a
        // polling worker could act between them. The job row therefore comes last, when the
        // settings, lecture and transcript it depends on are already visible.
        sql("INSERT OR REPLACE INTO settings (key, value) VALUES ('aiProvider', 'lumora.ollama'), ('lumora.ollama', '" +
            fake->url(fake::Service::Ollama) +
            "');"
            "INSERT INTO lectures (id, title, duration_ms, source) VALUES ('L1', 'Signals', 1000, 'extension');"
            "INSERT INTO transcripts (id, lecture_id, content) VALUES ('t1', 'L1', 'Fourier series');"
            "INSERT INTO ai_jobs (id, lecture_id, job_type, status, payload_json, created_at, updated_at) VALUES "
            "('job-1', 'L1', 'lecture_intelligence', 'pending', '{}', '2026-01-01T00:00:00+00:00', "
            "'2026-01-01T00:00:00+00:00');");
    }
    // Polls the query (bounded) until it prints `want`.
    bool wait_rows(const std::string& query, const std::string& want, std::chrono::seconds limit = 30s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // The comparison is exact, including the final newline. A state that lasts less than
            // the pause between two polls can be missed, so wait only for final states or for ones
            // that are held.
            if (sql(query) == want) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
};

TEST_F(JobQueueProcessTest, ASeededJobCompletesAtTheFirstTick) {
    auto program = start();
    // The replies are in place before the job exists, so the worker can't reach the model too
    // early.
    answers(false);
    seed();
    // The third column is a comparison that prints 1 when both times are equal. The expected
    // "completed|0|1" thus also says that a successful run adds nothing to attempt_count.
    ASSERT_TRUE(wait_rows("SELECT status, attempt_count, completed_at = updated_at FROM ai_jobs;", "completed|0|1\n",
                          20s));
    // Progress is recorded as two rows, not as one row updated in place, hence both states in
    // insertion order.
    EXPECT_EQ(sql("SELECT status FROM lecture_artifacts ORDER BY rowid;"), "generating\ndone\n");
    EXPECT_NE(program->child().read_err_until("for lecture L1", 5s).find(
                  "[QueueWorker] Processing job lecture_intelligence for lecture L1\n"),
              std::string::npos);
    EXPECT_EQ(program->stop(), 0);
}

TEST_F(JobQueueProcessTest, AJobInterruptedByAKillRunsAgainAndCompletesOnce) {
    auto program = start();
    answers(true);
    seed();
    ASSERT_TRUE(wait_rows("SELECT status FROM ai_jobs;", "running\n"));
    // The first two requests are answered at once and the third is the held summary. Waiting for
    // three places the kill in the middle of the job, with its earlier steps already answered.
    ASSERT_TRUE(fake->wait_for(fake::Route::OllamaGenerate, 3, 20s));  // the summary request is held
    program->child().signal(SIGKILL);
    EXPECT_FALSE(program->child().wait(10s).has_value());
    program.reset();
    // The kill left no chance to tidy up, so the row still says "running". The restarted program
    // has to pick it up from that state.
    EXPECT_EQ(sql("SELECT status, attempt_count FROM ai_jobs;"), "running|0\n");

    // The standing replies are replaced before the restart, otherwise the second run could meet
    // the held summary again.
    fake->reset();
    answers(false);
    program = start();
    // The count is still 0, so the interrupted run is not charged as an attempt.
    ASSERT_TRUE(wait_rows("SELECT status, attempt_count FROM ai_jobs;", "completed|0\n"));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ai_jobs;"), "1\n");
    // Only finished rows are counted, because a run also writes a "generating" row. One finished
    // artifact and one summary show that the repeated run duplicated nothing.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM lecture_artifacts WHERE status = 'done';"), "1\n");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM summaries;"), "1\n");
    EXPECT_EQ(program->stop(), 0);
    EXPECT_EQ(sql("PRAGMA integrity_check;"), "ok\n");
}

}  // namespace
}  // namespace lumora
