// The lecture intelligence run end to end against the Ollama dialect of the fake services over
// real HTTP: perception (stored analyses reused, defaults for bad answers, one frame's error),
// the knowledge graph rows, and the engine (requests, rows, event, reuse, the stages that may
// fail and the one that ends the run).
#include <gtest/gtest.h>

#include <fstream>

#include "core/base64.hpp"
#include "json/codec.hpp"
#include "services/pipeline/engine.hpp"
#include "services/pipeline/knowledge.hpp"
#include "services/pipeline/pedagogy.hpp"
#include "services/pipeline/perception.hpp"
#include "support/database.hpp"
#include "support/database_commands.hpp"
#include "support/fake_services/fake_ai.hpp"

namespace lumora {
namespace {

using fake::Route;
using test::quote_sql;
using Rows = std::vector<std::string>;
namespace reply = fake::reply;

// These opening sentences tell the stages apart, since they share one Ollama route. answer() and
// fail() match replies on them and sent() filters by them, so each must equal the start of the
// real system text; otherwise the reply is never matched and sent() comes back empty.
constexpr const char* kVisual = "You are an expert visual perceptual engine for educational lectures.";
constexpr const char* kEngineTranscript = "You are a transcript analysis module for university lectures.";
constexpr const char* kEngineGraph = "You are the central Knowledge Extraction & Graph Engine of the LUMORA AI pipeline.";
constexpr const char* kEngineSummary = "You are the Professional Meeting Intelligence Engine of the LUMORA AI Assistant.";
constexpr const char* kCards = "You are a flashcard generator.";
constexpr const char* kQuiz = "You are an exam and quiz question generator for university courses.";

// Runs the pipeline against a fake Ollama server and a real database. Tests set a reply per stage
// with answer() or fail(), call the code, then check the rows written and the requests received.
class PipelineRunTest : public test::DbCommandTest {
protected:
    fake::FakeAi ai;
    pipeline::FrameFiles files;

    void SetUp() override {
        test::DbCommandTest::SetUp();
        // Chooses Ollama as the provider, so text and image calls alike arrive at the
        // OllamaGenerate route, where the tests look for them.
        fake::FakeAi::set_setting(pool(), "aiProvider", "lumora.ollama");
        ai.use_local_servers(pool());
        lecture("L1", "Signals");
        std::filesystem::create_directories(root() / "Data/keyframes");
        // Taken once, after the storage folders exist, and handed to each pipeline call of the
        // test.
        files = pipeline::frame_files(ctx(), pool());
    }

