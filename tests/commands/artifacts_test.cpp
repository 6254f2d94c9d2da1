// Lecture artifacts through the dispatcher on a migrated database: the listing and the current
// version, regeneration against the fake Gemini over real HTTP (stored forms of the model's
// answers, the new row, which road and images, the prompt table's fallback, the summaries row,
// the error texts, concurrent versions).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "core/base64.hpp"
#include "core/time.hpp"
#include "json/codec.hpp"
#include "services/artifacts/prompts.hpp"
#include "support/database.hpp"
#include "support/database_commands.hpp"
#include "support/expect_errors.hpp"
#include "support/fake_services/fake_ai.hpp"

namespace lumora {
namespace {

using fake::Route;
using test::quote_sql;

// The length is passed explicitly because the data contains NUL bytes: a std::string built from
// the literal alone would end after the first 8 bytes. Any edit to the bytes must keep the 67 in
// step.
const std::string kPng = std::string(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x00\0\0\0\x3a\x7e\x9b\x55\0\0\0\x0aIDATx\x9c\x63"
    "\x60\0\0\0\x02\0\x01\xe2\x21\xbc\x33\0\0\0\0IEND\xae\x42\x60\x82",
    67);

// Fixture on the migrated database with one lecture, L1, already present. Tests insert artifact
// rows directly to set up versions, times and statuses, then read them back through the
// dispatcher.
class ArtifactsTest : public test::DbCommandTest {
protected:
    void SetUp() override {
        test::DbCommandTest::SetUp();
        // The title matters to the regeneration tests: it reappears in the prompt as "# Lecture:
        // Signals", which kPayload spells out.
        lecture("L1", "Signals");
    }
    // Writes a row straight into the table, so a test can choose versions out of order, equal
    // times or a failed status. Mind the two neighbouring integers: version comes first, then the
    // generation time.
    void artifact(std::string_view id, std::string_view type, std::int64_t version, std::int64_t at,
                  std::string_view status, std::string_view content = "{}", std::string_view lecture_id = "L1") {
        sql("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used, "
            "version, status) VALUES (" +
            quote_sql(id) + ", " + quote_sql(lecture_id) + ", " + quote_sql(type) + ", " + quote_sql(content) + ", " +
            std::to_string(at) + ", 'm', " + std::to_string(version) + ", " + quote_sql(status) + ")");
    }
    // Returns the id of the row that `artifacts_get` picks for L1. A JSON null becomes the text
    // "null", so that "no readable version" can be compared like an id.
    std::string get_id(std::string_view type) {
        const auto v = ok_value("artifacts_get", R"({"lectureId":"L1","artifactType":")" + std::string(type) + "\"}");
        return v.is_null() ? "null" : v.at("id").get<std::string>();
    }
};

TEST_F(ArtifactsTest, ListingAndCurrentVersion) {
    EXPECT_EQ(ok("artifacts_list", R"({"lectureId":"L1"})"), "[]");
    // An unknown lecture gives the same empty list as a lecture without artifacts, not an error.
    EXPECT_EQ(ok("artifacts_list", R"({"lectureId":"nope"})"), "[]");
    EXPECT_EQ(ok("artifacts_get", R"({"lectureId":"L1","artifactType":"summary"})"), "null");

    artifact("p", "lecture_intelligence", 1, 10, "pending");
    EXPECT_EQ(ok("artifacts_list", R"({"lectureId":"L1"})"),
              R"([{"artifactType":"lecture_intelligence","version":1,"generatedAt":10,"status":"pending"}])");
    // The pending row appears in the listing above, yet reading it gives null: the two commands
    // apply different status rules.
    EXPECT_EQ(get_id("lecture_intelligence"), "null");

    // Groups in byte order ("Z" before "a"); version and time are separate maxima; the status is
    // the newest row's (highest version, then time, then insertion).
    artifact("s1", "summary", 1, 500, "done");
    // s2 has the higher version but the older time. The listing must therefore combine version 2
    // and status "error" from s2 with time 500 from s1, which no single row holds.
    artifact("s2", "summary", 2, 100, "error");
    artifact("z", "Zeta", 1, 1, "done");
    artifact("t1", "transcript_blocks_fr", 1, 7, "done");
    artifact("t2", "transcript_blocks_fr", 1, 7, "generating");
    EXPECT_EQ(ok("artifacts_list", R"({"lectureId":"L1"})"),
              R"([{"artifactType":"Zeta","version":1,"generatedAt":1,"status":"done"},)"
              R"({"artifactType":"lecture_intelligence","version":1,"generatedAt":10,"status":"pending"},)"
              R"({"artifactType":"summary","version":2,"generatedAt":500,"status":"error"},)"
              R"({"artifactType":"transcript_blocks_fr","version":1,"generatedAt":7,"status":"generating"}])");

    // Reading skips pending and error rows, then takes the highest version, then the latest time,
    // then the latest inserted.
    struct Case {
        // `current` is the id expected after the row has been inserted. Rows stay in the table
        // from case to case, so their order matters: s8 at time 44 loses to s7 at 45 although it
        // was inserted later.
        const char* id;
        const char* type;
        std::int64_t version;
        std::int64_t at;
        const char* status;
        const char* current;
    } cases[] = {
        {"s3", "summary", 3, 50, "pending", "s1"},  // higher version but pending
        {"s4", "summary", 3, 60, "error", "s1"},
        {"s5", "summary", 2, 40, "done", "s5"},     // version 2 over version 1, though older
        {"s6", "summary", 2, 45, "done", "s6"},     // equal version: the later time
        {"s7", "summary", 2, 45, "done", "s7"},     // equal time: the later row
        {"s8", "summary", 2, 44, "done", "s7"},
        {"t3", "transcript_blocks_fr", 1, 8, "done", "t3"},
    };
    for (const auto& c : cases) {
        artifact(c.id, c.type, c.version, c.at, c.status);
        EXPECT_EQ(get_id(c.type), c.current) << c.id;
    }
    const auto full = ok_value("artifacts_get", R"({"lectureId":"L1","artifactType":"summary"})");
    // Comparing the parsed value puts the keys in alphabetical order, so this checks the values
    // but not the order in which the command writes them.
    EXPECT_EQ(json::to_compact(full), R"({"artifactType":"summary","contentJson":"{}","generatedAt":45,"id":"s7",)"
                                      R"("lectureId":"L1","modelUsed":"m","status":"done","version":2})");
    // The raw text shows the order of keys as sent: id, lectureId, artifactType. The first 40
    // characters end inside the third key, which is enough to tell it from the sorted form above.
    EXPECT_EQ(ok("artifacts_get", R"({"lectureId":"L1","artifactType":"summary"})").substr(0, 40),
              R"({"id":"s7","lectureId":"L1","artifactTyp)");
}

TEST_F(ArtifactsTest, DatabaseErrorsAndMissingState) {
    // Renaming the table makes the queries themselves fail, which shows the prefix that a database
    // error carries. The last row below needs no table: it fails on its missing key.
    sql("ALTER TABLE lecture_artifacts RENAME TO gone");
    test::expect_errors(*this, {
        {"artifacts_list", R"({"lectureId":"L1"})",
         "Database error: error returned from database: (code: 1) no such table: lecture_artifacts"},
        {"artifacts_get", R"({"lectureId":"L1","artifactType":"x"})",
         "Database error: error returned from database: (code: 1) no such table: lecture_artifacts"},
        {"artifacts_get", R"({"lectureId":"L1"})", "invalid args `artifactType` for command `artifacts_get`: command artifacts_get missing required key "
         "artifactType"},
    });
    test::CommandHarness bare;
    test::expect_errors(bare, {
        {"artifacts_list", R"({"lectureId":"L1"})",
         "state not managed for field `state` on command `artifacts_list`. You must call `.manage()` before using this "
         "command"},
        {"artifacts_regenerate", R"({"lectureId":"L1","artifactType":"x"})",
         "state not managed for field `state` on command `artifacts_regenerate`. You must call `.manage()` before "
         "using this command"},
    });
}

TEST_F(ArtifactsTest, IntelligenceRunIsQueuedInTheBackground) {
    // The answer comes at once; the job appears once the posted task has run.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ok("lecture_intelligence_generate", R"({"lectureId":"L1"})"), "null");
    // The command only posts the work, so the rows are not certain to exist until the task queue
    // is idle. Reading them without this wait would be a race.
    ctx().tasks().wait_idle();
    EXPECT_EQ(rows("SELECT job_type, status FROM ai_jobs WHERE lecture_id = 'L1'"),
              (std::vector<std::string>{"lecture_intelligence|pending"}));
    // Queueing also leaves a pending artifact row beside the job, so the lecture shows as in
    // progress before any result exists.
    EXPECT_EQ(rows("SELECT status FROM lecture_artifacts WHERE lecture_id = 'L1' AND "
                   "artifact_type = 'lecture_intelligence'"),
              (std::vector<std::string>{"pending"}));

    // A lecture whose intelligence is done queues nothing; an unknown lecture still answers null.
    lecture("L2");
    // A finished row placed by hand makes the engine take the "Cache hit" path for L2, so no job
    // may appear for it.
    artifact("done", "lecture_intelligence", 1, 1, "done", "{}", "L2");
    EXPECT_EQ(ok("lecture_intelligence_generate", R"({"lectureId":"L2"})"), "null");
    EXPECT_EQ(ok("lecture_intelligence_generate", R"({"lectureId":"nope"})"), "null");
    ctx().tasks().wait_idle();
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_jobs WHERE lecture_id = 'L2'"), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[IntelligenceEngine] Cache hit for L2"), std::string::npos) << err;

    // Without a database: null, and the enqueue says why.
    test::CommandHarness bare;
    // GoogleTest allows one stderr capture at a time, so the first must have been fetched before
    // this one starts.
    testing::internal::CaptureStderr();
    const auto a = bare.invoke("lecture_intelligence_generate", R"({"lectureId":"L1"})");
    // The message comes from the background task; fetching the captured text before the queue is
    // idle could miss it.
    bare.ctx().tasks().wait_idle();
    const std::string bare_err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json, "null");
    EXPECT_NE(bare_err.find("[IntelligenceEngine] DB not ready for lecture L1"), std::string::npos) << bare_err;
}

