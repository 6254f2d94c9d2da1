/*
 * Decodes study arguments (session state, quiz answers, prompts and the kind of study action) from
 * JSON and compares the printed outcome or error with fixed text. Tables go through
 * expect_outcomes; where part of a message is left open, arg_outcome is called and the two ends of
 * its text are checked. The last test also covers the separate step from an action kind to the
 * text it is stored under.
 */
#include <gtest/gtest.h>

#include "support/arg_tables.hpp"
#include "types/args/study.hpp"

namespace lumora::args {
namespace {

using test::expect_outcomes;

TEST(ArgsStudyTest, SessionState) {
    // videoTimestampMs is signed, so -1 is accepted, and 9223372036854775808, one above the signed
    // 64-bit maximum, is a bad value. Wrong values are found before missing fields:
    // {"videoTimestampMs":1.5} lacks lectureId too, but the float is reported. With both lectureId
    // and updatedAt missing, lectureId is named, being first. The layout stays a string, even
    // though it holds JSON.
    expect_outcomes<SessionState>({
        {R"({"lectureId":"l","videoTimestampMs":1500,"activeTab":"notes","scrollPosition":120,"updatedAt":1700000000000})",
         R"(SessionState { lectureId: "l", videoTimestampMs: 1500, activeTab: "notes", scrollPosition: 120.0, )"
         R"(openNoteId: None, workspaceLayoutJson: None, updatedAt: 1700000000000 })"},
        {R"({"lectureId":"l","videoTimestampMs":-1,"activeTab":"","scrollPosition":0.25,"openNoteId":"n1",)"
         R"("workspaceLayoutJson":"{\"a\":1}","updatedAt":0})",
         R"(SessionState { lectureId: "l", videoTimestampMs: -1, activeTab: "", scrollPosition: 0.25, )"
         R"(openNoteId: Some("n1"), workspaceLayoutJson: Some("{\"a\":1}"), updatedAt: 0 })"},
        {R"(["l",0,"t",1.5,null,null,9])",
         R"(SessionState { lectureId: "l", videoTimestampMs: 0, activeTab: "t", scrollPosition: 1.5, )"
         R"(openNoteId: None, workspaceLayoutJson: None, updatedAt: 9 })"},
        {R"({"videoTimestampMs":1.5})", "error: invalid type: floating point `1.5`, expected i64"},
        {R"({"videoTimestampMs":9223372036854775808})",
         "error: invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"scrollPosition":"12"})", R"(error: invalid type: string "12", expected f64)"},
        {R"({"lectureId":"l","videoTimestampMs":1,"activeTab":"t","scrollPosition":1})",
         "error: missing field `updatedAt`"},
        {R"({"videoTimestampMs":1,"activeTab":"t","scrollPosition":1})", "error: missing field `lectureId`"},
        {R"({"lectureId":"l","videoTimestampMs":1,"activeTab":"t","scrollPosition":1,"updatedAt":null})",
         "error: invalid type: null, expected i64"},
        {R"(["l",0,"t",1.5,null,null])", "error: invalid length 6, expected struct SessionState with 7 elements"},
        {R"(["l",0,"t",1.5,null,null,9,0])", "error: invalid length 8, expected fewer elements in array"},
        {"null", "error: invalid type: null, expected struct SessionState"},
    });
}

