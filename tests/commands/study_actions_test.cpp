// Study actions through the dispatcher: the run answer and row, the job on the application's
// blocking pool (tests wait with TaskPool::wait_idle) against the fake AI services over real
// HTTP, its streamed events, the fence rule, the stored-intelligence results, the failures
// and their log lines.
#include <gtest/gtest.h>

#include <mutex>

#include "json/codec.hpp"
#include "services/study_actions/results.hpp"
#include "services/study_actions/runs.hpp"
#include "support/database.hpp"
#include "support/database_commands.hpp"
#include "support/fake_services/fake_ai.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using fake::Route;
using Lines = std::vector<std::string>;
namespace reply = fake::reply;

// The instruction texts are compared word for word with the user message that reaches the fake
// service, so a change of wording in the program must be repeated here.
const char* const kActionsSummary = "Generate a comprehensive and well-structured summary of the provided materials.";
const char* const kFlashcards =
    "Generate flashcards for the provided materials. Output MUST be valid JSON matching this schema: {\"cards\": "
    "[{\"front\": \"string\", \"back\": \"string\"}]}";
const char* const kActionsQuiz =
    "Generate a multiple-choice quiz for the provided materials. Output MUST be valid JSON matching this schema: "
    "{\"questions\": [{\"question\": \"string\", \"options\": [\"string\"], \"correct_index\": number, "
    "\"explanation\": \"string\"}]}";
const char* const kCheatSheet =
    "Create a dense, high-yield cheat sheet with the most important formulas, definitions, and concepts from the "
    "provided materials. Format as Markdown.";
// The context expected for lecture L1: the title comes from its lectures row, the summary and
// transcript from the search table filled in SetUp. The line breaks, including the last one, are
// part of the comparison.
const char* const kLectureContext =
    "[LECTURE: Photosynthesis basics]\nSUMMARY: Plants make sugar\nTRANSCRIPT EXCERPT: Light drives the reaction\n";

// The usual path of a test is to script an answer, start a run, wait until the pool is idle and
// read the run back by its id. Jobs work on other threads, so reading a result before the wait
// would be a race.
class StudyActionsTest : public test::DbCommandTest {
protected:
    fake::FakeAi ai;
    // Guards events: the listener may be called from a pool thread while the test thread reads the
    // list.
    std::mutex mu;
    std::vector<std::pair<std::string, std::string>> events;
    std::uint64_t listener = 0;

    void SetUp() override {
        DbCommandTest::SetUp();
        listener = ctx().events().subscribe([this](std::string_view name, const std::string& payload) {
            std::lock_guard lock(mu);
            events.emplace_back(name, payload);
        });
        lecture("L1", "Photosynthesis basics");
        // The search table shares its rowid with lectures, so the row is found through the
        // lecture's id.
        sql("UPDATE lectures_fts SET summary = 'Plants make sugar', transcript = 'Light drives the reaction' WHERE "
            "rowid = (SELECT rowid FROM lectures WHERE id = 'L1')");
        // A run needs both the preferred provider and a stored key for it; one test later removes
        // the key to see the run fail.
        fake::FakeAi::set_setting(pool(), "aiProvider", "lumora.openai");
        (void)ai.store->set("lumora.openai", "sk-test");
    }
    void TearDown() override {
        // The order matters: a job still running could publish an event, and the listener writes
        // to members of this fixture. Once the pool is idle, the listener can be taken away.
        ctx().tasks().wait_idle();
        ctx().events().unsubscribe(listener);
    }
    // The scope is inserted as raw JSON, so callers pass "library" with its quotes or a whole
    // object, while the action is a bare word that is quoted here. It returns as soon as the run
    // is recorded, possibly before its job ends.
    json::Value start(std::string_view action, std::string_view scope) {
        return ok_value("run_study_action",
                        R"({"action":")" + std::string(action) + R"(","scope":)" + std::string(scope) + "}");
    }
    // The run once its job has ended.
    json::Value finished(std::string_view action, std::string_view scope) {
        const auto run = start(action, scope);
        // Without this wait the status could still be "running" and the result null.
        ctx().tasks().wait_idle();
        return ok_value("get_study_action_status", R"({"runId":")" + run.at("id").get<std::string>() + R"("})");
    }
    // Folds the outcome into one string, such as "done|text" or "error|NULL", so that a table of
    // cases can compare status and result together.
    std::string stored(std::string_view action, std::string_view scope) {
        const auto run = finished(action, scope);
        return run.at("status").get<std::string>() + "|" +
               (run.at("resultRef").is_null() ? "NULL" : run.at("resultRef").get<std::string>());
    }
    // Stores an analysis for lecture L1 under a random id, so repeated calls don't collide. Tests
    // that loop over contents delete the earlier rows first, so each case sees just its own.
    void intelligence(std::string_view content, std::string_view status = "done") {
        sql("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used, "
            "version, status) VALUES (lower(hex(randomblob(8))), 'L1', 'lecture_intelligence', " +
            test::quote_sql(content) + ", 1, 'm', 1, " + test::quote_sql(status) + ")");
    }
    // Returns copies in order of arrival, so the caller can inspect them without holding the lock.
    Lines payloads(std::string_view name) {
        std::lock_guard lock(mu);
        Lines out;
        for (const auto& [n, p] : events)
            if (n == name) out.push_back(p);
        return out;
    }
};

