// Live meeting records: the co-pilot's answer read strictly, its generic value, and the
// command results and event payloads as written.
#include <gtest/gtest.h>

#include "support/decode_outcome.hpp"
#include "types/records/live.hpp"

namespace lumora::records {
namespace {

using test::Case;
using test::text_outcome;

// Text is decoded into an InterviewInsight and compared as one line, either a printout of the
// record or the error with its position. A second test turns a decoded insight into a generic JSON
// value and places it in a message, where keys come out sorted instead of in declaration order.
// The last test pins the text written for command results and event payloads. Error wording and
// columns are part of what is compared, so a change in how far the reader gets before failing also
// shows.
TEST(RecordsLiveTest, InterviewInsightFromText) {
    // Unknown keys are skipped: "confidence" does no harm, and snake_case keys count as missing.
    // Optional texts accept null, but the list and the flags do not, so decisionDetected may be
    // absent yet not null. A missing field is reported at the closing brace, column 44 in the
    // first such case, and a duplicate at the end of the second key. In array form four elements
    // give "invalid length 5", because decisionDetected takes its default and the next element is
    // the one not found.
    const Case cases[] = {
        {R"({"questionDetected": false, "keyTalkingPoints": []})",
         "InterviewInsight { questionDetected: false, questionText: None, suggestedAnswer: None, keyTalkingPoints: [], "
         "decisionDetected: false, decisionText: None, decisionReasoning: None }"},
        {"\n  {\"questionDetected\": true, \"questionText\": \"Why?\", \"suggestedAnswer\": null,\r\n"
         "   \"keyTalkingPoints\": [\"a\", \"b\"], \"decisionDetected\": true, \"decisionText\": \"Ship\",\n"
         "   \"decisionReasoning\": \"agreed\", \"confidence\": 0.9}\n\n",
         "InterviewInsight { questionDetected: true, questionText: Some(\"Why?\"), suggestedAnswer: None, "
         "keyTalkingPoints: [\"a\", \"b\"], decisionDetected: true, decisionText: Some(\"Ship\"), "
         "decisionReasoning: Some(\"agreed\") }"},
        // Missing keys at the closing brace: questionDetected first, then keyTalkingPoints.
        {R"({"questionDetected":true,"questionText":"q"})",
         "error: missing field `keyTalkingPoints` at line 1 column 44"},
        {R"({"keyTalkingPoints":[],"decisionDetected":true})",
         "error: missing field `questionDetected` at line 1 column 47"},
        {R"({"question_detected":false,"key_talking_points":[]})",
         "error: missing field `questionDetected` at line 1 column 51"},
        {R"({"questionDetected":false,"keyTalkingPoints":null})",
         "error: invalid type: null, expected a sequence at line 1 column 49"},
        {R"({"questionDetected":false,"keyTalkingPoints":[],"decisionDetected":null})",
         "error: invalid type: null, expected a boolean at line 1 column 71"},
        {R"({"questionDetected":"false","keyTalkingPoints":[]})",
         "error: invalid type: string \"false\", expected a boolean at line 1 column 27"},
        {R"({"questionDetected":false,"keyTalkingPoints":["a",1]})",
         "error: invalid type: integer `1`, expected a string at line 1 column 51"},
        {R"({"questionDetected":false,"questionDetected":true})",
         "error: duplicate field `questionDetected` at line 1 column 44"},
        // Array form: the defaulted decisionDetected may be left out, nothing else.
        {R"([true,null,"x",["a"],false,null,null])",
         "InterviewInsight { questionDetected: true, questionText: None, suggestedAnswer: Some(\"x\"), "
         "keyTalkingPoints: [\"a\"], decisionDetected: false, decisionText: None, decisionReasoning: None }"},
        {R"([true])", "error: invalid length 1, expected struct InterviewInsight with 7 elements at line 1 column 6"},
        {R"([true,null,"x",["a"]])",
         "error: invalid length 5, expected struct InterviewInsight with 7 elements at line 1 column 21"},
        {R"([true,null,"x",["a"],true])",
         "error: invalid length 5, expected struct InterviewInsight with 7 elements at line 1 column 26"},
        {R"([true,null,"x",["a"],false,null,null,8])", "error: trailing characters at line 1 column 38"},
        // What a model may write instead.
        {R"({"questionDetected":false,"keyTalkingPoints":[]} {"questionDetected":true,"keyTalkingPoints":[]})",
         "error: trailing characters at line 1 column 50"},
        {"The speaker asked about pricing.", "error: expected value at line 1 column 1"},
        {"", "error: EOF while parsing a value at line 1 column 0"},
        {"true", "error: invalid type: boolean `true`, expected struct InterviewInsight at line 1 column 4"},
        {"\"NO_QUESTION\"",
         "error: invalid type: string \"NO_QUESTION\", expected struct InterviewInsight at line 1 column 13"},
    };
    // The input is added to the message because many of the outcomes look alike.
    for (const auto& c : cases) EXPECT_EQ(text_outcome<InterviewInsight>(c.input), c.outcome) << c.input;
}

TEST(RecordsLiveTest, InterviewInsightAsAValue) {
    // questionText is absent from this input and not null, yet it must appear as null once the
    // insight is a value.
    auto insight = deserialize_interview_insight(
        R"({"questionDetected":true,"suggestedAnswer":"x","keyTalkingPoints":["a","b"],"decisionDetected":false})");
    ASSERT_TRUE(insight.ok()) << insight.error();
    // The error case has been ruled out by the fatal check above, so the result can be
    // dereferenced.
    const json::Value v = interview_insight_to_value(*insight);
    EXPECT_EQ(json::to_compact(v),
              R"({"decisionDetected":false,"decisionReasoning":null,"decisionText":null,"keyTalkingPoints":["a","b"],)"
              R"("questionDetected":true,"questionText":null,"suggestedAnswer":"x"})");
    // Sent to the extension under `payload` of a generic object: payload comes before type.
    json::Value message = json::Value::object();
    // Type is set first but must be written last, because the object orders its keys by name and
    // not by insertion.
    message["type"] = "INTERVIEW_INSIGHT";
    message["payload"] = v;
    const std::string text = json::to_compact(message);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(text.rfind(R"({"payload":{"decisionDetected":false,)", 0), 0u) << text;
    // The expected ending is 29 characters long: two for the brace and comma, six for the quoted
    // key, one colon, 19 for the quoted value and one closing brace. Change the number whenever
    // the text changes.
    EXPECT_EQ(text.substr(text.size() - 29), R"(},"type":"INTERVIEW_INSIGHT"})");
}

// Results go through the ipc_body functions and have snake_case keys, while the two events go
// through json::to_json and have camelCase keys.
TEST(RecordsLiveTest, ResultsAndEventPayloads) {
    // With nothing detected the text key is still present and holds null.
    EXPECT_EQ(ipc_body_decision_detection({false, std::nullopt}),
              R"({"decision_detected":false,"decision_text":null})");
    EXPECT_EQ(ipc_body_decision_detection({true, "We ship on Friday."}),
              R"({"decision_detected":true,"decision_text":"We ship on Friday."})");
    EXPECT_EQ(ipc_body_interview_analysis({false, std::nullopt}),
              R"({"question_detected":false,"suggested_answer":null})");
    // The quotes and the tab inside the answer must both be escaped.
    EXPECT_EQ(ipc_body_interview_analysis({true, "Say \"yes\"\tthen"}),
              R"({"question_detected":true,"suggested_answer":"Say \"yes\"\tthen"})");
    // Even a result with a single field is wrapped in an object, not sent as a bare string.
    EXPECT_EQ(ipc_body_enhanced_notes({"# Notes\n- a"}), R"({"enhanced_markdown":"# Notes\n- a"})");
    EXPECT_EQ(json::to_json(LiveCaptionEvent{"s1", "hi", 5, "web"}),
              R"({"sessionId":"s1","text":"hi","timestamp":5,"platform":"web"})");
    // A timestamp below zero is written as it is.
    EXPECT_EQ(json::to_json(LiveCoachingInsight{"sim-123", "Context", "m", -1}),
              R"({"sessionId":"sim-123","insightType":"Context","message":"m","timestamp":-1})");
}

}  // namespace
}  // namespace lumora::records