// Adds a fake AI service and key frame images to the artifact fixture. A test scripts the fake's
// answers, calls regenerate(), then checks the stored row and the requests that the fake received.
class RegenerateTest : public ArtifactsTest {
protected:
    fake::FakeAi ai;
    void SetUp() override {
        ArtifactsTest::SetUp();
        (void)ai.store->set("gemini_api_key", "AIza-test");
        std::filesystem::create_directories(root() / "Data/keyframes");
    }
    // A key frame whose image file holds kPng and `tag`.
    void frame(std::string_view id, std::int64_t at, char tag) {
        // The name ends in .jpg while the content is PNG data, so the image/png type expected in
        // RoadsAndImages cannot come from the extension. The tag byte makes the images
        // distinguishable, which lets a test check their order.
        const auto path = root() / "Data/keyframes" / (std::string(id) + ".jpg");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // any command reads it.
        std::ofstream(path, std::ios::binary) << kPng << tag;
        sql("INSERT INTO screenshots (id, lecture_id, file_path, captured_at, is_key_frame) VALUES (" + quote_sql(id) +
            ", 'L1', " + quote_sql(path.string()) + ", " + std::to_string(at) + ", 1)");
    }
    // The AI layer keeps Gemini's answers by request; each regeneration here must reach the fake.
    std::string regenerate(std::string_view type) {
        sql("DELETE FROM ai_cache");
        return ok("artifacts_regenerate", R"({"lectureId":"L1","artifactType":)" + json::quote(type) + "}");
    }
    // Collects the MIME type and base64 data of the inline images in the order sent, skipping text
    // parts. An empty result means that the request took the text road.
    static std::vector<std::pair<std::string, std::string>> media(const fake::Request& r) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& content : r.json->at("contents"))
            for (const auto& part : content.at("parts"))
                if (part.contains("inlineData"))
                    out.emplace_back(part["inlineData"]["mimeType"].get<std::string>(),
                                     part["inlineData"]["data"].get<std::string>());
        return out;
    }
    // What the prompt says about L1, which has a title but no transcript here. The separator and
    // the type's instruction follow it.
    static constexpr std::string_view kPayload = "# Lecture: Signals\nDuration: ~0 minutes\n";
};