TEST_F(StudyActionsTest, TheRunAnswerAndItsStoredValues) {
    ai.fake.always(Route::OpenAiChat, reply::openai_stream({"x"}));
    struct Case {
        const char* action;
        const char* scope;
        const char* action_type;
        const char* scope_type;
        const char* scope_ref;
    };
    // Action names change from "cheatSheet" to "cheat_sheet" in the stored form. The scope is
    // stored as compact JSON: the spaces in the multi_lecture case go, but the order and the
    // repeated "b" stay. A plain "library" keeps its quotes, because the column holds JSON.
    const Case cases[] = {
        {"cheatSheet", R"("library")", "cheat_sheet", "library", R"("library")"},
        {"summary", R"({"lecture":"L1"})", "summary", "lecture", R"({"lecture":"L1"})"},
        {"quiz", R"({ "multi_lecture" : ["b", "a", "b"] })", "quiz", "multi_lecture", R"({"multi_lecture":["b","a","b"]})"},
        {"flashcards", R"({"folder":"F"})", "flashcards", "folder", R"({"folder":"F"})"},
        {"summary", R"({"subject":"Bio \"1\""})", "summary", "subject", R"({"subject":"Bio \"1\""})"},
        {"summary", R"({"semester":"S1"})", "summary", "semester", R"({"semester":"S1"})"},
    };
    for (const auto& c : cases) {
        const auto run = start(c.action, c.scope);
        const std::string id = run.at("id").get<std::string>();
        const std::string created = run.at("createdAt").get<std::string>();
        // 36 characters is the length of a UUID in text form with its hyphens.
        EXPECT_EQ(id.size(), 36u);
        EXPECT_TRUE(created.ends_with("+00:00")) << created;
        // The parsed value prints its keys in alphabetical order, whatever order the command sent
        // them in. The status is "running" and the result null even if the job has ended by now,
        // since the answer describes the run as it was started.
        EXPECT_EQ(json::to_compact(run), R"({"actionType":")" + std::string(c.action_type) + R"(","createdAt":)" +
                                             json::quote(created) + R"(,"id":")" + id +
                                             R"(","resultRef":null,"scopeRefJson":)" + json::quote(c.scope_ref) +
                                             R"(,"scopeType":")" + c.scope_type + R"(","status":"running"})");
        // The status is left out of this query because the job may or may not have finished, which
        // would make the comparison depend on timing.
        EXPECT_EQ(rows("SELECT action_type, scope_type, scope_ref_json, created_at FROM study_action_runs WHERE id = "
                       "'" + id + "'"),
                  Lines{std::string(c.action_type) + "|" + c.scope_type + "|" + c.scope_ref + "|" + created});
    }
    // The record's own key order.
    const auto first = ok("get_study_action_status", R"({"runId":")" +
                                                          rows("SELECT id FROM study_action_runs LIMIT 1")[0] + R"("})");
    // This works on the raw answer text, because parsing it would lose the order of the keys.
    EXPECT_TRUE(first.starts_with(R"({"id":")")) << first;
    EXPECT_NE(first.find(R"(","actionType":")"), std::string::npos);
}

