/*
 * Turns JSON argument texts into the export, push and integration records and compares the
 * outcome, either the record's printed form or an error text, with an exact expected string.
 * Records decode from an object by exact key or from an array in field order. The tokens of the
 * push and integration records print only as a redaction mark. Because the strings are compared
 * whole, rewording an error, or renaming or reordering a field, changes results here.
 */
#include <gtest/gtest.h>

#include "support/arg_tables.hpp"
#include "types/args/export.hpp"

namespace lumora::args {
namespace {

using test::expect_outcomes;

// A wrong type is reported ahead of an absent field: {"includeMedia":1} also lacks
// includeStudyMaterials, yet the error is about the integer. An array needs exactly two elements,
// and the two ways to miss that read differently: one element names the struct and its size, three
// say that fewer were expected.
TEST(ArgsExportTest, ExportOptions) {
    expect_outcomes<ExportOptions>({
        {R"({"includeMedia":true,"includeStudyMaterials":false})",
         "ExportOptions { includeMedia: true, includeStudyMaterials: false }"},
        {"[true,false]", "ExportOptions { includeMedia: true, includeStudyMaterials: false }"},
        {R"({"includeMedia":true})", "error: missing field `includeStudyMaterials`"},
        {R"({"includeMedia":null,"includeStudyMaterials":true})", "error: invalid type: null, expected a boolean"},
        {R"({"includeMedia":1})", "error: invalid type: integer `1`, expected a boolean"},
        {R"({"includeMedia":"true"})", R"(error: invalid type: string "true", expected a boolean)"},
        {"[true]", "error: invalid length 1, expected struct ExportOptions with 2 elements"},
        {"[true,false,true]", "error: invalid length 3, expected fewer elements in array"},
        {"null", "error: invalid type: null, expected struct ExportOptions"},
    });
}

// Both spellings fill one field, so sending pageId and page_id together is a duplicate; PageId
// matches neither and is ignored. With several fields absent the first in field order is named:
// {"pageId":"a"} lacks token, title and content and reports token.
TEST(ArgsExportTest, PushNotionInputTakesPageIdUnderEitherKey) {
    // One text serves both spellings, the array form and the empty token, since the field prints
    // as pageId whichever key was sent and the token prints as the same mark whatever it holds.
    constexpr const char* kDecoded = R"(PushNotionInput { token: <redacted>, pageId: "pg", title: "T", content: "C" })";
    expect_outcomes<PushNotionInput>({
        {R"({"token":"secret_abc","pageId":"pg","title":"T","content":"C"})", kDecoded},
        {R"({"token":"secret_abc","page_id":"pg","title":"T","content":"C"})", kDecoded},
        {R"(["secret_abc","pg","T","C"])", kDecoded},
        // An empty token decodes; the command refuses it.
        {R"({"token":"","pageId":"pg","title":"T","content":"C"})", kDecoded},
        {R"({"token":"s","pageId":"a","page_id":"b","title":"T","content":"C"})", "error: duplicate field `pageId`"},
        {R"({"token":"s","title":"T","content":"C"})", "error: missing field `pageId`"},
        {R"({"token":"s","PageId":"a","title":"T","content":"C"})", "error: missing field `pageId`"},
        {R"({"token":"s","pageId":"a","title":null,"content":"C"})", "error: invalid type: null, expected a string"},
        {R"({"pageId":"a"})", "error: missing field `token`"},
        {R"(["s","pg","T"])", "error: invalid length 3, expected struct PushNotionInput with 4 elements"},
        {"null", "error: invalid type: null, expected struct PushNotionInput"},
    });
}

// The fields are required text and nothing is converted, so the number 1 as priority fails instead
// of becoming "1".
TEST(ArgsExportTest, PushToComposioInput) {
    expect_outcomes<PushToComposioInput>({
        {R"(["Write report","Ana","high","Jira"])",
         R"(PushToComposioInput { task: "Write report", owner: "Ana", priority: "high", destination: "Jira" })"},
        {R"({"task":"t","owner":"o","destination":"d"})", "error: missing field `priority`"},
        {R"({"task":"t","owner":"o","priority":1,"destination":"d"})",
         "error: invalid type: integer `1`, expected a string"},
        {"[]", "error: invalid length 0, expected struct PushToComposioInput with 4 elements"},
    });
}

TEST(ArgsExportTest, ExecuteIntegrationInput) {
    // A null pointer leaves the payload key out altogether, while the text "null" sends the key
    // with a JSON null; the two must have different outcomes.
    const auto input = [](const char* payload) {
        return std::string(
                   R"({"plugin_id":"lumora.slack","action":"export","auth_token":"https://hooks.example/T0/B0/x")") +
               (payload ? std::string(R"(,"payload":)") + payload : std::string()) + "}";
    };
    // The payload is pasted in as written, so a sample must already be spelled the way it prints:
    // compact, with object keys sorted, as content and title are.
    const auto decoded = [](const char* payload) {
        return std::string(R"(ExecuteIntegrationInput { plugin_id: "lumora.slack", action: "export", payload: )") +
               payload + ", auth_token: <redacted> }";
    };
    // Any payload, null included, is taken unchanged; only a missing one fails.
    for (const char* p : {"null", "0", "-1.5", R"("text")", "[1,[2]]", R"({"content":7,"title":"T"})"}) {
        const std::string out = test::arg_outcome<ExecuteIntegrationInput>(input(p));
        EXPECT_EQ(out, decoded(p)) << p;
        EXPECT_EQ(out.find("hooks.example"), std::string::npos);
    }
    EXPECT_EQ(test::arg_outcome<ExecuteIntegrationInput>(input(nullptr)), "error: missing field `payload`");
    // Keys are snake_case only here: pluginId is ignored, and the missing plugin_id is what gets
    // reported. An empty auth_token decodes, but null fails because the field is required text.
    expect_outcomes<ExecuteIntegrationInput>({
        {R"({"pluginId":"lumora.gmail","action":"send","payload":null,"authToken":"x"})",
         "error: missing field `plugin_id`"},
        {R"({"plugin_id":"lumora.gmail","action":"send","payload":{}})", "error: missing field `auth_token`"},
        {R"({"plugin_id":"lumora.gmail","action":"send","payload":{},"auth_token":""})",
         R"(ExecuteIntegrationInput { plugin_id: "lumora.gmail", action: "send", payload: {}, auth_token: <redacted> })"},
        {R"({"plugin_id":"lumora.gmail","action":"send","payload":{},"auth_token":null})",
         "error: invalid type: null, expected a string"},
        {R"(["lumora.gmail","send",null,"tok"])",
         R"(ExecuteIntegrationInput { plugin_id: "lumora.gmail", action: "send", payload: null, auth_token: <redacted> })"},
        {R"(["lumora.gmail","send",null])",
         "error: invalid length 3, expected struct ExecuteIntegrationInput with 4 elements"},
    });
}

// Array elements go in the order startMs, endMs, label, so ["Intro",0,1500] fails on its first
// element. Times must be written as integers within i64: 2.0 is refused as floating point although
// it is whole, and 9223372036854775808, one past the maximum, is an invalid value and not an
// invalid type.
TEST(ArgsExportTest, HighlightSegments) {
    using Segments = std::vector<HighlightSegment>;
    expect_outcomes<Segments>({
        {"[]", "[]"},
        {R"([{"label":"Intro","startMs":0,"endMs":1500},[0,1500,"Intro"]])",
         R"([HighlightSegment { startMs: 0, endMs: 1500, label: "Intro" }, )"
         R"(HighlightSegment { startMs: 0, endMs: 1500, label: "Intro" }])"},
        // Negative and reversed spans decode; the command that uses the times checks them.
        {R"([{"startMs":-5,"endMs":-10,"label":""}])", R"([HighlightSegment { startMs: -5, endMs: -10, label: "" }])"},
        {R"([{"startMs":-9223372036854775808,"endMs":9223372036854775807,"label":"x"}])",
         R"([HighlightSegment { startMs: -9223372036854775808, endMs: 9223372036854775807, label: "x" }])"},
        {R"([["Intro",0,1500]])", R"(error: invalid type: string "Intro", expected i64)"},
        {R"([{"startMs":1.5,"endMs":2,"label":"x"}])", "error: invalid type: floating point `1.5`, expected i64"},
        {R"([{"startMs":2.0,"endMs":2,"label":"x"}])", "error: invalid type: floating point `2.0`, expected i64"},
        {R"([{"startMs":0,"endMs":9223372036854775808,"label":"x"}])",
         "error: invalid value: integer `9223372036854775808`, expected i64"},
        {R"([{"startMs":0,"endMs":1,"label":"a"},{"startMs":0,"endMs":1}])", "error: missing field `label`"},
        {R"([[0,1]])", "error: invalid length 2, expected struct HighlightSegment with 3 elements"},
        {R"({"startMs":0,"endMs":1,"label":"a"})", "error: invalid type: map, expected a sequence"},
    });
}

}  // namespace
}  // namespace lumora::args