// Fixes how an answer becomes content_json. JSON that parses as an object or array is kept as
// written, without surrounding blanks; other text is wrapped as {"content": ...} with the
// original, untrimmed answer inside. A closing fence is dropped only at the very end of the
// answer: with a line feed after it, the fence stays, parsing fails and the whole text is wrapped.
// An opening fence also leads to wrapping.
TEST_F(RegenerateTest, StoredFormOfTheModelsAnswer) {
    struct Case {
        const char* name;
        std::string answer;
        std::string stored;
    } cases[] = {
        {"object", R"({"content": "# Notes"})", R"({"content": "# Notes"})"},
        {"array with blanks", " \n[1, 2]\t", "[1, 2]"},
        {"opening fence", "```json\n{\"a\":1}\n```", R"({"content":"```json\n{\"a\":1}\n```"})"},
        {"closing fence only", "{\"a\":1}\n```", R"({"a":1})"},
        {"fence before a final line feed", "  {\"a\":1}```\n", R"({"content":"  {\"a\":1}```\n"})"},
        {"bad JSON after {", "{not json", R"({"content":"{not json"})"},
        {"empty", "", R"({"content":""})"},
        {"prose", "Here are your notes.", R"({"content":"Here are your notes."})"},
        {"non-ASCII and controls", "R\u00e9sum\u00e9 \u2014 \x01\t\"x\"", "{\"content\":\"R\u00e9sum\u00e9 \u2014 \\u0001\\t\\\"x\\\"\"}"},
        {"non-ASCII JSON kept as written", "{\"t\": \"\u00e9\\u00e9\"}", "{\"t\": \"\u00e9\\u00e9\"}"},
    };
    std::int64_t version = 0;
    for (const auto& c : cases) {
        ai.fake.script(Route::GeminiGenerate, fake::reply::gemini_text(c.answer));
        // The command answers with the stored text itself as a JSON string, hence the extra
        // quoting of the expected value.
        EXPECT_EQ(regenerate("mind_map"), json::quote(c.stored)) << c.name;
        // Every case regenerates the same type, so the version rises by one per case, and the
        // highest rowid finds the row just written.
        ++version;
        EXPECT_EQ(rows("SELECT content_json, version, status, model_used FROM lecture_artifacts "
                       "WHERE artifact_type = 'mind_map' ORDER BY rowid DESC LIMIT 1"),
                  (std::vector<std::string>{c.stored + "|" + std::to_string(version) + "|done|gemini-2.0-flash-lite"}))
            << c.name;
    }
}

TEST_F(RegenerateTest, NewVersionOverEveryStatusWithItsIndexRow) {
    // The next version is one above the highest for this lecture and type, whatever the status:
    // the error row's 7 leads to 8, then 9. Counting only done rows would give 5, and counting L2
    // as well would give 31.
    artifact("a", "definitions", 4, 1, "done");
    artifact("b", "definitions", 7, 2, "error");
    artifact("c", "definitions", 5, 3, "pending");
    lecture("L2");
    artifact("other", "definitions", 30, 3, "done", "{}", "L2");
    // Two different answers in sequence tie each new version to its own run: the empty list
    // belongs to version 8, [1] to version 9.
    ai.fake.script(Route::GeminiGenerate, fake::reply::gemini_text(R"({"definitions":[]})"));
    ai.fake.script(Route::GeminiGenerate, fake::reply::gemini_text(R"({"definitions":[1]})"));
    const std::int64_t before = timeutil::now_epoch_ms();
    regenerate("definitions");
    regenerate("definitions");
    const auto latest = rows(
        "SELECT id, version, status, model_used, content_json FROM lecture_artifacts WHERE lecture_id = 'L1' AND "
        "artifact_type = 'definitions' AND version >= 8 ORDER BY version");
    ASSERT_EQ(latest.size(), 2u);
    // Only the end of the row is compared because the id is not known in advance.
    EXPECT_TRUE(latest[0].ends_with(R"(|8|done|gemini-2.0-flash-lite|{"definitions":[]})")) << latest[0];
    EXPECT_TRUE(latest[1].ends_with(R"(|9|done|gemini-2.0-flash-lite|{"definitions":[1]})")) << latest[1];
    const std::string id = latest[1].substr(0, latest[1].find('|'));
    EXPECT_EQ(get_id("definitions"), id);
    EXPECT_GE(count("SELECT generated_at FROM lecture_artifacts WHERE id = " + quote_sql(id)), before);
    // The search index row is keyed by the artifact's id, not the lecture's, and its body is the
    // stored content.
    EXPECT_EQ(rows("SELECT entity_type, parent_lecture_id, body FROM global_search_index WHERE entity_id = " +
                   quote_sql(id)),
              (std::vector<std::string>{R"(definitions|L1|{"definitions":[1]})"}));
}

TEST_F(RegenerateTest, RoadsAndImages) {
    // Inserted out of time order, so the expected a, b, c sequence proves that images are sent by
    // captured_at and not by insertion.
    frame("f2", 20, 'b');
    frame("f1", 10, 'a');
    frame("f3", 30, 'c');
    ai.fake.always(Route::GeminiGenerate, fake::reply::gemini_text("{}"));
    const std::vector<std::pair<std::string, std::string>> images = {
        {"image/png", base64::encode(kPng + 'a')}, {"image/png", base64::encode(kPng + 'b')},
        {"image/png", base64::encode(kPng + 'c')}};
    // The last two names are near misses of "summary", by case and by a trailing blank. Their
    // expected road and prompt come from the same lookup functions as for the other types.
    for (const char* type : {"summary", "formula_sheet", "detailed_notes", "important_code", "mind_map", "definitions",
                             "Summary", "summary "}) {
        // Clearing first makes the count of one request below apply to this type alone.
        ai.fake.clear_requests();
        regenerate(type);
        const auto sent = ai.fake.requests(Route::GeminiGenerate);
        ASSERT_EQ(sent.size(), 1u) << type;
        const bool multimodal = artifacts::is_multimodal_artifact(type);
        EXPECT_EQ(media(sent[0]), multimodal ? images : decltype(images){}) << type;
        const auto& pair = artifacts::artifact_prompt_pair(type);
        EXPECT_EQ(sent[0].system, pair.system) << type;
        // Only the end is compared here, since this loop covers both roads; the full text is
        // checked in the loop without images.
        EXPECT_TRUE(sent[0].prompt.ends_with("\n\n---\n\n" + std::string(pair.instruction))) << type;
    }
    // Without images the four types take the text road.
    sql("DELETE FROM screenshots");
    for (const char* type : {"summary", "formula_sheet", "detailed_notes", "important_code"}) {
        ai.fake.clear_requests();
        regenerate(type);
        const auto sent = ai.fake.requests(Route::GeminiGenerate);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(media(sent[0]).empty()) << type;
        EXPECT_EQ(sent[0].prompt, std::string(kPayload) + "\n\n---\n\n" +
                                      std::string(artifacts::artifact_prompt_pair(type).instruction));
    }
}

// An unknown type and an empty one both get the general prompt, yet their rows keep the type
// exactly as given. Each therefore starts at version 1 instead of sharing one sequence.
TEST_F(RegenerateTest, PromptTableFallbackKeepsTheTypeText) {
    ai.fake.always(Route::GeminiGenerate, fake::reply::gemini_text("plain"));
    for (const char* type : {"quux", ""}) {
        ai.fake.clear_requests();
        EXPECT_EQ(regenerate(type), json::quote(R"({"content":"plain"})"));
        const auto sent = ai.fake.requests(Route::GeminiGenerate);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].system, "You are an expert academic assistant.");
        EXPECT_EQ(sent[0].prompt, std::string(kPayload) +
                                      "\n\n---\n\nAnalyze this lecture and provide relevant information. Return as "
                                      "JSON: {\"content\": \"<analysis>\"}");
        EXPECT_EQ(rows("SELECT version FROM lecture_artifacts WHERE artifact_type = " + quote_sql(type)),
                  (std::vector<std::string>{"1"}));
    }
    // The em dashes of the table are U+2014.
    EXPECT_NE(artifacts::artifact_prompt_pair("cheat_sheet").instruction.find("lecture \u2014 the kind"),
              std::string_view::npos);
    EXPECT_NE(artifacts::artifact_prompt_pair("key_takeaways").instruction.find("lecture \u2014 what"),
              std::string_view::npos);
}

