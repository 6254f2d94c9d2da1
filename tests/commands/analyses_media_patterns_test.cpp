// generate_highlight_reel (upload, polling and generateContent at the fake Gemini),
// detect_patterns and compare_lectures (streamed from the fake Ollama chat).
#include <fstream>

#include "commands/analyses_fixture.hpp"
#include "services/analyses/analyses.hpp"
#include "support/event_log.hpp"

namespace lumora {
namespace {

using fake::Route;
namespace reply = fake::reply;
using Rows = std::vector<std::string>;

// Nearly every failed highlight run below is held to this one text, whatever went wrong. The
// exception is a failed database query, which the last step of EveryOtherFailureHasTheSameText
// expects to start with "Database error: ".
constexpr std::string_view kFailed = "Internal error: Failed to generate highlights";
// The block that starts at 9000 comes before the one at 1000, and the second block carries an
// extra key `x`. Together with kBlocksOut this pins two rules: the order of the answer is kept,
// not sorted by time, and unknown keys are dropped.
constexpr std::string_view kBlocks =
    R"([{"startMs":9000,"endMs":12000,"reason":"Second"},{"startMs":1000,"endMs":2000,"reason":"First","x":1}])";
constexpr std::string_view kBlocksOut =
    R"([{"startMs":9000,"endMs":12000,"reason":"Second"},{"startMs":1000,"endMs":2000,"reason":"First"}])";

// Each test starts with lecture L1 pointing at a real file under Data/videos and with a stored
// Gemini key, so a run gets as far as the fake service unless the test spoils one of these first.
class HighlightTest : public test::AnalysesTest {
protected:
    // Members are initialised in declaration order, so `videos` must stay above `video`. Both are
    // built before SetUp runs, so root() has to be usable as soon as the base class is
    // constructed.
    std::filesystem::path videos = root() / "Data" / "videos";
    std::filesystem::path video = videos / "v.webm";
    // Filled in SetUp, because it is built from the address of the fake server.
    std::string file_uri;