    // Writes the given bytes as they are. They need not form a valid picture: the tests only
    // follow them, base64 encoded, into the requests.
    std::string image(std::string_view name, std::string_view bytes) {
        const auto path = root() / "Data/keyframes" / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // Inserts a key frame of L1, so no sampling takes place and each row takes part. As SQL NULL
    // and '' differ, an absent OCR text stays distinct from an empty one.
    void shot(std::string_view id, std::string_view path, std::int64_t at, std::optional<std::string> reason,
              std::optional<std::string> ocr) {
        auto lit = [](const std::optional<std::string>& v) { return v ? quote_sql(*v) : std::string("NULL"); };
        sql("INSERT INTO screenshots (id, lecture_id, file_path, captured_at, is_key_frame, change_reason, ocr_text) "
            "VALUES (" + quote_sql(id) + ", 'L1', " + quote_sql(path) + ", " + std::to_string(at) + ", 1, " +
            lit(reason) + ", " + lit(ocr) + ")");
    }
    // The at value decides where the text stands when several transcripts are joined.
    void transcript(std::string_view id, std::string_view content, std::string_view at) {
        sql("INSERT INTO transcripts (id, lecture_id, content, generated_at) VALUES (" + quote_sql(id) + ", 'L1', " +
            quote_sql(content) + ", " + quote_sql(at) + ")");
    }
    // A standing reply for requests whose system text begins with this line. It serves any number
    // of calls until ai.fake.reset(), so a second run in the same test needs no new setup.
    void answer(const char* system, std::string_view text) {
        ai.fake.always(Route::OllamaGenerate, reply::ollama_generate(text), fake::Match::system_line(system));
    }
    // Lets one stage fail with HTTP 500 while the others keep their replies.
    void fail(const char* system) {
        ai.fake.always(Route::OllamaGenerate, reply::ollama_error(500, "model down"), fake::Match::system_line(system));
    }
    // Returns the requests of one stage in the order they arrived, which is how the tests check
    // the order of frames.
    std::vector<fake::Request> sent(const char* system) {
        std::vector<fake::Request> out;
        for (auto& r : ai.fake.requests(Route::OllamaGenerate))
            if (r.system.starts_with(system)) out.push_back(std::move(r));
        return out;
    }
    // A request without images has no such key in its body. Answering an empty array for it lets
    // the tests compare text calls and image calls in the same way.
    static json::Value images_of(const fake::Request& r) {
        return r.json && r.json->contains("images") ? r.json->at("images") : json::Value::array();
    }
    // Runs L1 and drops what goes to stderr, such as the lines about missing frame files. With
    // force left false, a finished summary in the database is returned instead of a new run.
    AppResult<json::Value> run(bool force = false) {
        testing::internal::CaptureStderr();
        auto r = pipeline::run_pipeline_v2(ai.events, pool(), files, "L1", force);
        (void)testing::internal::GetCapturedStderr();
        return r;
    }
};

// ---------------------------------------------------------------------------------------------
// Perception

TEST_F(PipelineRunTest, FrameAnalysesAreStoredOnceAndReused) {
    // s1 gets stored analyses below, s2 to s4 have none and must go to the model.
    sql("INSERT INTO screenshots (id, lecture_id, file_path, captured_at) VALUES "
        "('s1', 'L1', 'a', 1), ('s2', 'L1', 'b', 2), ('s3', 'L1', 'c', 3), ('s4', 'L1', 'd', 4)");
    // A stored row is used as it stands: NULL domain reads "general", bad details read {}.
    sql("INSERT INTO visual_analyses (id, screenshot_id, lecture_id, visual_type, domain, description, purpose, "
        "importance_score, structured_details_json) VALUES "
        "('v1', 's1', 'L1', 'code', NULL, 'stored', NULL, 0.25, 'not json'), "
        "('v0', 's1', 'L1', 'later', 'x', 'later row', 'p', 1, '{}')");
    // Asks on behalf of L2 although the stored row belongs to L1: the result carries the caller's
    // lecture id. Of the two rows for s1 the first inserted wins, even though v0 sorts before v1.
    const auto stored = pipeline::analyze_frame(pool(), "L2", {"s1", 1, std::nullopt, "x", "aW1n"});
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(json::to_json(*stored),
              R"({"id":"v1","screenshotId":"s1","lectureId":"L2","visualType":"code","domain":"general",)"
              R"("description":"stored","purpose":null,"importanceScore":0.25,"structuredDetails":{}})");
    EXPECT_TRUE(ai.fake.requests().empty());

    // One model answer and the row it must leave behind; ocr is what the frame brings along as a
    // fallback description.
    struct Case {
        const char* frame;
        std::optional<std::string> ocr;
        std::string answer;
        std::string row;  // visual_type|domain|description|purpose|importance_score|structured_details_json
    };
    // Text that is not JSON gives the full set of defaults, with a purpose and {} as details.
    // "[1]" parses but has no fields, so purpose is NULL and details are null. In the last case
    // the score 2 is stored without clamping, the OCR text stands in for the description, and the
    // detail keys come out sorted.
    const Case cases[] = {
        {"s2", std::nullopt, "Sorry, I can't see it.", "general|general|None|Lecture slide context|0.5|{}"},
        {"s3", "", "[1]", "general|general||NULL|0.5|null"},
        {"s4", "E = mc^2", R"({"visual_type":"formula","importance_score":2,"structured_details":{"b":1,"a":2}})",
         R"(formula|general|E = mc^2|NULL|2.0|{"a":2,"b":1})"},
    };
    for (const auto& c : cases) {
        // Queues a single reply for the call that follows, so each case gets its own answer.
        ai.fake.script(Route::OllamaGenerate, reply::ollama_generate(c.answer));
        const auto a = pipeline::analyze_frame(pool(), "L1", {c.frame, 42, std::nullopt, c.ocr, std::nullopt});
        ASSERT_TRUE(a.ok()) << c.frame;
        EXPECT_EQ(rows("SELECT visual_type, domain, description, purpose, importance_score, structured_details_json "
                       "FROM visual_analyses WHERE screenshot_id = " + quote_sql(c.frame)),
                  Rows{c.row})
            << c.frame;
        // The returned analysis carries the id of the row just written, so callers can refer to
        // it.
        EXPECT_EQ(count("SELECT COUNT(*) FROM visual_analyses WHERE lecture_id = 'L1' AND id = " + quote_sql(a->id)), 1);
    }
    const auto requests = ai.fake.requests(Route::OllamaGenerate);
    ASSERT_EQ(requests.size(), 3u);
    // A missing OCR text is sent as the word None, an empty one as nothing at all.
    EXPECT_EQ(requests[0].prompt, "Timestamp: 42ms\nOCR Text:\nNone");
    EXPECT_EQ(requests[1].prompt, "Timestamp: 42ms\nOCR Text:\n");
    EXPECT_EQ(requests[0].system, pipeline::kVisualSystemText);
    EXPECT_FALSE(requests[0].json->contains("images"));

    // Reused on the next call: no request.
    ai.fake.clear_requests();
    // The stored row is found by screenshot id alone: neither the changed OCR text nor the
    // different time leads to a new analysis.
    ASSERT_TRUE(pipeline::analyze_frame(pool(), "L1", {"s4", 42, std::nullopt, "other", std::nullopt}).ok());
    EXPECT_TRUE(ai.fake.requests().empty());

    // A model error stores nothing and is the answer.
    fail(kVisual);
    // A new screenshot is needed, since s1 to s4 now have stored rows and would never reach the
    // failing model.
    sql("INSERT INTO screenshots (id, lecture_id, file_path, captured_at) VALUES ('s5', 'L1', 'e', 5)");
    const auto failed = pipeline::analyze_frame(pool(), "L1", {"s5", 5, std::nullopt, "t", std::nullopt});
    ASSERT_FALSE(failed.ok());
    // The caller sees the general provider message, not the server's "model down".
    EXPECT_EQ(failed.error().display(),
              "Internal error: All AI providers failed or have no API key configured. Please add a valid API key in "
              "Settings.");
    // With no row stored, a later call can try this frame again.
    EXPECT_EQ(count("SELECT COUNT(*) FROM visual_analyses WHERE screenshot_id = 's5'"), 0);
}

TEST_F(PipelineRunTest, TranscriptTopics) {
    // U+3000 is the ideographic space, so blank is judged by Unicode whitespace and not just
    // ASCII. Such a transcript gives no topics and no request.
    const auto blank = pipeline::analyze_transcript(pool(), " \n\u3000");
    ASSERT_TRUE(blank.ok());
    EXPECT_TRUE(blank->empty());
    EXPECT_TRUE(ai.fake.requests().empty());
    // The number among the topics is dropped without failing the rest, and cleaned_text has no
    // effect on the result.
    answer(kEngineTranscript, R"({"topics":["a",1,"b"],"cleaned_text":"x"})");
    const auto topics = pipeline::analyze_transcript(pool(), " whole text ");
    ASSERT_TRUE(topics.ok());
    EXPECT_EQ(*topics, (std::vector<std::string>{"a", "b"}));
    // The blank test does not trim what is sent: the model receives the text with its outer
    // spaces.
    EXPECT_EQ(ai.fake.requests(Route::OllamaGenerate).at(0).prompt, " whole text ");
}

// ---------------------------------------------------------------------------------------------
// Knowledge pass

TEST_F(PipelineRunTest, KnowledgeRowsAndTheGraphRequest) {
    transcript("t1", "Fourier", "2024-01-01");
    // The three frames have no files, so this pass runs on text alone. k1 and k2 differ only in
    // case and count as the same slide; k3 shares no word with them.
    shot("k1", "keyframes/none.png", 1, std::nullopt, "same words here");
    shot("k2", "keyframes/none.png", 2, std::nullopt, "SAME words here");
    shot("k3", "keyframes/none.png", 3, std::nullopt, "something else");
    // The first frame's analysis fails; the others go on.
    ai.fake.script(Route::OllamaGenerate, fake::Match::prompt_prefix("Timestamp: 1ms"), reply::ollama_error(500, "x"));
    // Serves k3. The scripted error above takes precedence for k1, whose prompt begins with its
    // timestamp.
    answer(kVisual, R"({"visual_type":"diagram"})");
    // A quote, a backslash, a tab and a control character, chosen to show how topics are escaped
    // when they are written into the graph prompt.
    answer(kEngineTranscript, "{\"topics\":[\"q\\\"b\\\\\", \"tab\\there\", \"\\u0001\"]}");
    // Each entry tests one rule: a time written as 1500.0 is not an integer and is dropped, the
    // largest 64-bit integer must survive exactly, a bare string still becomes a node, the title
    // "A" occurs twice, and one edge starts from the unknown title "Z".
    answer(kEngineGraph, R"({"nodes":[{"title":"A","start_ms":1500.0,"end_ms":9223372036854775807},"bare",
                                {"title":"A","node_type":"formula","metadata":{"z":1,"a":[]}},{"title":"B"}],
                       "edges":[{"from_title":"A","to_title":"B","weight":0.5},{"from_title":"Z","to_title":"B"}],
                       "chapters":[{"title":"Intro","start_ms":1500.0}]})");