TEST_F(RegenerateTest, SummaryAddsTheRawAnswerAsTheLatestSummary) {
    // A summary the pipeline wrote a moment ago (integer milliseconds, as it writes them).
    sql("INSERT INTO summaries (id, lecture_id, content, generated_at) VALUES ('old', 'L1', 'pipeline summary', " +
        std::to_string(timeutil::now_epoch_ms() - 1000) + ")");
    EXPECT_EQ(ok("summary_get", R"({"lectureId":"L1"})"), R"("pipeline summary")");
    const std::string answer = "```json\n{\"content\":\"# New\"}\n```";
    ai.fake.script(Route::GeminiGenerate, fake::reply::gemini_text(answer));
    regenerate("summary");
    // The summaries row keeps the raw answer, fences included, unlike the artifact, which stores
    // the wrapped form.
    EXPECT_EQ(ok("summary_get", R"({"lectureId":"L1"})"), json::quote(answer));
    EXPECT_EQ(count("SELECT COUNT(*) FROM summaries WHERE model_used = 'gemini-2.0-flash-lite' AND "
                    "typeof(generated_at) = 'integer'"),
              1);
    // Other types add none.
    ai.fake.script(Route::GeminiGenerate, fake::reply::gemini_text("{}"));
    regenerate("detailed_notes");
    EXPECT_EQ(count("SELECT COUNT(*) FROM summaries"), 2);
    // A failing summaries insert is ignored; the artifact is still stored.
    sql("CREATE TRIGGER no_summaries BEFORE INSERT ON summaries BEGIN SELECT RAISE(ABORT, 'no'); END");
    ai.fake.script(Route::GeminiGenerate, fake::reply::gemini_text("{}"));
    regenerate("summary");
    // The second summary run reached version 2 although its summaries insert was aborted, so that
    // failure does not undo the artifact.
    EXPECT_EQ(count("SELECT MAX(version) FROM lecture_artifacts WHERE artifact_type = 'summary'"), 2);
}