TEST_F(StudyActionsTest, TheAiIsAskedOverTheScopeContextAndStreamsStudyEvents) {
    struct Case {
        const char* action;
        const char* instruction;
    };
    const Case cases[] = {
        {"summary", kActionsSummary}, {"flashcards", kFlashcards}, {"quiz", kActionsQuiz}, {"cheatSheet", kCheatSheet}};
    for (const auto& c : cases) {
        // Clearing the record in each round lets the count of one request below speak for this
        // action alone.
        ai.fake.clear_requests();
        ai.fake.script(Route::OpenAiChat, reply::openai_stream({"Part one", ", part two"}));
        // The two pieces are stored joined, with nothing added between them.
        EXPECT_EQ(stored(c.action, R"({"lecture":"L1"})"), "done|Part one, part two") << c.action;
        const auto sent = ai.fake.requests(Route::OpenAiChat);
        ASSERT_EQ(sent.size(), 1u) << c.action;
        const auto& messages = sent[0].json->at("messages");
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].at("role"), "system");
        EXPECT_EQ(messages[0].at("content"),
                  std::string("You are an expert tutor. Rely strictly on the following context:\n") + kLectureContext);
        EXPECT_EQ(messages[1].at("role"), "user");
        EXPECT_EQ(messages[1].at("content"), c.instruction) << c.action;
    }
    // Every piece as its own event, in order, with its (empty) citations.
    const Lines study = payloads("dummy_study_event");
    // Four actions with two pieces each give eight events, and the first two belong to the summary
    // run.
    ASSERT_EQ(study.size(), 8u);
    EXPECT_EQ(study[0], R"({"chunk":"Part one","references":[]})");
    EXPECT_EQ(study[1], R"({"chunk":", part two","references":[]})");
    // Study answers must not appear under the chat's event name, where a chat listener would take
    // them for its own.
    EXPECT_TRUE(payloads("ai_chat_chunk").empty());

    // A scope without lectures still asks, over the fixed empty-scope text.
    ai.fake.clear_requests();
    ai.fake.script(Route::OpenAiChat, reply::openai_stream({"none"}));
    EXPECT_EQ(stored("summary", R"({"folder":"nowhere"})"), "done|none");
    EXPECT_EQ(ai.fake.requests(Route::OpenAiChat).at(0).json->at("messages")[0].at("content"),
              "You are an expert tutor. Rely strictly on the following context:\nNo lectures found in this scope.");
}

TEST_F(StudyActionsTest, FenceRuleOnTheStoredAnswer) {
    struct Case {
        const char* answer;
        const char* stored;
    };
    // The rule applies when the text starts with a lower-case json fence. Repeated fences are
    // removed at both ends and the rest is trimmed, so the second case leaves {"a":1}. In the
    // third, "thanks" follows the closing fence, which therefore stays. A bare fence, an
    // upper-case one and plain text pass unchanged, even if they end in a fence.
    const Case cases[] = {
        {"```json\n{\"cards\": []}\n```", "{\"cards\": []}"},
        {"```json```json {\"a\":1} ``````", "{\"a\":1}"},
        {"```json\n{}\n```\nthanks", "{}\n```\nthanks"},
        {"```\n{}\n```", "```\n{}\n```"},
        {"```JSON\n{}\n```", "```JSON\n{}\n```"},
        {"plain ``` text```", "plain ``` text```"},
        {"```json", ""},
    };
    for (const auto& c : cases) {
        ai.fake.script(Route::OpenAiChat, reply::openai_stream({c.answer}));
        // A lone opening fence leaves an empty string, which is stored as NULL instead of an empty
        // result.
        EXPECT_EQ(stored("flashcards", R"("library")"), std::string(c.answer) == "```json"
                                                            ? std::string("done|NULL")
                                                            : std::string("done|") + c.stored)
            << c.answer;
    }
    // What the streaming layer trims before the rule sees it: a line break after the closing
    // fence, white space before the opening one.
    EXPECT_EQ(study_actions::strip_json_fence("```json\n{}\n```\n"), "{}\n```");
    EXPECT_EQ(study_actions::strip_json_fence(" ```json\n{}\n```"), " ```json\n{}\n```");
    // The trimming covers Unicode white space: E3 80 80 is the ideographic space and C2 A0 the
    // no-break space.
    EXPECT_EQ(study_actions::strip_json_fence("```json\xE3\x80\x80{}\xC2\xA0```"), "{}");
    // Text without the opening fence isn't trimmed at all, not even when it is nothing but line
    // breaks.
    EXPECT_EQ(study_actions::strip_json_fence("\n\n"), "\n\n");
}