    testing::internal::CaptureStderr();
    auto k = pipeline::run_perception_and_knowledge(pool(), files, "L1");
    (void)testing::internal::GetCapturedStderr();
    ASSERT_TRUE(k.ok()) << k.error().display();
    // k2 nearly repeats k1 (same words): never analysed. k1 failed: no row.
    EXPECT_EQ(rows("SELECT screenshot_id FROM visual_analyses ORDER BY screenshot_id"), Rows{"k3"});
    ASSERT_EQ(k->nodes.size(), 4u);
    // In a chapter the rejected time falls back to 0, while in a node it becomes NULL. The
    // remaining fields show the chapter defaults.
    EXPECT_EQ(json::to_json(k->chapters),
              R"([{"title":"Intro","startMs":0,"endMs":0,"summary":"","difficulty":"medium","importance":0.5}])");
    // Four rows in the order of the answer. The bare string became "Untitled Node", and entries
    // without a type or confidence read concept and high.
    EXPECT_EQ(rows("SELECT node_type, title, start_ms, end_ms, ocr_text, transcript_excerpt, screenshot_id, "
                   "confidence, metadata_json FROM knowledge_nodes ORDER BY rowid"),
              (Rows{"concept|A|NULL|9223372036854775807|NULL|NULL|NULL|high|null",
                    "concept|Untitled Node|NULL|NULL|NULL|NULL|NULL|high|null",
                    R"(formula|A|NULL|NULL|NULL|NULL|NULL|high|{"a":[],"z":1})", "concept|B|NULL|NULL|NULL|NULL|NULL|high|null"}));
    // One timestamp is shared by the nodes of a pass.
    EXPECT_EQ(count("SELECT COUNT(DISTINCT created_at) FROM knowledge_nodes"), 1);
    // The edge goes to the later "A"; the one naming a missing title is skipped.
    EXPECT_EQ(rows("SELECT f.title, f.node_type, t.title, e.relation, e.weight FROM knowledge_edges e "
                   "JOIN knowledge_nodes f ON f.id = e.from_node_id JOIN knowledge_nodes t ON t.id = e.to_node_id"),
              Rows{"A|formula|B|explains|0.5"});
    // The returned nodes carry the ids of their rows. Index 2 is the second "A", the one the edge
    // starts from.
    EXPECT_EQ(count("SELECT COUNT(*) FROM knowledge_nodes WHERE id = " + quote_sql(k->nodes[2].id)), 1);

