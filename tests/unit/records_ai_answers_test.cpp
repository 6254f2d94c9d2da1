// AI answers read strictly from a model's reply, and their writers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/decode_outcome.hpp"
#include "types/records/ai_answers.hpp"

namespace lumora::records {
namespace {

using test::Case;
using test::text_outcome;

// Feeds JSON texts to the strict decoders for AI answers and compares the whole outcome as one
// string: the debug print of the record, or "error: " with the message and its position. The
// tables mix accepted and rejected inputs, so both the tolerated variations and the exact wording
// and column of a failure are fixed. Later checks turn records back into JSON and, for the
// conversation analytics lists, decode that text and write it again to prove that nothing changes
// on the way. Records with no decoder exercised here are checked through their written form alone.
TEST(RecordsAiAnswersTest, PatternAndComparisonResults) {
    // A record may come as an object or as an array of its fields in order, which the "Limits"
    // concept uses inside an object answer. Columns tell where decoding stopped: a missing field
    // is reported at the closing brace (45), a duplicate at the end of the second key (41), before
    // its value is read. A bad number is reported at its last character, so `-1` starting at 66
    // gives 67. With four elements where three are expected, the error points at the start of the
    // extra one, column 11.
    const Case patterns[] = {
        {R"({"repeatedConcepts":[{"name":"FFT","description":"d","occurrences":3,"lectureIds":["a","b"]}],)"
         R"("repeatedFormulas":[],"weakTopics":[["Limits","why",18446744073709551615,[]]]})",
         R"(PatternResult { repeatedConcepts: [PatternConcept { name: "FFT", description: "d", occurrences: 3, lectureIds: ["a", "b"] }], )"
         R"(repeatedFormulas: [], weakTopics: [PatternConcept { name: "Limits", description: "why", occurrences: 18446744073709551615, lectureIds: [] }] })"},
        {R"({"repeatedConcepts":[],"repeatedFormulas":[]})", "error: missing field `weakTopics` at line 1 column 45"},
        {R"({"repeatedConcepts":[],"repeatedConcepts":[]})",
         "error: duplicate field `repeatedConcepts` at line 1 column 41"},
        {R"({"repeatedConcepts":[{"name":"n","description":"d","occurrences":-1,"lectureIds":[]}]})",
         "error: invalid value: integer `-1`, expected u64 at line 1 column 67"},
        {R"({"repeatedConcepts":[{"name":"n","description":"d","occurrences":3.0,"lectureIds":[]}]})",
         "error: invalid type: floating point `3.0`, expected u64 at line 1 column 68"},
        {R"({"repeatedConcepts":[{"name":"n","description":"d","occurrences":"3","lectureIds":[]}]})",
         "error: invalid type: string \"3\", expected u64 at line 1 column 68"},
        {R"({"repeatedConcepts":{},"repeatedFormulas":[],"weakTopics":[]})",
         "error: invalid type: map, expected a sequence at line 1 column 20"},
        {R"([[],[],[]])", "PatternResult { repeatedConcepts: [], repeatedFormulas: [], weakTopics: [] }"},
        {R"([[],[]])", "error: invalid length 2, expected struct PatternResult with 3 elements at line 1 column 7"},
        {R"([[],[],[],[]])", "error: trailing characters at line 1 column 11"},
        {"[]", "error: invalid length 0, expected struct PatternResult with 3 elements at line 1 column 2"},
        {"null", "error: invalid type: null, expected struct PatternResult at line 1 column 4"},
        {"Here are the patterns:", "error: expected value at line 1 column 1"},
    };
    for (const auto& c : patterns) EXPECT_EQ(text_outcome<PatternResult>(c.input), c.outcome) << c.input;
    // Decoded on its own, a concept follows the same array rule: three of its four fields are too
    // few, and the error sits on the closing bracket, character 11.
    EXPECT_EQ(text_outcome<PatternConcept>(R"(["n","d",1])"),
              "error: invalid length 3, expected struct PatternConcept with 4 elements at line 1 column 11");

    // Unknown keys such as `note` are dropped and white space around the answer is accepted, but
    // any other character after the closing brace fails the whole answer: the object ends at
    // column 57 and the `x` is at 58. A null inside a list of texts is an error too; it is neither
    // skipped nor read as an empty text.
    const Case comparisons[] = {
        {R"( {"commonTopics":["a"],"differences":[],"missingConcepts":["m"],"note":"x"} )",
         R"(ComparisonResult { commonTopics: ["a"], differences: [], missingConcepts: ["m"] })"},
        {R"({"commonTopics":["a"],"differences":[null],"missingConcepts":[]})",
         "error: invalid type: null, expected a string at line 1 column 41"},
        {R"({"commonTopics":[],"differences":[]})", "error: missing field `missingConcepts` at line 1 column 36"},
        {R"({"commonTopics":[],"differences":[],"missingConcepts":[]}x)",
         "error: trailing characters at line 1 column 58"},
    };
    for (const auto& c : comparisons) EXPECT_EQ(text_outcome<ComparisonResult>(c.input), c.outcome) << c.input;
}

// The camelCase spellings used by the other records count as unknown keys here, so `lectureId` and
// `timestampMs` are dropped without an error and both optional fields stay empty. Renaming the
// keys would therefore lose data silently.
TEST(RecordsAiAnswersTest, SemanticSearchResultKeepsItsSnakeCaseKeys) {
    // An optional field may be absent or null in an object, with the same result, while `answer`
    // must be present as a text. In the array form nothing can be left out: `["a",null]` has
    // length 2 and fails, `["a",null,null]` passes. The timestamp is unsigned 32-bit, so
    // 4294967295 is the last value accepted and 4294967296 is refused, not wrapped to 0.
    const Case cases[] = {
        {R"({"answer":"a"})", R"(SemanticSearchResult { answer: "a", lecture_id: None, timestamp_ms: None })"},
        {R"({"answer":"a","lectureId":"L","timestampMs":5})",
         R"(SemanticSearchResult { answer: "a", lecture_id: None, timestamp_ms: None })"},
        {R"({"answer":"a","lecture_id":"L","timestamp_ms":4294967295})",
         R"(SemanticSearchResult { answer: "a", lecture_id: Some("L"), timestamp_ms: Some(4294967295) })"},
        {R"({"answer":"a","timestamp_ms":null})",
         R"(SemanticSearchResult { answer: "a", lecture_id: None, timestamp_ms: None })"},
        {R"({"answer":"a","timestamp_ms":4294967296})",
         "error: invalid value: integer `4294967296`, expected u32 at line 1 column 39"},
        {R"({"answer":"a","timestamp_ms":12.5})",
         "error: invalid type: floating point `12.5`, expected u32 at line 1 column 33"},
        {R"({"lecture_id":"L"})", "error: missing field `answer` at line 1 column 18"},
        {R"({"answer":null})", "error: invalid type: null, expected a string at line 1 column 14"},
        {R"(["a",null])",
         "error: invalid length 2, expected struct SemanticSearchResult with 3 elements at line 1 column 10"},
        {R"(["a",null,null])", R"(SemanticSearchResult { answer: "a", lecture_id: None, timestamp_ms: None })"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_outcome<SemanticSearchResult>(c.input), c.outcome) << c.input;
    // Empty optional fields are written as null and not left out, so a reader finds all three keys
    // in each result.
    EXPECT_EQ(json::to_json(SemanticSearchResult{"the answer", std::nullopt, std::nullopt}),
              R"({"answer":"the answer","lecture_id":null,"timestamp_ms":null})");
    EXPECT_EQ(json::to_json(SemanticSearchResult{"a", "L1", 90000}),
              R"({"answer":"a","lecture_id":"L1","timestamp_ms":90000})");
}

TEST(RecordsAiAnswersTest, ListAnswers) {
    // These answers are a bare list, so an object at the top is refused before anything is
    // consumed, hence column 0. Times are signed 64-bit, which lets -5 and the largest value
    // through. An unknown key is skipped together with its nested value, as with `reasoning`. One
    // bad element fails the entire list: the `5` after a good block yields an error and no partial
    // result.
    const Case highlights[] = {
        {R"([{"startMs":-5,"endMs":9223372036854775807,"reason":"r","reasoning":{"deep":[1]}},[0,1,"s"]])",
         R"([HighlightBlock { startMs: -5, endMs: 9223372036854775807, reason: "r" }, HighlightBlock { startMs: 0, endMs: 1, reason: "s" }])"},
        {"[]", "[]"},
        {" [ ] ", "[]"},
        {R"({"startMs":0,"endMs":1,"reason":"r"})", "error: invalid type: map, expected a sequence at line 1 column 0"},
        {R"([{"endMs":1}])", "error: missing field `startMs` at line 1 column 12"},
        {R"([[0,1]])", "error: invalid length 2, expected struct HighlightBlock with 3 elements at line 1 column 6"},
        {R"([[0,1,"r","extra"]])", "error: trailing characters at line 1 column 11"},
        {R"([{"startMs":0,"endMs":1,"reason":"r"},5])",
         "error: invalid type: integer `5`, expected struct HighlightBlock at line 1 column 39"},
        {R"([{"startMs":0,"endMs":1,"reason":"r"}] [])", "error: trailing characters at line 1 column 40"},
        {"[", "error: EOF while parsing a list at line 1 column 1"},
    };
    // The list reader returns a result whose error is plain text, so the "error: " prefix is added
    // here to match the format of the tables.
    for (const auto& c : highlights) {
        auto r = deserialize_highlight_blocks(c.input);
        EXPECT_EQ(r.ok() ? json::debug_string(*r) : "error: " + r.error(), c.outcome) << c.input;
    }
    // Numbers in quotes are not converted: the text "0" ends at column 14 and is refused as an
    // i64.
    EXPECT_EQ(text_outcome<HighlightBlock>(R"({"startMs":"0","endMs":1,"reason":"r"})"),
              "error: invalid type: string \"0\", expected i64 at line 1 column 14");

    // Folder suggestions: a 32-bit confidence that takes integers and prints its own shortest form.
    auto folders = deserialize_folder_suggestions(R"([{"folderId":"f","confidence":1,"reason":"r"},["g",0.1,"s"]])");
    // Stops the test here on failure, because the next check dereferences the result.
    ASSERT_TRUE(folders.ok()) << folders.error();
    // The integer 1 comes back as 1.0, and 0.1 stays 0.1. Widening the float to a double before
    // printing would give 0.10000000149011612 instead.
    EXPECT_EQ(json::to_json(*folders),
              R"([{"folderId":"f","confidence":1.0,"reason":"r"},{"folderId":"g","confidence":0.1,"reason":"s"}])");
    EXPECT_EQ(deserialize_folder_suggestions(R"([{"folderId":"f","confidence":"0.9","reason":"r"}])").error(),
              "invalid type: string \"0.9\", expected f32 at line 1 column 35");
    // An exponent and an empty reason are both accepted. The exact comparison with `==` works
    // because 2.5 has an exact binary form.
    EXPECT_EQ(deserialize_folder_suggestion(R"({"folderId":"f","confidence":2.5e0,"reason":""})").value().confidence,
              2.5f);

    // The conversation analytics cache is read back with the same readers.
    const std::vector<SpeakerStat> stats = {{"Ann", 61000, 55.5, 120}, {"Bo", 0, 0.0, -1}};
    // The second speaker has a whole-number percentage and a negative word count, to show that 0.0
    // keeps its decimal point and that the count is signed.
    const std::string stats_text = json::to_json(stats);
    EXPECT_EQ(
        stats_text,
        R"([{"name":"Ann","totalMs":61000,"percentage":55.5,"wordCount":120},{"name":"Bo","totalMs":0,"percentage":0.0,"wordCount":-1}])");
    // Comparing the two texts covers each field at once: a value lost or rounded by the reader
    // would show in the second writing.
    EXPECT_EQ(json::to_json(deserialize_speaker_stats(stats_text).value()), stats_text);
    const std::vector<SentimentPoint> points = {{0, "positive", 0.75}, {30000, "neutral", -1}};
    const std::string points_text = json::to_json(points);
    EXPECT_EQ(
        points_text,
        R"([{"timestampMs":0,"sentiment":"positive","score":0.75},{"timestampMs":30000,"sentiment":"neutral","score":-1.0}])");
    EXPECT_EQ(json::to_json(deserialize_sentiment_points(points_text).value()), points_text);
    EXPECT_EQ(deserialize_speaker_stat(R"(["Ann",1,2])").error(),
              "invalid length 3, expected struct SpeakerStat with 4 elements at line 1 column 11");
    EXPECT_EQ(deserialize_sentiment_point(R"({"timestampMs":1,"sentiment":"s"})").error(),
              "missing field `score` at line 1 column 33");
    // An empty text is an error and not an empty list, so a cache entry without content can't pass
    // for one without points; that has to be written as `[]`.
    EXPECT_EQ(deserialize_sentiment_points("").error(), "EOF while parsing a value at line 1 column 0");
}

TEST(RecordsAiAnswersTest, WriteOnlyRecords) {
    ConversationAnalytics a;
    a.lectureId = "L";
    a.speakerStats = {{"Ann", 1000, 100.0, 3}};
    a.sentimentTimeline = {};
    // The keys are given out of order on purpose: the generic value writes them sorted, so `like`
    // comes before `um` below.
    a.fillerWords = json::Value::parse(R"({"um":3,"like":2})");
    a.engagementScore = 80;
    a.topTopics = {"x"};
    a.totalWords = 3;
    // JSON has no NaN, so the writer must put null there; printing the number as it is would make
    // the whole text unparsable.
    a.avgWordsPerMinute = std::numeric_limits<double>::quiet_NaN();
    a.longestMonologueMs = 1000;
    // Record fields keep their declared order, unlike the sorted keys of `fillerWords`, and the
    // verdict that was never set appears as null.
    EXPECT_EQ(json::to_json(a),
              R"({"lectureId":"L","speakerStats":[{"name":"Ann","totalMs":1000,"percentage":100.0,"wordCount":3}],)"
              R"("sentimentTimeline":[],"fillerWords":{"like":2,"um":3},"engagementScore":80,"topTopics":["x"],)"
              R"("meetingEffectiveness":null,"totalWords":3,"avgWordsPerMinute":null,"longestMonologueMs":1000})");
    a.meetingEffectiveness = "good";
    a.avgWordsPerMinute = 142.5;
    // Searches only for the stretch that changed. Since it spans three neighbouring keys, it also
    // fails if a key is moved or inserted between them.
    EXPECT_NE(json::to_json(a).find(R"("meetingEffectiveness":"good","totalWords":3,"avgWordsPerMinute":142.5,)"),
              std::string::npos);

    // References go into the chat chunk's generic payload.
    json::Value payload = json::Value::object();
    payload["chunk"] = "See the slide.";
    // `to_value` embeds each reference as an object. With `to_json` the payload would hold texts
    // with escaped quotes inside.
    payload["references"] = json::Value::array({json::to_value(ChatChunkReference{"lecture", "L1"}),
                                                json::to_value(ChatChunkReference{"timestamp", "01:02"})});
    EXPECT_EQ(
        json::to_compact(payload),
        R"({"chunk":"See the slide.","references":[{"refType":"lecture","value":"L1"},{"refType":"timestamp","value":"01:02"}]})");
    EXPECT_EQ(json::to_json(ChatChunkReference{"a", "b"}), R"({"refType":"a","value":"b"})");
    EXPECT_EQ(json::to_json(std::vector<HighlightBlock>{{1, 2, "r"}}), R"([{"startMs":1,"endMs":2,"reason":"r"}])");
    // A default record writes empty lists, not nulls, and so gives text that the strict decoder
    // above accepts.
    EXPECT_EQ(json::to_json(PatternResult{}), R"({"repeatedConcepts":[],"repeatedFormulas":[],"weakTopics":[]})");
    EXPECT_EQ(json::to_json(ComparisonResult{{"a"}, {}, {"m"}}),
              R"({"commonTopics":["a"],"differences":[],"missingConcepts":["m"]})");
}

}  // namespace
}  // namespace lumora::records