TEST_F(StudyActionsTest, EmptyAnswersAndFailuresLeaveNoResult) {
    // An answer made of white space alone is a success without a result, so the status is "done"
    // and not "error".
    ai.fake.script(Route::OpenAiChat, reply::openai_stream({"  ", "\n"}));
    EXPECT_EQ(stored("summary", R"("library")"), "done|NULL");

    ai.fake.always(Route::OpenAiChat, reply::openai_error(500, "SECRET echo of the request"));
    // The capture has to begin before the run starts, because the job may log from its own thread
    // at once.
    testing::internal::CaptureStderr();
    const auto run = finished("cheatSheet", R"({"folder":"F"})");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.at("status"), "error");
    EXPECT_EQ(run.at("resultRef"), nullptr);
    // Comparing the whole log proves that it holds the run's id and a fixed text, and that the
    // service's error body, which may repeat the request, isn't written out.
    EXPECT_EQ(err, "[StudyAction] run " + run.at("id").get<std::string>() + ": the AI request failed\n");

    // No key for the preferred provider: the same end.
    (void)ai.store->remove("lumora.openai");
    testing::internal::CaptureStderr();
    EXPECT_EQ(stored("summary", R"({"lecture":"L1"})"), "error|NULL");
    const std::string no_key = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(no_key.starts_with("[StudyAction] run ")) << no_key;
    // One line break means one log line, so the failure is reported once.
    EXPECT_EQ(std::count(no_key.begin(), no_key.end(), '\n'), 1) << no_key;
    // The log must carry neither lecture content nor the key.
    EXPECT_EQ(no_key.find("Photosynthesis"), std::string::npos) << no_key;
    EXPECT_EQ(no_key.find("sk-test"), std::string::npos) << no_key;
}