TEST_F(RegenerateTest, FailuresStoreNothing) {
    // A good answer is ready, so the error for L9 comes from the lecture lookup, and the empty
    // request list shows that it happens before the model is called.
    ai.fake.always(Route::GeminiGenerate, fake::reply::gemini_text("{}"));
    EXPECT_EQ(fails("artifacts_regenerate", R"({"lectureId":"L9","artifactType":"summary"})"),
              "Internal error: Lecture L9 not found");
    EXPECT_TRUE(ai.fake.requests().empty());

    ai.fake.reset();
    ai.fake.always(Route::GeminiGenerate, fake::reply::status(500, R"({"error":{"message":"down"}})"));
    EXPECT_EQ(fails("artifacts_regenerate", R"({"lectureId":"L1","artifactType":"mind_map"})"),
              "Internal error: All AI providers failed or have no API key configured. Please add a valid API key in "
              "Settings.");
    // With a key frame present, the summary takes the image road, whose failure has its own
    // wording.
    frame("f1", 1, 'a');
    EXPECT_EQ(fails("artifacts_regenerate", R"({"lectureId":"L1","artifactType":"summary"})"),
              "Internal error: All AI providers failed for multimodal. Please configure a valid API key in Settings.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM summaries"), 0);

    ai.fake.reset();
    ai.fake.always(Route::GeminiGenerate, fake::reply::gemini_text("{}"));
    sql("CREATE TRIGGER no_artifacts BEFORE INSERT ON lecture_artifacts BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // 1811 is SQLite's extended code for a constraint raised by a trigger: 19 + 7 * 256. The model
    // had answered here, so the failure comes from storing the result.
    EXPECT_EQ(fails("artifacts_regenerate", R"({"lectureId":"L1","artifactType":"mind_map"})"),
              "Internal error: error returned from database: (code: 1811) refused");
    EXPECT_EQ(count("SELECT COUNT(*) FROM lecture_artifacts"), 0);
}

