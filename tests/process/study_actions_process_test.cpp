// Study-action runs across program starts: `lumora --headless` ends the runs an earlier
// process left 'running' before it serves a command, and leaves the runs of its own jobs to
// them, also when the job is held by a provider that never answers (the standalone fake
// services). A program killed while a study action streams leaves a run that the next start
// reports as 'error'.
#include <gtest/gtest.h>

#include <csignal>

#include "json/codec.hpp"
#include "support/fake_services/remote.hpp"
#include "support/headless.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Drives the real program and a standalone fake provider as child processes, over one temporary
// home. A test starts the program, which creates the database, and then edits that database
// through the sqlite3 tool while the program is stopped or running. Runs are started and polled
// with commands, and the rows are read directly where the stored value matters. The fake must be
// scripted before a run starts, and the program must have started once before any statement is
// sent.
class StudyActionsProcessTest : public ::testing::Test {
protected:
    test::TempDir dir{"lumora-study-process"};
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
    // Runs in a process of its own, so it can read and write beside a live program. The 5000 ms
    // timeout makes it wait for a lock instead of failing at once, and its output ends with a
    // newline, which the comparisons include.
    test::RunResult sql(const std::string& statement) {
        return test::run_program({"/usr/bin/sqlite3", "-batch", "-cmd", ".timeout 5000", database().string(), statement},
                                 {});
    }
    std::unique_ptr<test::HeadlessProgram> start() {
        auto p = std::make_unique<test::HeadlessProgram>(home);
        p->wait_started();
        return p;
    }
    // Needs the settings table, so start() comes first. The key row takes the fake's URL, which is
    // how the program's requests reach the fake.
    void use_fake_ollama() {
        auto r = sql("INSERT OR REPLACE INTO settings (key, value) VALUES ('aiProvider', 'ollama'), "
                     "('lumora.ollama_api_key', '" +
                     fake->url(fake::Service::Ollama) + "')");
        ASSERT_EQ(r.code, 0) << r.err;
    }
    static json::Value parse(const std::string& text) {
        auto v = json::parse(text);
        EXPECT_TRUE(v.ok()) << text;
        return v.ok() ? *v : json::Value();
    }
    std::string status_of(const test::HeadlessProgram& p, const std::string& id) {
        // The id is spliced in between two raw strings without escaping: left becomes
        // {"runId":"left"}.
        auto r = p.invoke("get_study_action_status", R"({"runId":")" + id + R"("})");
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        return parse(r.out).at("status").get<std::string>();
    }
    std::string start_run(const test::HeadlessProgram& p) {
        auto r = p.invoke("run_study_action", R"({"action":"summary","scope":"library"})");
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        return parse(r.out).at("id").get<std::string>();
    }
};

TEST_F(StudyActionsProcessTest, StartUpEndsTheRunsOfAnEarlierProcessOnly) {
    // This first start only creates the schema. It is stopped before the insert, so the program
    // that reads the rows is a later process than the one they stand for.
    auto program = start();
    EXPECT_EQ(program->stop(), 0);
    // One run left 'running' and one 'done'. The second is the control: a clean-up that touched
    // every row would change it too.
    auto r = sql("INSERT INTO study_action_runs (id, action_type, scope_type, scope_ref_json, status, created_at) "
                 "VALUES ('left', 'quiz', 'library', '\"library\"', 'running', 't'), "
                 "('finished', 'quiz', 'library', '\"library\"', 'done', 't')");
    ASSERT_EQ(r.code, 0) << r.err;

    // The new program is up before the assignment destroys the old object, so the old process has
    // to be ended beforehand or two would share one home.
    program = start();
    EXPECT_EQ(status_of(*program, "left"), "error");
    EXPECT_EQ(status_of(*program, "finished"), "done");
    // The sqlite3 tool prints NULL as an empty line, the same as empty text; coalesce tells them
    // apart.
    EXPECT_EQ(sql("SELECT coalesce(result_ref, 'NULL') FROM study_action_runs WHERE id = 'left'").out, "NULL\n");

    // A run of this process waits for its own job.
    use_fake_ollama();
    // Held at the gate "answer", so the run cannot finish before the test has seen it 'running'.
    fake->script(fake::Route::OllamaChat, fake::reply::ollama_chat_stream({"A summary"}).held("answer"));
    const std::string id = start_run(*program);
    // Once the request has arrived, the job is known to be waiting on the provider and not merely
    // queued.
    ASSERT_TRUE(fake->wait_for(fake::Route::OllamaChat, 1, 20s));
    EXPECT_EQ(status_of(*program, id), "running");
    fake->open_gate("answer");
    std::string status = "running";
    // Polls for about 10 s (200 × 50 ms) plus the time of the commands. Any status other than
    // 'running' ends the loop, so an 'error' shows up at once in the check below.
    for (int i = 0; i < 200 && status == "running"; ++i) {
        std::this_thread::sleep_for(50ms);
        status = status_of(*program, id);
    }
    EXPECT_EQ(status, "done");
    EXPECT_EQ(sql("SELECT result_ref FROM study_action_runs WHERE id = '" + id + "'").out, "A summary\n");
    EXPECT_EQ(program->stop(), 0);
}

TEST_F(StudyActionsProcessTest, KilledWhileStreamingReadsErrorAfterTheNextStart) {
    auto program = start();
    use_fake_ollama();
    fake->script(fake::Route::OllamaChat, fake::reply::hang());
    const std::string id = start_run(*program);
    ASSERT_TRUE(fake->wait_for(fake::Route::OllamaChat, 1, 20s));
    EXPECT_EQ(status_of(*program, id), "running");
    // SIGKILL cannot be caught, so the program gets no chance to write a final status.
    program->child().signal(SIGKILL);
    EXPECT_FALSE(program->child().wait(10s).has_value());
    // Read from the file while no program runs: the row is still 'running', so the 'error' seen
    // below must come from the next start.
    EXPECT_EQ(sql("SELECT status FROM study_action_runs WHERE id = '" + id + "'").out, "running\n");

    program = start();
    EXPECT_EQ(status_of(*program, id), "error");
    EXPECT_EQ(program->stop(), 0);
}

}  // namespace
}  // namespace lumora