TEST_F(StudyActionsTest, StoredIntelligenceAnswersWithoutTheAi) {
    // The standing answer makes a mistake visible: a run that asked the AI would store "from the
    // AI" instead of the expected text.
    ai.fake.always(Route::OpenAiChat, reply::openai_stream({"from the AI"}));
    struct Case {
        const char* name;
        const char* content;
        const char* action;
        std::string result;
    };
    // Each practice question becomes a quiz entry with four fixed options and index 0, its answer
    // serving as the explanation. Entries of the wrong type, such as {"question":5} or "x", are
    // kept with empty texts, so three entries in give three out. A cheatSheet that isn't a string
    // falls back to onePageRevision, and an empty stored text ends as NULL without asking the AI.
    const Case cases[] = {
        {"summary", R"({"executive_summary":"Sum.","richContent":{}})", "summary", "done|Sum."},
        {"quiz", R"({"richContent":{"practiceQuestions":[{"question":"Q?","answer":"A."},{"question":5},"x"]}})", "quiz",
         R"(done|{"questions":[{"correct_index":0,"explanation":"A.","options":["Option A","Option B","Option C","Option D"],"question":"Q?"},)"
         R"({"correct_index":0,"explanation":"","options":["Option A","Option B","Option C","Option D"],"question":""},)"
         R"({"correct_index":0,"explanation":"","options":["Option A","Option B","Option C","Option D"],"question":""}]})"},
        {"empty quiz", R"({"richContent":{"practiceQuestions":[]}})", "quiz", R"(done|{"questions":[]})"},
        {"cheat sheet", R"({"richContent":{"cheatSheet":"# Sheet","onePageRevision":"rev"}})", "cheatSheet",
         "done|# Sheet"},
        {"revision page", R"({"richContent":{"cheatSheet":1,"onePageRevision":"rev"}})", "cheatSheet", "done|rev"},
        {"empty stored text", R"({"executive_summary":"","richContent":[]})", "summary", "done|NULL"},
    };
    for (const auto& c : cases) {
        sql("DELETE FROM lecture_artifacts");
        intelligence(c.content);
        EXPECT_EQ(stored(c.action, R"({"lecture":"L1"})"), c.result) << c.name;
    }
    // Checked after the loop, this covers all the cases at once, including those that ended in
    // NULL.
    EXPECT_TRUE(ai.fake.requests(Route::OpenAiChat).empty());

    // Otherwise the AI is asked: flashcards always, no richContent, a member of another type,
    // a row not done, other scopes.
    const std::tuple<const char*, const char*, const char*> asked[] = {
        {R"({"executive_summary":"Sum.","richContent":{"practiceQuestions":[]}})", "flashcards", R"({"lecture":"L1"})"},
        {R"({"executive_summary":"Sum."})", "summary", R"({"lecture":"L1"})"},
        {R"({"executive_summary":7,"richContent":{}})", "summary", R"({"lecture":"L1"})"},
        {R"({"richContent":{"practiceQuestions":{}}})", "quiz", R"({"lecture":"L1"})"},
        {R"({"richContent":{"onePageRevision":null}})", "cheatSheet", R"({"lecture":"L1"})"},
        {R"({"executive_summary":"Sum.","richContent":{}})", "summary", R"({"multi_lecture":["L1"]})"},
        {"not json", "summary", R"({"lecture":"L1"})"},
    };
    // The multi_lecture case names L1 alone and still goes to the AI, so the stored row serves the
    // single-lecture scope and not a list that happens to have one entry. Content that isn't JSON
    // must lead to the AI as well, not to a failed run.
    for (const auto& [content, action, scope] : asked) {
        sql("DELETE FROM lecture_artifacts");
        intelligence(content);
        ai.fake.clear_requests();
        EXPECT_EQ(stored(action, scope), "done|from the AI") << content << " " << action;
        EXPECT_EQ(ai.fake.requests(Route::OpenAiChat).size(), 1u) << content << " " << action;
    }
    sql("DELETE FROM lecture_artifacts");
    // The content is one that would be used if the row were done, so the status alone decides
    // here.
    intelligence(R"({"executive_summary":"Sum.","richContent":{}})", "pending");
    EXPECT_EQ(stored("summary", R"({"lecture":"L1"})"), "done|from the AI");
}

TEST_F(StudyActionsTest, StatusWhileRunningAndItsErrors) {
    // The fake service holds this reply at a named gate, which keeps the job running for as long
    // as the test needs.
    ai.fake.script(Route::OpenAiChat, reply::openai_stream({"late"}).held("study"));
    const auto run = start("summary", R"("library")");
    const std::string id = run.at("id").get<std::string>();
    // Waits until the request has arrived, so the status read next belongs to a job in the middle
    // of its work. The limit of ten seconds keeps a broken run from hanging the test.
    ASSERT_TRUE(ai.fake.wait_at_gate("study", 1, 10s));
    const auto now = ok_value("get_study_action_status", R"({"runId":")" + id + R"("})");
    EXPECT_EQ(now.at("status"), "running");
    EXPECT_EQ(now.at("resultRef"), nullptr);
    // The gate must open before wait_idle, which would otherwise wait for a job that is itself
    // waiting for the reply.
    ai.fake.open_gate("study");
    ctx().tasks().wait_idle();
    EXPECT_EQ(ok_value("get_study_action_status", R"({"runId":")" + id + R"("})").at("resultRef"), "late");

    // An unknown id gives the database's own "no rows" error, not an empty answer.
    EXPECT_EQ(fails("get_study_action_status", R"({"runId":"nope"})"),
              "Internal error: no rows returned by a query that expected to return at least one row");
    EXPECT_EQ(fails("get_study_action_status", "{}"),
              "invalid args `runId` for command `get_study_action_status`: command get_study_action_status missing "
              "required key runId");

    // A failed insert starts nothing.
    sql("ALTER TABLE study_action_runs RENAME TO runs_moved");
    ai.fake.clear_requests();
    EXPECT_EQ(fails("run_study_action", R"({"action":"summary","scope":"library"})"),
              "Internal error: error returned from database: (code: 1) no such table: study_action_runs");
    EXPECT_EQ(fails("get_study_action_status", R"({"runId":")" + id + R"("})"),
              "Internal error: error returned from database: (code: 1) no such table: study_action_runs");
    ctx().tasks().wait_idle();
    EXPECT_TRUE(ai.fake.requests().empty());
}