    void SetUp() override {
        AnalysesTest::SetUp();
        // The row has to exist before set_path runs: an UPDATE that matches no row still succeeds,
        // so the assertion there would not notice a missing lecture.
        lecture("L1", "Waves");
        std::filesystem::create_directories(videos);
        // The temporary stream is closed at the end of this statement, so the ten bytes are on
        // disk before a command opens the file.
        std::ofstream(video, std::ios::binary) << "webm-bytes";
        set_path(video.string());
        (void)ai.store->set("gemini_api_key", "AIza-test");
        file_uri = ai.fake.url(fake::Service::Gemini) + "/v1beta/files/abc";
    }
    // Takes an optional so that a test can store NULL as well as an empty string. A failed ASSERT
    // leaves only this helper, and the calling test goes on.
    void set_path(std::optional<std::string> path) {
        auto conn = pool().acquire().value();
        auto st = conn->prepare("UPDATE lectures SET video_path = ? WHERE id = 'L1'");
        st.bind(1, path);
        ASSERT_TRUE(st.execute().ok());
    }
    // Scripts one upload and one state reply. The state is ACTIVE at once, so polling has nothing
    // to wait for. The generateContent reply is left to the test, and a test that runs several
    // reels calls this again before each of them.
    void uploads_fine() {
        ai.fake.script(Route::GeminiUpload, reply::gemini_upload("files/abc", file_uri));
        ai.fake.script(Route::GeminiFile, reply::gemini_file_state("ACTIVE"));
    }
    test::Answer reel(std::string_view id = "L1") { return invoke("generate_highlight_reel", args("lectureId", id)); }
};

TEST_F(HighlightTest, TheVideoIsUploadedAndWatchedByGemini) {
    uploads_fine();
    ai.fake.script(Route::GeminiGenerate, reply::gemini_text(kBlocks));
    EXPECT_EQ(reel().json, kBlocksOut);

    const auto upload = ai.fake.requests(Route::GeminiUpload);
    // ASSERT rather than EXPECT, since upload[0] is read next and must exist.
    ASSERT_EQ(upload.size(), 1u);
    EXPECT_EQ(upload[0].header("Content-Type"), "video/webm");
    EXPECT_EQ(upload[0].body_size, std::string("webm-bytes").size());
    const auto sent = ai.fake.requests(Route::GeminiGenerate);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, "/v1beta/models/gemini-2.0-flash:generateContent");
    EXPECT_EQ(sent[0].header("x-goog-api-key"), "AIza-test");
    ASSERT_TRUE(sent[0].json);
    // The whole body is compared, so an added or missing key fails too. The file part stands
    // before the prompt text, and its fileUri must be the one the upload reply handed out, which
    // ties the two requests together.
    const json::Value expected = {
        {"contents",
         json::Value::array({{{"parts", json::Value::array({{{"fileData", {{"mimeType", "video/webm"}, {"fileUri", file_uri}}}},
                                                            {{"text", std::string(analyses::kHighlightPrompt)}}})}}})},
        {"systemInstruction", {{"parts", json::Value::array({{{"text", std::string(analyses::kHighlightSystemPrompt)}}})}}},
        {"generationConfig", {{"responseMimeType", "application/json"}}}};
    EXPECT_EQ(*sent[0].json, expected);
    // The key belongs in the x-goog-api-key header. The loop covers the upload and polling
    // requests as well, so the key may not appear in the URL of any of them.
    for (const auto& r : ai.fake.requests()) EXPECT_EQ(r.target.find("AIza-test"), std::string::npos) << r.target;
}

TEST_F(HighlightTest, PathsOutsideTheMediaFoldersFailBeforeAnyRequest) {
    // This file exists and can be read, so a run that refuses it does so because of where it lies,
    // not because it is missing.
    const auto outside = dir().path() / "outside.webm";
    std::ofstream(outside) << "secret";
    std::filesystem::create_symlink(outside, videos / "link.webm");
    std::filesystem::create_directories(videos / "folder.webm");
    // Besides NULL, the empty string and a missing file, the list has a link that lies inside
    // `videos` but leads out, a directory with a video's extension, and paths that climb with
    // "..". For example videos/../../lumora.sqlite resolves to a file directly under root(), and
    // videos/.. is the Data folder itself.
    const std::optional<std::string> paths[] = {
        std::nullopt, "", (videos / "gone.webm").string(), outside.string(), (videos / "link.webm").string(),
        (videos / "folder.webm").string(), (videos / ".." / ".." / "lumora.sqlite").string(),
        (root() / "Data" / "lumora.sqlite").string(), (videos / "..").string(),
    };
    for (const auto& p : paths) {
        set_path(p);
        EXPECT_EQ(reel().error_text(), kFailed) << p.value_or("NULL");
    }
    // An unknown lecture id gives the same text as a bad path, so the caller cannot tell the two
    // apart.
    EXPECT_EQ(reel("nope").error_text(), kFailed);
    // Must stay ahead of the successful run below, which does send requests. An empty log here
    // shows that the path is checked before the upload starts.
    EXPECT_TRUE(ai.fake.requests().empty());
    // A link that stays inside the media folders is followed.
    std::filesystem::create_symlink(video, videos / "inside.webm");
    set_path((videos / "inside.webm").string());
    uploads_fine();
    ai.fake.script(Route::GeminiGenerate, reply::gemini_text("[]"));
    EXPECT_EQ(reel().json, "[]");
}

TEST_F(HighlightTest, EveryOtherFailureHasTheSameText) {
    // The first six replies fail before there is any answer text to read: an HTTP error, a body
    // without a usable candidate or text part, or a body that is not JSON. The last three deliver
    // text that is valid JSON of the wrong shape: a fractional startMs, a missing startMs, and a
    // single object where a list is expected.
    const std::vector<fake::Reply> generate_replies = {
        reply::gemini_error(500, "INTERNAL", "down"),
        reply::gemini_no_candidates(),
        reply::json(R"({"candidates":[{"content":{"parts":[]}}]})"),
        reply::json(R"({"candidates":[{"content":{"parts":[{"inlineData":{}}]}}]})"),
        reply::json(R"({"candidates":[]})"),
        reply::text("not json"),
        reply::gemini_text(R"([{"startMs":12000.5,"endMs":13000,"reason":"x"}])"),
        reply::gemini_text(R"([{"endMs":13000,"reason":"x"}])"),
        reply::gemini_text(R"({"startMs":1,"endMs":2,"reason":"x"})"),
    };
    for (const auto& r : generate_replies) {
        uploads_fine();
        ai.fake.script(Route::GeminiGenerate, r);
        EXPECT_EQ(reel().error_text(), kFailed);
    }
    // Nine replies must give nine requests. A higher count would mean a retry, for instance after
    // the 500, and a lower one that some run failed before it reached the reply under test.
    EXPECT_EQ(ai.fake.requests(Route::GeminiGenerate).size(), generate_replies.size());
    ai.fake.script(Route::GeminiUpload, reply::status(400, "{}"));
    EXPECT_EQ(reel().error_text(), kFailed);
    (void)ai.store->remove("gemini_api_key");  // the upload looks the key up first
    EXPECT_EQ(reel().error_text(), kFailed);
    // With the column renamed, the query for the video path itself fails, and that error keeps its
    // own text. This step comes last because later runs in this test would fail the same way.
    sql("ALTER TABLE lectures RENAME COLUMN video_path TO video_file");
    EXPECT_TRUE(reel().error_text().starts_with("Database error: ")) << reel().error_text();
}

TEST_F(HighlightTest, FencesAreRemovedOnlyInPairs) {
    // An empty second member marks an answer that must fail. Blanks before the opening fence and a
    // missing line break after it are accepted, but a fence without the word json is not, even
    // when it is closed.
    const std::pair<std::string, std::string> cases[] = {
        {"```json\n" + std::string(kBlocks) + "\n```", std::string(kBlocksOut)},
        {"  ```json" + std::string(kBlocks) + "```", std::string(kBlocksOut)},
        {"```json\n[]\n```\n", "[]"},
        {"[]", "[]"},
        {"```json\n" + std::string(kBlocks), ""},  // opened, never closed
        {std::string(kBlocks) + "```\n", ""},       // closed without an opening fence
        {"```\n[]\n```", ""},
    };
    for (const auto& [answer, out] : cases) {
        uploads_fine();
        ai.fake.script(Route::GeminiGenerate, reply::gemini_text(answer));
        const auto a = reel();
        if (out.empty())
            EXPECT_EQ(a.error_text(), kFailed) << answer;
        else
            EXPECT_EQ(a.json, out) << answer;
    }
}

// --- patterns and comparison --------------------------------------------------------------------

constexpr std::string_view kPatterns =
    R"({"repeatedConcepts":[{"name":"Waves","description":"d","occurrences":2,"lectureIds":["L1","L2"]}],)"
    R"("repeatedFormulas":[],"weakTopics":[]})";

// Two lectures are stored, so the library scope is not empty and a comparison has the two ids it
// needs.
class PatternTest : public test::AnalysesTest {
protected:
    void SetUp() override {
        AnalysesTest::SetUp();
        stream_from_ollama();
        lecture("L1", "Waves");
        lecture("L2", "Optics");
    }
    // Scripts one streamed reply, for one command call. The split into pieces matters, because the
    // tests count the events and look at the first chunk.
    void stream(std::vector<std::string> pieces) {
        ai.fake.script(Route::OllamaChat, reply::ollama_chat_stream(std::move(pieces)));
    }
    // The system and user texts of each streamed request.
    std::vector<std::pair<std::string, std::string>> streamed() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& r : ai.fake.requests(Route::OllamaChat)) out.emplace_back(r.system, r.prompt);
        return out;
    }
};