    const auto graph = sent(kEngineGraph);
    ASSERT_EQ(graph.size(), 1u);
    EXPECT_TRUE(images_of(graph[0]).empty());  // no distinct frame had an image: the text call
    const std::string& prompt = graph[0].prompt;
    EXPECT_TRUE(prompt.starts_with("Lecture Title: Signals\nDuration: 1000ms\nVisual Analyses: [\n  {\n    \"id\": "))
        << prompt;
    EXPECT_NE(prompt.find("\"visualType\": \"diagram\""), std::string::npos);
    const std::string topics = "\nCleaned Transcript Topics: [\"q\\\"b\\\\\", \"tab\\there\", \"\\u{1}\"]\nRaw Context:\n";
    ASSERT_NE(prompt.find(topics), std::string::npos) << prompt;
    // The raw context lists k1 and k2 as well: skipping near repeats and failed frames affects the
    // analyses, not the text of the lecture.
    EXPECT_TRUE(prompt.ends_with(topics + "# Lecture: Signals\nDuration: ~0 minutes\n\n## Transcript\nFourier\n\n"
                                          "## Visual Content (OCR from key frames)\n[Frame at 1ms \u2014 unknown]\n"
                                          "same words here\n\n[Frame at 2ms \u2014 unknown]\nSAME words here\n\n"
                                          "[Frame at 3ms \u2014 unknown]\nsomething else\n"))
        << prompt;

