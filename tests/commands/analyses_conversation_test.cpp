// analyze_conversation end to end: the local counts, the excerpt the model receives, the
// reading of its answer, the stored row that answers every later call, and the failures.
#include "commands/analyses_fixture.hpp"
#include "services/analyses/analyses.hpp"

namespace lumora {
namespace {

// Pins the fixed text around the transcript excerpt in the prompt. excerpt_of checks the head and
// the tail and cuts at the schema line, so the tests compare just the part that varies. A change
// of wording in the service's prompt has to be repeated here.
constexpr std::string_view kHead = "Analyze this meeting/lecture transcript and return a JSON object.\n\nTranscript:\n";
constexpr std::string_view kSchemaLine = "\n\nReturn ONLY valid JSON with this exact schema:\n";
constexpr std::string_view kTail =
    "\n\nFor speakers: if you can't identify names, use 'Speaker 1', 'Speaker 2', etc. Percentages must add to 100.\n"
    "For sentiment_segments: 'position' is 0-100 representing percentage through the transcript.\n"
    "Do not wrap in markdown code blocks. Return raw JSON only.";

// Percentages and positions are turned into times using the lecture's 600,000 ms: 60 percent gives
// Ana 360,000 ms, and position 25 gives 150,000 ms.
constexpr std::string_view kAnswer =
    R"({"speakers":[{"name":"Ana","percentage":60,"word_count":450},{"name":"Ben","percentage":40,"word_count":300}],)"
    R"("sentiment_segments":[{"position":25,"sentiment":"positive","score":0.7}],"top_topics":["Waves","Light"],)"
    R"("engagement_score":75,"meeting_effectiveness":"Productive.","longest_monologue_ms":120000})";

// Runs the command on one lecture, L1, whose transcripts each test adds itself. The model's
// replies are scripted beforehand, and the recorded prompts show afterwards what was asked and how
// often.
class ConversationTest : public test::AnalysesTest {
protected:
    // The base class must run first, since it prepares the database these rows go into. Ten
    // minutes of duration keep the arithmetic simple: 7 words give 0.7 per minute.
    void SetUp() override {
        AnalysesTest::SetUp();
        lecture("L1", "Waves");
        sql("UPDATE lectures SET duration_ms = 600000 WHERE id = 'L1'");
    }
    // Values are bound rather than quoted, so a long or punctuated text needs no escaping. The
    // date decides the order in which the transcripts are joined.
    void transcript(std::string_view id, std::string_view text, std::string_view at) {
        auto conn = pool().acquire().value();
        auto st = conn->prepare("INSERT INTO transcripts (id, lecture_id, content, generated_at) VALUES (?, 'L1', ?, ?)");
        st.bind(1, id).bind(2, text).bind(3, at);
        ASSERT_TRUE(st.execute().ok());
    }
    test::Answer analyze(std::string_view id = "L1") { return invoke("analyze_conversation", args("lectureId", id)); }
    // The excerpt inside a recorded prompt.
    static std::string excerpt_of(const std::string& prompt) {
        EXPECT_TRUE(prompt.starts_with(kHead)) << prompt;
        EXPECT_TRUE(prompt.ends_with(kTail)) << prompt;
        // Cuts at the first schema line, so a test's transcript must not contain that line itself.
        // The schema between this line and the tail is not compared.
        const auto end = prompt.find(kSchemaLine);
        return prompt.substr(kHead.size(), end - kHead.size());
    }
};

TEST_F(ConversationTest, FirstCallCountsAndAsksThenTheStoredRowAnswers) {
    // Rows oldest first (not in insertion order), joined by a blank line.
    transcript("t2", "the number is right.", "2024-01-02 00:00:00");
    transcript("t1", "Also, so... um,", "2024-01-01 00:00:00");
    model_says(kAnswer);
    // Fillers are counted as pieces of text, not as whole words: "so" is found in "Also" and
    // "so...", "um" in "um," and "number", which gives 2 each. Words are split at whitespace,
    // which makes 7.
    const std::string fresh =
        R"({"lectureId":"L1","speakerStats":[{"name":"Ana","totalMs":360000,"percentage":60.0,"wordCount":450},)"
        R"({"name":"Ben","totalMs":240000,"percentage":40.0,"wordCount":300}],)"
        R"("sentimentTimeline":[{"timestampMs":150000,"sentiment":"positive","score":0.7}],)"
        R"("fillerWords":{"right":1,"so":2,"um":2},"engagementScore":75,"topTopics":["Waves","Light"],)"
        R"("meetingEffectiveness":"Productive.","totalWords":7,"avgWordsPerMinute":0.7,"longestMonologueMs":120000})";
    EXPECT_EQ(analyze().json, fresh);
    // Stops the test here if nothing was asked, because the next line reads the first prompt.
    ASSERT_EQ(prompts().size(), 1u);
    EXPECT_EQ(excerpt_of(prompts()[0]), "Also, so... um,\n\nthe number is right.");
    EXPECT_EQ(systems(), std::vector<std::string>{std::string(analyses::kAnalyticsSystemPrompt)});

    // Later calls: the stored lists, totals 0, no request; a new transcript changes nothing.
    transcript("t3", "um um um", "2024-01-03 00:00:00");
    // With t3 read again "um" would be 5; it stays 2 because the stored row answers. Word total,
    // words per minute and longest monologue come back as zero even though the first answer had
    // values for them.
    const std::string cached =
        R"({"lectureId":"L1","speakerStats":[{"name":"Ana","totalMs":360000,"percentage":60.0,"wordCount":450},)"
        R"({"name":"Ben","totalMs":240000,"percentage":40.0,"wordCount":300}],)"
        R"("sentimentTimeline":[{"timestampMs":150000,"sentiment":"positive","score":0.7}],)"
        R"("fillerWords":{"right":1,"so":2,"um":2},"engagementScore":75,"topTopics":["Waves","Light"],)"
        R"("meetingEffectiveness":"Productive.","totalWords":0,"avgWordsPerMinute":0.0,"longestMonologueMs":0})";
    EXPECT_EQ(analyze().json, cached);
    EXPECT_EQ(analyze().json, cached);
    EXPECT_EQ(prompts().size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM conversation_analytics"), 1);
}

TEST_F(ConversationTest, AFencedAnswerIsReplacedByTheStoredFallback) {
    transcript("t1", "one two three four", "2024-01-01");
    // The fence makes the reply unreadable as JSON here, so the valid answer inside it is not
    // used.
    model_says(std::string("```json\n") + std::string(kAnswer) + "\n```");
    const auto first = ok_value("analyze_conversation", args("lectureId", "L1"));
    // The fallback gives one speaker the full duration and the locally counted 4 words. Keys
    // appear sorted because the answer was parsed and written again.
    EXPECT_EQ(json::to_compact(first["speakerStats"]),
              R"([{"name":"Speaker 1","percentage":100.0,"totalMs":600000,"wordCount":4}])");
    EXPECT_EQ(json::to_compact(first["sentimentTimeline"]), R"([{"score":0.0,"sentiment":"neutral","timestampMs":0}])");
    EXPECT_EQ(first["engagementScore"], 50);
    EXPECT_TRUE(first["meetingEffectiveness"].is_null());
    EXPECT_EQ(first["topTopics"], json::Value::array());
    EXPECT_EQ(first["longestMonologueMs"], 0);
    // The fallback is stored like a real answer, so it will also serve later calls. This is the
    // column's own text, hence the unsorted key order; a SQL NULL is shown as NULL.
    EXPECT_EQ(rows("SELECT speaker_stats, engagement_score, top_topics, meeting_effectiveness FROM conversation_analytics"),
              std::vector<std::string>{R"([{"name":"Speaker 1","totalMs":600000,"percentage":100.0,"wordCount":4}]|50|[]|NULL)"});
}

TEST_F(ConversationTest, OnlyTheFirst8000BytesReachTheModelButEveryWordCounts) {
    // 7,999 bytes, then a two-byte character across the limit, then more words and fillers.
    std::string text(7'997, 'x');
    text += " a\u00E9 so so so";
    transcript("t1", text, "2024-01-01");
    model_says(kAnswer);
    const auto a = ok_value("analyze_conversation", args("lectureId", "L1"));
    EXPECT_EQ(excerpt_of(prompts().at(0)), std::string(7'997, 'x') + " a");
    // Counted on the full text: the long run, the word after it and three times "so" make 5,
    // although the model saw none of the three.
    EXPECT_EQ(a["totalWords"], 5);
    EXPECT_EQ(a["fillerWords"], (json::Value{{"so", 3}}));
}

TEST_F(ConversationTest, ZeroDurationAndAMissingLectureGiveZeroTimes) {
    // Zero would be the divisor of the words per minute and the base of the times, so each of them
    // must come out as 0 while the call still succeeds.
    sql("UPDATE lectures SET duration_ms = 0 WHERE id = 'L1'");
    transcript("t1", "a b c", "2024-01-01");
    model_says(kAnswer);
    const auto a = ok_value("analyze_conversation", args("lectureId", "L1"));
    EXPECT_EQ(a["avgWordsPerMinute"], 0.0);
    EXPECT_EQ(a["speakerStats"][0]["totalMs"], 0);
    EXPECT_EQ(a["sentimentTimeline"][0]["timestampMs"], 0);
}

TEST_F(ConversationTest, NoTranscriptAndProviderFailuresStoreNothing) {
    // A lecture without a transcript fails before the model is asked, as the empty request list
    // shows.
    EXPECT_EQ(analyze().error_text(), "Internal error: No transcript found");
    EXPECT_TRUE(ai.fake.requests().empty());
    transcript("t1", "words", "2024-01-01");
    model_fails();
    EXPECT_EQ(analyze().error_text(), kAllFailed);
    // An error leaves no row behind, so a later call is not answered from a failed attempt.
    EXPECT_EQ(count("SELECT COUNT(*) FROM conversation_analytics"), 0);
}

TEST_F(ConversationTest, AFailingCacheWriteStillAnswers) {
    transcript("t1", "so", "2024-01-01");
    // The trigger refuses the insert but leaves the table readable, so the lookup at the start of
    // the call still works. Dropping the table would fail the call instead.
    sql("CREATE TRIGGER no_analytics BEFORE INSERT ON conversation_analytics BEGIN SELECT RAISE(ABORT, 'full'); END");
    // Two replies are scripted because each call has to ask for itself.
    model_says(kAnswer);
    model_says(kAnswer);
    EXPECT_TRUE(analyze().ok);
    EXPECT_TRUE(analyze().ok);
    EXPECT_EQ(prompts().size(), 2u);  // nothing stored, so asked again
    EXPECT_EQ(count("SELECT COUNT(*) FROM conversation_analytics"), 0);
}

TEST_F(ConversationTest, UnreadableStoredTextsGiveEmptyValues) {
    // Each column is unusable in its own way: an object instead of a list, a fractional timestamp,
    // no JSON at all, NULL, and a list with a number among the texts. The last gives an empty
    // list, not ["a"], so one bad element discards the whole column.
    sql(R"SQL(INSERT INTO conversation_analytics (id, lecture_id, speaker_stats, sentiment_timeline, filler_words,
              engagement_score, top_topics, meeting_effectiveness)
              VALUES ('x', 'L1', '{"name":1}', '[{"timestampMs":1.5,"sentiment":"a","score":0}]', 'not json', NULL,
                      '["a",2]', NULL))SQL");
    EXPECT_EQ(analyze().json,
              R"({"lectureId":"L1","speakerStats":[],"sentimentTimeline":[],"fillerWords":{},"engagementScore":0,)"
              R"("topTopics":[],"meetingEffectiveness":null,"totalWords":0,"avgWordsPerMinute":0.0,)"
              R"("longestMonologueMs":0})");
    // No transcript exists either, so this answer can only have come from the stored row, however
    // little of it was readable.
    EXPECT_TRUE(ai.fake.requests().empty());
}

TEST_F(ConversationTest, DatabaseErrorsAndAMissingDatabase) {
    // No transcript was added, yet the error is the database's and not "No transcript found": the
    // stored row is looked up first, and a failing lookup is not treated as a miss.
    sql("DROP TABLE conversation_analytics");
    EXPECT_TRUE(analyze().error_text().starts_with("Database error: ")) << analyze().error_text();
    test::CommandHarness bare;
    EXPECT_EQ(bare.invoke("analyze_conversation", args("lectureId", "L1")).error_text(),
              "state not managed for field `state` on command `analyze_conversation`. You must call `.manage()` "
              "before using this command");
}

}  // namespace
}  // namespace lumora