TEST(ArgsStudyTest, WholeNumbersWrittenAsFloatsAreNoIntegers) {
    // How such a number is printed inside the text is ours to choose; its kind is not.
    for (const char* n : {"1500.0", "1e3", "-2.0E1"}) {
        // The other fields can be left out of the input because the type error comes before the
        // check for missing ones.
        for (const char* key : {"videoTimestampMs", "updatedAt"}) {
            const std::string input = std::string(R"({")") + key + R"(":)" + n + "}";
            const std::string out = test::arg_outcome<SessionState>(input);
            EXPECT_TRUE(out.starts_with("error: invalid type: floating point `")) << input << " -> " << out;
            EXPECT_TRUE(out.ends_with("`, expected i64")) << input << " -> " << out;
        }
    }
    // The same notation is fine for a field that holds a float: 1e2 is read as 100.0.
    EXPECT_EQ(test::arg_outcome<SessionState>(R"(["l",0,"t",1e2,null,null,0])"),
              R"(SessionState { lectureId: "l", videoTimestampMs: 0, activeTab: "t", scrollPosition: 100.0, )"
              R"(openNoteId: None, workspaceLayoutJson: None, updatedAt: 0 })");
}

TEST(ArgsStudyTest, QuizAnswersAndPrompts) {
    // Objects and arrays may be mixed within one list. The answer " B " keeps its outer spaces, as
    // decoding does not trim. One incomplete answer fails the whole list, even after a good one.
    expect_outcomes<std::vector<QuizAnswer>>({
        {"[]", "[]"},
        {R"([{"quizId":"q1","submittedAnswer":" B "},["q2","c"]])",
         R"([QuizAnswer { quizId: "q1", submittedAnswer: " B " }, QuizAnswer { quizId: "q2", submittedAnswer: "c" }])"},
        {R"([{"quizId":"q1","submittedAnswer":"a"},{"quizId":"q2"}])", "error: missing field `submittedAnswer`"},
        {R"([["q1"]])", "error: invalid length 1, expected struct QuizAnswer with 2 elements"},
        {R"({"quizId":"q1"})", "error: invalid type: map, expected a sequence"},
    });
    // A new prompt needs name and body; the category may be left out of an object but not of an
    // array, where ["n","b"] is too short.
    expect_outcomes<CreatePromptInput>({
        {R"({"name":"n","body":"b"})", R"(CreatePromptInput { name: "n", body: "b", category: None })"},
        {R"(["n","b","c"])", R"(CreatePromptInput { name: "n", body: "b", category: Some("c") })"},
        {R"({"body":"b"})", "error: missing field `name`"},
        {R"(["n","b"])", "error: invalid length 2, expected struct CreatePromptInput with 3 elements"},
    });
    // A null category and a missing one both come out as None, so code working on the decoded
    // record cannot tell the two apart.
    expect_outcomes<UpdatePromptInput>({
        {R"({"id":"p"})", R"(UpdatePromptInput { id: "p", name: None, body: None, category: None })"},
        {R"({"id":"p","category":null,"body":"new"})",
         R"(UpdatePromptInput { id: "p", name: None, body: Some("new"), category: None })"},
        {R"({"name":"n"})", "error: missing field `id`"},
        {R"(["p"])", "error: invalid length 1, expected struct UpdatePromptInput with 4 elements"},
    });
}

TEST(ArgsStudyTest, StudyActionType) {
    // Names must match exactly, which rules out cheat_sheet and cheatsheet beside cheatSheet. The
    // map form takes one key with null: a second key fails even though both names are valid.
    expect_outcomes<StudyActionType>({
        {R"("summary")", "summary"},
        {R"("cheatSheet")", "cheatSheet"},
        {R"({"quiz":null})", "quiz"},
        {R"({"flashcards":null})", "flashcards"},
        {R"("cheat_sheet")",
         "error: unknown variant `cheat_sheet`, expected one of `summary`, `flashcards`, `quiz`, `cheatSheet`"},
        {R"("CheatSheet")",
         "error: unknown variant `CheatSheet`, expected one of `summary`, `flashcards`, `quiz`, `cheatSheet`"},
        {R"("cheatsheet")",
         "error: unknown variant `cheatsheet`, expected one of `summary`, `flashcards`, `quiz`, `cheatSheet`"},
        {R"({"quiz":false})", "error: invalid type: boolean `false`, expected unit"},
        {R"({"quiz":null,"summary":null})", "error: invalid value: map, expected map with a single key"},
        {"null", "error: invalid type: null, expected string or map"},
    });
    // The run records the kind in snake case.
    const std::pair<StudyActionType, const char*> stored[] = {{StudyActionType::Summary, "summary"},
                                                              {StudyActionType::Flashcards, "flashcards"},
                                                              {StudyActionType::Quiz, "quiz"},
                                                              {StudyActionType::CheatSheet, "cheat_sheet"}};
    // Three kinds are stored under the name they are read by. CheatSheet is not: it is read as
    // cheatSheet and stored as cheat_sheet, which the decoder above refuses, so stored text cannot
    // be fed back through it.
    for (const auto& [a, text] : stored) EXPECT_EQ(stored_action_type(a), text);
}

}  // namespace
}  // namespace lumora::args