    // A second run adds a second graph; the stored analysis is reused and k1 is asked again.
    ai.fake.clear_requests();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(pipeline::run_perception_and_knowledge(pool(), files, "L1").ok());
    (void)testing::internal::GetCapturedStderr();
    // 4 nodes and 1 edge per pass. Nothing is merged with or removed from the earlier graph.
    EXPECT_EQ(count("SELECT COUNT(*) FROM knowledge_nodes"), 8);
    EXPECT_EQ(count("SELECT COUNT(*) FROM knowledge_edges"), 2);
    // Of three frames one is asked: k3 has a stored analysis, k2 is still a near repeat, and k1
    // left no row when it failed.
    ASSERT_EQ(sent(kVisual).size(), 1u);
    EXPECT_EQ(sent(kVisual)[0].prompt, "Timestamp: 1ms\nOCR Text:\nsame words here");
}

// An unreadable graph answer is not an error. The pass succeeds with no nodes or chapters and
// writes nothing, so a caller must be ready for an empty graph.
TEST_F(PipelineRunTest, KnowledgeAnswerThatIsNotJson) {
    answer(kEngineGraph, "Here are the nodes: A, B");
    auto k = pipeline::run_perception_and_knowledge(pool(), files, "L1");
    ASSERT_TRUE(k.ok());
    EXPECT_TRUE(k->nodes.empty() && k->chapters.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM knowledge_nodes") + count("SELECT COUNT(*) FROM knowledge_edges"), 0);
    // Nothing to analyse: no transcript and no frames give [] twice.
    const auto graph = sent(kEngineGraph);
    ASSERT_EQ(graph.size(), 1u);
    // The two durations come from different places: the request's own line gives milliseconds,
    // while the lecture text gives minutes, where 1000 ms reads as ~0.
    EXPECT_EQ(graph[0].prompt,
              "Lecture Title: Signals\nDuration: 1000ms\nVisual Analyses: []\nCleaned Transcript Topics: []\nRaw "
              "Context:\n# Lecture: Signals\nDuration: ~0 minutes\n");
    // The graph call is the single request, so empty input skips both the frame and the transcript
    // stage.
    EXPECT_EQ(ai.fake.requests(Route::OllamaGenerate).size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// The run

class PipelineEngineTest : public PipelineRunTest {
protected:
    // The base64 forms of the two image files, as they must appear in the requests.
    std::string a_png, b_png;

    void SetUp() override {
        PipelineRunTest::SetUp();
        transcript("t1", "first", "2024-01-01");
        transcript("t2", "second", "2024-01-02");
        // The capture times give the slide labels checked later: 1000 ms is 00:01, 61000 ms is
        // 01:01, and 754321 ms is 754 whole seconds or 12:34.
        shot("k1", image("a.png", "\x89PNG-a"), 1000, "slide_change", "alpha beta");
        // Holds both words of k1 but five more, so the two overlap without counting as repeats and
        // both are analysed.
        shot("k2", image("b.png", "\x89PNG-b-longer"), 61000, std::nullopt, "alpha beta gamma delta epsilon zeta eta");
        // Has neither a file nor OCR text, yet must still be analysed and listed.
        shot("k3", "keyframes/missing.png", 754321, "code", std::nullopt);
        a_png = base64::encode("\x89PNG-a");
        b_png = base64::encode("\x89PNG-b-longer");

        answer(kVisual, R"({"visual_type":"diagram","importance_score":0.9})");
        answer(kEngineTranscript, R"({"topics":["Fourier"]})");
        answer(kEngineGraph, R"({"nodes":[{"title":"Fourier","node_type":"concept"},{"title":"Sampling"}],
                           "edges":[{"from_title":"Fourier","to_title":"Sampling"}],"chapters":[{"title":"Intro"}]})");
        // The fence around the JSON has to be stripped. discussion_points is left out on purpose
        // to get its default, and the keys of crm_metadata are out of order to show the sorting.
        answer(kEngineSummary, "```json\n{\"executive_summary\":\"S\",\"key_takeaways\":[\"k\"],\"crm_metadata\":{\"b\":1,\"a\":2}}\n```");
        // Two of four cards survive: Q2 has no answer and the answer of Q3 is a number. An
        // unfamiliar difficulty such as "brutal" is stored as given.
        answer(kCards, R"([{"question":"Q1","answer":"A1"},{"question":"Q2"},{"question":"Q3","answer":3},)"
                       R"({"question":"Q4","answer":"A4","difficulty":"brutal"}])");
        // The entry without an answer_key is dropped, the option 2 is removed because it is not a
        // string, and a missing type or difficulty becomes mcq or medium.
        answer(kQuiz, R"(```json
[{"question":"Q","answer_key":"K","options":["A",2,"C"]},{"question":"No key"},
 {"quiz_type":"code","difficulty":"hard","question":"Q5","answer_key":"K5"}]
```)");
    }
};

// The summary as the run returns it, with the keys sorted at each level.
constexpr const char* kValue =
    R"({"crm_metadata":{"a":2,"b":1},"discussion_points":[],"executive_summary":"S","key_takeaways":["k"]})";
// The same summary as the artifact row holds it, with the top-level keys in declared order. Only
// the text differs, so tests must pick the form that fits the place they check.
constexpr const char* kStored =
    R"({"executive_summary":"S","discussion_points":[],"key_takeaways":["k"],"crm_metadata":{"a":2,"b":1}})";

TEST_F(PipelineEngineTest, FullRunRequestsRowsAndEvent) {
    const auto value = run();
    ASSERT_TRUE(value.ok()) << value.error().display();
    EXPECT_EQ(json::to_compact(*value), kValue);

    EXPECT_EQ(rows("SELECT content_json, model_used, status, version, typeof(generated_at) FROM lecture_artifacts "
                   "WHERE lecture_id = 'L1' AND artifact_type = 'lecture_intelligence'"),
              Rows{std::string(kStored) + "|gemini-2.0-flash-lite|done|1|integer"});
    // The summaries table gets the sorted form, unlike the artifact row above.
    EXPECT_EQ(rows("SELECT content, typeof(generated_at), model_used, summary_level FROM summaries"),
              Rows{std::string(kValue) + "|integer|NULL|standard"});
    EXPECT_EQ(rows("SELECT question, answer, difficulty, ease_factor, interval_days, next_review_at FROM flashcards "
                   "ORDER BY rowid"),
              (Rows{"Q1|A1|medium|2.5|1|NULL", "Q4|A4|brutal|2.5|1|NULL"}));
    // In LIKE an underscore stands for one character, so this checks the shape of an ISO timestamp
    // that ends in a UTC offset, without fixing the time itself.
    EXPECT_EQ(count("SELECT COUNT(*) FROM flashcards WHERE created_at LIKE '____-__-__T__:__:__%+00:00'"), 2);
    EXPECT_EQ(rows("SELECT type, difficulty, question, answer_key, options FROM quizzes ORDER BY rowid"),
              (Rows{R"(mcq|medium|Q|K|["A","C"])", "code|hard|Q5|K5|[]"}));
    // The search triggers index the new rows.
    EXPECT_EQ(count("SELECT COUNT(*) FROM global_search_index WHERE entity_type IN ('flashcard', 'quiz', "
                    "'lecture_intelligence')"),
              5);
    // One event for the whole run, sent with status done; the separate stages report nothing.
    EXPECT_EQ(ai.events.payloads("artifact_progress"),
              Rows{R"({"lectureId":"L1","artifactType":"lecture_intelligence","status":"done"})"});

    // The summary request: frame lines of every frame, images of the frames that have them in
    // frame order, the nodes JSON last (the same text the two stages receive alone).
    const auto summary = sent(kEngineSummary);
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].system, pipeline::kMeetingIntelligenceInstruction);
    // Two images for three frames, so an image's position in this list need not match its slide
    // line in the prompt.
    EXPECT_EQ(images_of(summary[0]), json::Value::array({a_png, b_png}));
    // Shows the fallbacks: a frame without a reason is called "Slide", one without text reads "No
    // OCR detected". Transcripts are joined by a single newline.
    const std::string head =
        "=== FULL TRANSCRIPT WITH TIMESTAMPS ===\nfirst\nsecond\n\n\n=== VISUAL SLIDES & OCR CONTEXT ===\n"
        "[Slide @ 00:01 \u2014 slide_change] OCR: alpha beta\n"
        "[Slide @ 01:01 \u2014 Slide] OCR: alpha beta gamma delta epsilon zeta eta\n"
        "[Slide @ 12:34 \u2014 code] OCR: No OCR detected\n\n\n=== TOPIC CHAPTERS ===\n[\n  {\n    \"title\": "
        "\"Intro\",\n    \"startMs\": 0,\n    \"endMs\": 0,\n    \"summary\": \"\",\n    \"difficulty\": \"medium\",\n"
        "    \"importance\": 0.5\n  }\n]\n\n=== EXTRACTED KNOWLEDGE NODES ===\n";
    ASSERT_TRUE(summary[0].prompt.starts_with(head)) << summary[0].prompt;
    // Node ids are generated, so the JSON can't be written out here. It is cut from this prompt
    // and then used as the expected prompt of the two later stages.
    const std::string nodes = summary[0].prompt.substr(head.size());
    EXPECT_TRUE(nodes.starts_with("[\n  {\n    \"id\": \"")) << nodes;
    EXPECT_TRUE(nodes.ends_with("\"confidence\": \"high\",\n    \"metadata\": null\n  }\n]")) << nodes;
    for (const char* stage : {kCards, kQuiz}) {
        const auto r = sent(stage);
        ASSERT_EQ(r.size(), 1u) << stage;
        EXPECT_EQ(r[0].prompt, nodes);
        EXPECT_TRUE(images_of(r[0]).empty());
    }
    // Perception: the distinct frames (k1, k2 differ enough; k3 has no text), each image alone.
    const auto visual = sent(kVisual);
    // k3 is included despite its lack of text: empty frames are not treated as repeats of another
    // slide.
    ASSERT_EQ(visual.size(), 3u);
    EXPECT_EQ(images_of(visual[0]), json::Value::array({a_png}));
    EXPECT_EQ(images_of(visual[1]), json::Value::array({b_png}));
    EXPECT_TRUE(images_of(visual[2]).empty());
    EXPECT_EQ(visual[2].prompt, "Timestamp: 754321ms\nOCR Text:\nNone");
    // The graph call receives both images in one request, where perception sent each alone.
    EXPECT_EQ(images_of(sent(kEngineGraph).at(0)), json::Value::array({a_png, b_png}));
    EXPECT_EQ(sent(kEngineTranscript).at(0).prompt, "first\nsecond");

    // Without force the stored summary comes back: no request, no event, no row.
    ai.fake.clear_requests();
    const auto again = run();
    ASSERT_TRUE(again.ok());
    // The stored text has the declared key order, but reading it back gives the same sorted value
    // as the first run.
    EXPECT_EQ(json::to_compact(*again), kValue);
    EXPECT_TRUE(ai.fake.requests().empty());
    EXPECT_EQ(ai.events.payloads("artifact_progress").size(), 1u);

    // Forced: everything again but the stored frame analyses.
    const auto forced = run(true);
    ASSERT_TRUE(forced.ok());
    EXPECT_TRUE(sent(kVisual).empty());
    // A forced run adds and never replaces: the artifact and summary go from 1 to 2, cards and
    // nodes from 2 to 4, edges from 1 to 2. Only the 3 frame analyses stay as they are.
    EXPECT_EQ(count("SELECT COUNT(*) FROM lecture_artifacts WHERE artifact_type = 'lecture_intelligence'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM summaries"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM flashcards"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM knowledge_nodes"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM knowledge_edges"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM visual_analyses"), 3);
    // Two for three runs, since the reused summary sent no event.
    EXPECT_EQ(ai.events.payloads("artifact_progress").size(), 2u);
}

TEST_F(PipelineEngineTest, StoredSummaries) {
    // The earliest done row decides; rows of other statuses do not count.
    sql("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used, status) "
        "VALUES ('p', 'L1', 'lecture_intelligence', '{\"x\":1}', 0, 'm', 'pending'), "
        "('a', 'L1', 'lecture_intelligence', '{}', 0, 'm', 'done'), "
        "('b', 'L1', 'lecture_intelligence', '[1]', 0, 'm', 'done')");
    // The pending row comes first but is passed over, and the empty object of row a is returned as
    // it stands. Reuse asks for readable JSON, not for a complete summary.
    auto reused = run();
    ASSERT_TRUE(reused.ok());
    EXPECT_EQ(json::to_compact(*reused), "{}");
    EXPECT_TRUE(ai.fake.requests().empty());
    EXPECT_TRUE(ai.events.all().empty());

    // Once row a can't be parsed, the run starts afresh. Row b is done and holds valid JSON, but
    // it is not tried as a substitute.
    sql("UPDATE lecture_artifacts SET content_json = 'not json' WHERE id = 'a'");
    auto full = run();
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(json::to_compact(*full), kValue);
    EXPECT_EQ(sent(kEngineSummary).size(), 1u);
    EXPECT_EQ(ai.events.payloads("artifact_progress").size(), 1u);
}

TEST_F(PipelineEngineTest, FailedStagesAndTheFatalSummaryCall) {
    // The flashcard call fails: the quiz still runs.
    ai.fake.reset();
    // The reset also removed the replies from SetUp, so each stage needs its reply again, here and
    // in the later parts.
    answer(kVisual, "{}");
    answer(kEngineTranscript, "{}");
    // One node is enough to have the card and quiz stages called; the next part shows that none
    // means no call.
    answer(kEngineGraph, R"({"nodes":[{"title":"N"}]})");
    // An unreadable summary is not fatal: the run goes on with default fields. Only a failed call
    // ends it, as shown below.
    answer(kEngineSummary, "no json at all");
    fail(kCards);
    answer(kQuiz, R"([{"question":"Q","answer_key":"K"}])");
    auto r = run(true);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(json::to_compact(*r),
              R"({"crm_metadata":null,"discussion_points":[],"executive_summary":"Session summary generated.","key_takeaways":[]})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM flashcards"), 0);
    EXPECT_EQ(rows("SELECT type, options FROM quizzes"), Rows{"mcq|[]"});

    // No nodes: neither stage is asked.
    ai.fake.reset();
    answer(kVisual, "{}");
    answer(kEngineTranscript, "{}");
    answer(kEngineGraph, R"({"nodes":[]})");
    answer(kEngineSummary, "{}");
    // Forced because the run above left a finished artifact, which would otherwise be returned
    // without any request.
    ASSERT_TRUE(run(true).ok());
    EXPECT_TRUE(sent(kCards).empty());
    EXPECT_TRUE(sent(kQuiz).empty());
    // One from each run so far: having no nodes skips the two stages but not the summary.
    EXPECT_EQ(count("SELECT COUNT(*) FROM summaries"), 2);

    // The summary call fails: the run ends with its error, without artifact or summary row,
    // while the knowledge pass's rows stay.
    ai.fake.reset();
    // Cleared so that the rows counted after the failure can only come from the failing run;
    // stored analyses would also have kept the frames from being asked again.
    sql("DELETE FROM visual_analyses; DELETE FROM knowledge_nodes");
    answer(kVisual, "{}");
    answer(kEngineTranscript, "{}");
    answer(kEngineGraph, R"({"nodes":[{"title":"N"}]})");
    fail(kEngineSummary);
    // Taken before the run, as the earlier parts have already left artifacts and events behind.
    const auto artifacts = count("SELECT COUNT(*) FROM lecture_artifacts");
    const auto events = ai.events.all().size();
    auto failed = run(true);
    ASSERT_FALSE(failed.ok());
    // The message speaks of multimodal because this call carries the images of k1 and k2.
    EXPECT_EQ(failed.error().display(),
              "Internal error: All AI providers failed for multimodal. Please configure a valid API key in Settings.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM lecture_artifacts"), artifacts);
    EXPECT_EQ(count("SELECT COUNT(*) FROM summaries"), 2);
    // Three analyses and one node remain: the knowledge pass has finished its writes before the
    // summary call, and the failure does not undo them.
    EXPECT_EQ(count("SELECT COUNT(*) FROM visual_analyses"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM knowledge_nodes"), 1);
    EXPECT_EQ(ai.events.all().size(), events);
    // The cards and quiz come after the summary, so its failure keeps them from starting.
    EXPECT_TRUE(sent(kCards).empty());

    // The transcript analysis failing ends the run before the graph call.
    ai.fake.reset();
    answer(kVisual, "{}");
    // Unlike a single failed frame, which is skipped, a failed transcript analysis is passed up
    // and ends the run.
    fail(kEngineTranscript);
    EXPECT_FALSE(run(true).ok());
    EXPECT_TRUE(sent(kEngineGraph).empty());

    // An unknown lecture: the loader's error, nothing written.
    auto unknown = pipeline::run_pipeline_v2(ai.events, pool(), files, "nope", true);
    // Called directly because run() is tied to L1. Force is set, yet the lecture must still be
    // found first.
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().display(), "Internal error: Lecture nope not found");
}

TEST_F(PipelineEngineTest, TextCallWithoutImages) {
    // Points the three frames at a file that does not exist, so the rows and their text remain but
    // no image can be loaded.
    sql("UPDATE screenshots SET file_path = 'keyframes/none.png'");
    ASSERT_TRUE(run(true).ok());
    const auto summary = sent(kEngineSummary);
    ASSERT_EQ(summary.size(), 1u);
    // With no image at hand both the summary and the graph go out as text calls, and the run still
    // succeeds.
    EXPECT_TRUE(images_of(summary[0]).empty());
    EXPECT_TRUE(images_of(sent(kEngineGraph).at(0)).empty());
}

}  // namespace
}  // namespace lumora