// Eight runs of one type at once must end up with versions 1 to 8, with no gap and no duplicate.
// Reading the highest version and inserting the next must therefore act as one step; otherwise two
// runs could both read the same maximum.
TEST_F(RegenerateTest, ConcurrentRegenerationsGetEveryVersionOnce) {
    ai.fake.always(Route::GeminiGenerate, fake::reply::gemini_text(R"({"ok":true})"));
    constexpr int kRuns = 8;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes its own element and the vector never
    // reallocates under them.
    std::vector<test::Answer> answers(kRuns);
    for (int i = 0; i < kRuns; ++i)
        threads.emplace_back([&, i] {
            // Calls invoke directly instead of regenerate(), which would clear ai_cache from every
            // thread. A cached answer does no harm here, because all runs expect the same text.
            answers[i] = invoke("artifacts_regenerate", R"({"lectureId":"L1","artifactType":"homework"})");
        });
    // Joining first makes the answers and the rows final before they are checked.
    for (auto& t : threads) t.join();
    for (const auto& a : answers) EXPECT_TRUE(a.ok) << a.json;
    std::vector<std::string> expected;
    for (int i = 1; i <= kRuns; ++i) expected.push_back(std::to_string(i));
    EXPECT_EQ(rows("SELECT version FROM lecture_artifacts WHERE artifact_type = 'homework' ORDER BY version"),
              expected);
    EXPECT_EQ(get_id("homework"), rows("SELECT id FROM lecture_artifacts WHERE version = 8")[0]);
}

}  // namespace
}  // namespace lumora