TEST_F(StudyActionsTest, AFailedFinalUpdateIsLogged) {
    ai.fake.script(Route::OpenAiChat, reply::openai_stream({"ANSWER TEXT"}).held("final"));
    const auto run = start("summary", R"("library")");
    ASSERT_TRUE(ai.fake.wait_at_gate("final", 1, 10s));
    // The trigger has to be added while the reply is held: the run's row exists by then and its
    // final update is still to come. From here on, updates of the table abort with the message
    // "frozen".
    sql("CREATE TRIGGER no_finish BEFORE UPDATE ON study_action_runs BEGIN SELECT RAISE(ABORT, 'frozen'); END");
    testing::internal::CaptureStderr();
    ai.fake.open_gate("final");
    ctx().tasks().wait_idle();
    const std::string err = testing::internal::GetCapturedStderr();
    // 1811 is SQLite's extended code for a constraint raised by a trigger. The exact comparison
    // also shows that the lost answer, "ANSWER TEXT", stays out of the log.
    EXPECT_EQ(err, "[StudyAction] run " + run.at("id").get<std::string>() +
                       ": the final update failed: Database error: error returned from database: (code: 1811) "
                       "frozen\n");
    // The row keeps its "running" status, the state that the start-up sweep in the next test turns
    // into an error.
    EXPECT_EQ(rows("SELECT status FROM study_action_runs"), Lines{"running"});
}

TEST_F(StudyActionsTest, StartUpEndsRunsLeftRunning) {
    // One run left over from an earlier session and one that had finished, to show that the sweep
    // picks its rows by status.
    sql("INSERT INTO study_action_runs (id, action_type, scope_type, scope_ref_json, status, created_at) VALUES "
        "('old', 'quiz', 'library', '\"library\"', 'running', 't'), "
        "('kept', 'quiz', 'library', '\"library\"', 'done', 't')");
    sql("UPDATE study_action_runs SET result_ref = 'r' WHERE id = 'kept'");
    auto swept = study_actions::fail_interrupted_runs(pool());
    ASSERT_TRUE(swept.ok());
    // The returned value counts the rows changed, so the finished run isn't included.
    EXPECT_EQ(*swept, 1);
    EXPECT_EQ(rows("SELECT id, status, coalesce(result_ref, 'NULL') FROM study_action_runs ORDER BY id"),
              (Lines{"kept|done|r", "old|error|NULL"}));
}

// A harness without a database: both commands must answer with the framework's missing-state text
// instead of reaching for a pool that isn't there.
TEST(StudyActionsWithoutDatabase, AnswerTheMissingStateText) {
    test::CommandHarness h;
    EXPECT_EQ(h.invoke("run_study_action", R"({"action":"quiz","scope":"library"})").error_text(),
              "state not managed for field `state` on command `run_study_action`. You must call `.manage()` before "
              "using this command");
    EXPECT_EQ(h.invoke("get_study_action_status", R"({"runId":"x"})").error_text(),
              "state not managed for field `state` on command `get_study_action_status`. You must call `.manage()` "
              "before using this command");
}

}  // namespace
}  // namespace lumora