// The event log is created before the command runs, since it has to be listening when the chunks
// are emitted.
TEST_F(PatternTest, PatternsStreamUnderTheirOwnEventAndAreRead) {
    test::EventLog events(ctx().events());
    // Two pieces, with an opening fence, a stray one in the middle of the object and a closing
    // one. The result must still equal kPatterns, so fences are removed wherever they stand,
    // unlike in the highlight reel, where only a pair around the answer is.
    stream({"```json\n{\"repeatedConcepts\":[{\"name\":\"Waves\",\"description\":\"d\",", "\"occurrences\":2,"
            "\"lectureIds\":[\"L1\",\"L2\"]}],```json\"repeatedFormulas\":[],\"weakTopics\":[]}\n```"});
    EXPECT_EQ(ok("detect_patterns", R"({"scope":{"library":null}})"), kPatterns);
    const auto chunks = events.named("dummy_pattern_event");
    ASSERT_GE(chunks.size(), 2u);
    // The first chunk still has its fence: listeners get the raw text, and the clean-up is applied
    // to the answer for the reader only.
    EXPECT_EQ(json::parse(chunks[0]).value()["chunk"], "```json\n{\"repeatedConcepts\":[{\"name\":\"Waves\",\"description\":\"d\",");
    const auto sent = streamed();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, analyses::pattern_system_prompt());
    EXPECT_TRUE(sent[0].second.starts_with("Analyze the following context and detect patterns:\n\n[LECTURE: "))
        << sent[0].second;
    // Written out as a literal, because the comparison with pattern_system_prompt() above would
    // still hold after a change to that function's wording.
    EXPECT_TRUE(sent[0].first.ends_with("For \"weak topics\", highlight areas that seem complex or underexplained in "
                                        "the provided text. Return raw JSON without markdown formatting."));
}

TEST_F(PatternTest, AnswersThatDoNotReadFailWithTheReadersText) {
    const std::string prefix = "Internal error: Failed to parse pattern result: ";
    // In order: a missing weakTopics list, a fractional count, a negative count, and prose in
    // front of the JSON.
    const std::string answers[] = {
        R"({"repeatedConcepts":[],"repeatedFormulas":[]})",
        R"({"repeatedConcepts":[{"name":"a","description":"b","occurrences":2.5,"lectureIds":[]}],"repeatedFormulas":[],"weakTopics":[]})",
        R"({"repeatedConcepts":[{"name":"a","description":"b","occurrences":-1,"lectureIds":[]}],"repeatedFormulas":[],"weakTopics":[]})",
        "Here are the patterns: {}",
    };
    for (const auto& answer : answers) {
        stream({answer});
        const std::string e = fails("detect_patterns", R"({"scope":{"library":null}})");
        // The size check makes sure that the reader's own message follows the prefix, without
        // fixing its wording.
        EXPECT_TRUE(e.starts_with(prefix) && e.size() > prefix.size()) << e;
    }
    // Three empty lists are a valid result: finding nothing is not an error, but leaving a list
    // out is.
    stream({R"({"repeatedConcepts":[],"repeatedFormulas":[],"weakTopics":[]})"});
    EXPECT_EQ(ok("detect_patterns", R"({"scope":{"library":null}})"),
              R"({"repeatedConcepts":[],"repeatedFormulas":[],"weakTopics":[]})");
}

TEST_F(PatternTest, AnEmptyScopeAndProviderErrors) {
    sql("INSERT INTO folders (id, name) VALUES ('f', 'Empty')");
    EXPECT_EQ(fails("detect_patterns", R"({"scope":{"folder":"f"}})"),
              "Internal error: No lectures found in scope for pattern detection.");
    EXPECT_EQ(fails("detect_patterns", R"({"scope":{"multi_lecture":[]}})"),
              "Internal error: No lectures found in scope for pattern detection.");
    // Both empty scopes are refused before the model is asked.
    EXPECT_TRUE(ai.fake.requests().empty());
    ai.fake.script(Route::OllamaChat, reply::ollama_error(500, "model not loaded"));
    EXPECT_TRUE(fails("detect_patterns", R"({"scope":{"library":null}})").starts_with("Internal error: Ollama API Error"));
    test::CommandHarness bare;
    EXPECT_TRUE(bare.invoke("detect_patterns", R"({"scope":{"library":null}})").error_text().starts_with("state not managed"));
}

TEST_F(PatternTest, ComparisonsNeedTwoIdsBeforeAnythingElse) {
    test::CommandHarness bare;
    // The bare harness has no managed state, yet it gives the same count error. So the number of
    // ids is checked before the state is looked up; with two ids, further down, the same harness
    // reports the missing state.
    for (const char* ids : {"[]", R"(["L1"])"}) {
        const std::string call = std::string(R"({"lectureIds":)") + ids + "}";
        EXPECT_EQ(fails("compare_lectures", call), "Internal error: Need at least 2 lectures to compare.");
        EXPECT_EQ(bare.invoke("compare_lectures", call).error_text(), "Internal error: Need at least 2 lectures to compare.");
    }
    EXPECT_TRUE(ai.fake.requests().empty());
    EXPECT_TRUE(bare.invoke("compare_lectures", R"({"lectureIds":["L1","L2"]})").error_text().starts_with("state not managed"));

    test::EventLog events(ctx().events());
    // A fence without a language name in the middle of the object is removed here too.
    stream({"{\"commonTopics\":[\"a\"],", "\"differences\":[],```\"missingConcepts\":[\"b\"]}"});
    EXPECT_EQ(ok("compare_lectures", R"({"lectureIds":["L1","L2"]})"),
              R"({"commonTopics":["a"],"differences":[],"missingConcepts":["b"]})");
    EXPECT_GE(events.count("dummy_compare_event"), 2u);
    EXPECT_EQ(streamed().at(0).first, analyses::comparison_system_prompt());
    EXPECT_TRUE(streamed().at(0).second.starts_with("Compare the following lectures:\n\n[LECTURE: "));

    // The reply has two of the three lists, and the error must name the one that is absent.
    stream({R"({"commonTopics":[],"differences":[]})"});
    EXPECT_TRUE(fails("compare_lectures", R"({"lectureIds":["L1","L2"]})")
                    .starts_with("Internal error: Failed to parse comparison result: missing field `missingConcepts`"));
}

}  // namespace
}  // namespace lumora
