/*
 * Checks how settings, provider, storage, capture, log and fetch arguments are decoded from JSON.
 * Tables pair an input with the debug form of the decoded record or with an error line, and
 * check_cases runs a table against the type it is given. Keys, tokens and request headers are
 * printed as redacted, so the tables cannot check their values; the fetch test therefore also
 * reads the decoded record directly. Records differ in the spelling of keys, in what may be left
 * out and in how short an array may be.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/args_roundtrip.hpp"
#include "support/args_table.hpp"
#include "types/args/settings.hpp"

namespace lumora::args {
namespace {

using test::check_cases;
using test::decode_outcome;
using test::OutcomeCase;

// The order of the ten names is also the order in which an array is read: its first element is the
// theme, its tenth the export path.
const std::string kNoSettings =
    "UpdateSettingsInput { theme: None, accentColor: None, language: None, smartSearchEnabled: None, "
    "aiProvider: None, aiMaxRetries: None, workspacePanelSizes: None, speakerMapping: None, "
    "autoExportMarkdown: None, markdownExportPath: None }";

TEST(ArgsSettingsTest, UpdateSettingsInput) {
    // No field is required, and an array may stop early: ["dark"] sets the theme and [] equals {},
    // while an eleventh element is an error. Unknown keys are skipped, which is why
    // "ai_max_retries":"x" does not fail beside the real aiMaxRetries. An empty string is a given
    // value, Some(""), not None. The speaker map prints in key order, S1 before S2, although the
    // input has S2 first.
    const OutcomeCase cases[] = {
        {"{}", kNoSettings},
        {"[]", kNoSettings},
        {R"({"theme":null,"accentColor":null,"language":null,"smartSearchEnabled":null,"aiProvider":null,)"
         R"("aiMaxRetries":null,"workspacePanelSizes":null,"speakerMapping":null,"autoExportMarkdown":null,)"
         R"("markdownExportPath":null})",
         kNoSettings},
        {R"(["dark"])",
         R"(UpdateSettingsInput { theme: Some("dark"), accentColor: None, language: None, smartSearchEnabled: None, )"
         R"(aiProvider: None, aiMaxRetries: None, workspacePanelSizes: None, speakerMapping: None, )"
         R"(autoExportMarkdown: None, markdownExportPath: None })"},
        {R"({"aiMaxRetries":-2147483648,"workspacePanelSizes":[20,55.5,25],"speakerMapping":{"S2":"Bo","S1":"Al"},)"
         R"("smartSearchEnabled":true,"markdownExportPath":"","ai_max_retries":"x"})",
         R"(UpdateSettingsInput { theme: None, accentColor: None, language: None, smartSearchEnabled: Some(true), )"
         R"(aiProvider: None, aiMaxRetries: Some(-2147483648), workspacePanelSizes: Some([20.0, 55.5, 25.0]), )"
         R"(speakerMapping: Some({"S1": "Al", "S2": "Bo"}), autoExportMarkdown: None, markdownExportPath: Some("") })"},
        {R"(["a","b","c",false,"p",3,[],{},true,"m"])",
         R"(UpdateSettingsInput { theme: Some("a"), accentColor: Some("b"), language: Some("c"), )"
         R"(smartSearchEnabled: Some(false), aiProvider: Some("p"), aiMaxRetries: Some(3), )"
         R"(workspacePanelSizes: Some([]), speakerMapping: Some({}), autoExportMarkdown: Some(true), )"
         R"(markdownExportPath: Some("m") })"},
        {"[null,null,null,null,null,null,null,null,null,null,null]",
         "error: invalid length 11, expected fewer elements in array"},
        {R"({"aiMaxRetries":2147483648})", "error: invalid value: integer `2147483648`, expected i32"},
        {R"({"aiMaxRetries":1.5})", "error: invalid type: floating point `1.5`, expected i32"},
        {R"({"aiMaxRetries":"3"})", R"(error: invalid type: string "3", expected i32)"},
        {R"({"workspacePanelSizes":[20,"55"]})", R"(error: invalid type: string "55", expected f64)"},
        {R"({"workspacePanelSizes":{"a":1}})", "error: invalid type: map, expected a sequence"},
        {R"({"speakerMapping":{"S1":7}})", "error: invalid type: integer `7`, expected a string"},
        {R"({"speakerMapping":["Al"]})", "error: invalid type: sequence, expected a map"},
        {R"({"theme":1})", "error: invalid type: integer `1`, expected a string"},
        {"null", "error: invalid type: null, expected struct UpdateSettingsInput"},
        {"true", "error: invalid type: boolean `true`, expected struct UpdateSettingsInput"},
    };
    // The 32-bit limits are exact: -2147483648 is taken and 2147483648, one above the maximum, is
    // refused as a bad value. A fraction or a quoted number is refused as a bad type instead.
    check_cases<UpdateSettingsInput>(cases);
}

TEST(ArgsSettingsTest, KeysAndTokensNeverShow) {
    // The whole value is replaced in the printed text, in the object and the array form alike.
    const OutcomeCase api_key[] = {
        {R"({"key":"AIza-secret"})", "ApiKeyInput { key: <redacted> }"},
        {R"(["AIza-secret"])", "ApiKeyInput { key: <redacted> }"},
        {"[]", "error: invalid length 0, expected struct ApiKeyInput with 1 element"},
        {R"(["a","b"])", "error: invalid length 2, expected fewer elements in array"},
        {"{}", "error: missing field `key`"},
        {"null", "error: invalid type: null, expected struct ApiKeyInput"},
    };
    check_cases<ApiKeyInput>(api_key);

    // The key is spelled provider_id here. The camel case spelling is treated like an unknown key,
    // so the error names the missing provider_id.
    const OutcomeCase provider_id[] = {
        {R"({"provider_id":"lumora.openai"})", R"(ProviderIdInput { provider_id: "lumora.openai" })"},
        {R"({"providerId":"lumora.openai"})", "error: missing field `provider_id`"},
        {"[]", "error: invalid length 0, expected struct ProviderIdInput with 1 element"},
    };
    check_cases<ProviderIdInput>(provider_id);

    // The token is required and null does not stand in for it; compare the test record below,
    // where both an absent and a null token give None.
    const OutcomeCase provider_token[] = {
        {R"({"provider_id":"notion","token":"secret_abc"})",
         R"(ProviderTokenInput { provider_id: "notion", token: <redacted> })"},
        {R"(["notion","secret_abc"])", R"(ProviderTokenInput { provider_id: "notion", token: <redacted> })"},
        {R"({"provider_id":"notion"})", "error: missing field `token`"},
        {R"({"providerId":"notion","token":"t"})", "error: missing field `provider_id`"},
        {R"(["notion"])", "error: invalid length 1, expected struct ProviderTokenInput with 2 elements"},
        {R"({"provider_id":"notion","token":null})", "error: invalid type: null, expected a string"},
    };
    check_cases<ProviderTokenInput>(provider_token);

    // The key to test is optional (none: the stored one) and never shown.
    const OutcomeCase provider_test[] = {
        {R"({"provider_id":"lumora.openai","token":"sk-secret"})",
         R"(ProviderTestInput { provider_id: "lumora.openai", token: <redacted> })"},
        {R"({"provider_id":"lumora.openai"})", R"(ProviderTestInput { provider_id: "lumora.openai", token: None })"},
        {R"({"provider_id":"lumora.openai","token":null})",
         R"(ProviderTestInput { provider_id: "lumora.openai", token: None })"},
        {R"({"provider_id":"lumora.openai","token":7})", "error: invalid type: integer `7`, expected a string"},
        {R"({"token":"sk-secret"})", "error: missing field `provider_id`"},
    };
    // A token that is given must still be a string: 7 fails, as being optional covers absence and
    // null but not other types.
    check_cases<ProviderTestInput>(provider_test);

    // Three of the five fields are optional, yet an array has to carry all five, with null for
    // those not set. When both required fields are missing the first in field order is named: {}
    // lacks provider and enabled and reports provider.
    const OutcomeCase payload[] = {
        {R"({"provider":"openai","enabled":true,"apiKey":"sk-secret","configJson":"{}"})",
         R"(SaveProviderConfigPayload { provider: "openai", enabled: true, defaultModel: None, )"
         R"(configJson: Some("{}"), apiKey: <redacted> })"},
        // An absent key is shown as absent; only a given one is redacted.
        {R"(["ollama",false,"llama3",null,null])",
         R"(SaveProviderConfigPayload { provider: "ollama", enabled: false, defaultModel: Some("llama3"), )"
         R"(configJson: None, apiKey: None })"},
        {"{}", "error: missing field `provider`"},
        {R"({"enabled":true})", "error: missing field `provider`"},
        {R"({"provider":"openai"})", "error: missing field `enabled`"},
        {R"({"provider":"openai","enabled":"yes"})", R"(error: invalid type: string "yes", expected a boolean)"},
        {R"(["openai",true])", "error: invalid length 2, expected struct SaveProviderConfigPayload with 5 elements"},
    };
    check_cases<SaveProviderConfigPayload>(payload);

    // Neither the debug form nor a decoding failure of another field carries the secret.
    for (const char* input : {R"({"key":"AIza-secret"})"}) {
        // This input decodes, so the search covers the printed record; the check after the loop
        // covers the failure.
        EXPECT_EQ(decode_outcome<ApiKeyInput>(input).find("AIza"), std::string::npos);
    }
    // provider_id fails on its type while a good token sits beside it. The message quotes the
    // offending value, 5, and nothing from the other field.
    EXPECT_EQ(decode_outcome<ProviderTokenInput>(R"({"provider_id":5,"token":"secret_abc"})"),
              "error: invalid type: integer `5`, expected a string");
}

TEST(ArgsSettingsTest, StorageRecords) {
    // Both records in this test hold one required camel case key. destination_path is not an
    // alias: it is skipped and destinationPath is then found missing.
    const OutcomeCase backup[] = {
        {R"({"destinationPath":"/tmp/b.sqlite"})", R"(BackupDatabaseInput { destinationPath: "/tmp/b.sqlite" })"},
        {R"({"destination_path":"/tmp/b.sqlite"})", "error: missing field `destinationPath`"},
        {"[]", "error: invalid length 0, expected struct BackupDatabaseInput with 1 element"},
    };
    check_cases<BackupDatabaseInput>(backup);
    const OutcomeCase location[] = {
        {R"(["/data/lumora"])", R"(ChangeLocationInput { newPath: "/data/lumora" })"},
        {R"({"newPath":5})", "error: invalid type: integer `5`, expected a string"},
        {"[]", "error: invalid length 0, expected struct ChangeLocationInput with 1 element"},
    };
    check_cases<ChangeLocationInput>(location);
}

TEST(ArgsSettingsTest, CaptureAndLogRecords) {
    // The timestamp is unsigned with 64 bits: 18446744073709551615 is the maximum and is kept
    // exactly, while -1 is a whole number outside the range, hence a bad value and not a bad type.
    // The image stays text, with its data prefix, and may be empty.
    const OutcomeCase keyframe[] = {
        {R"({"lectureId":"abc","timestampMs":18446744073709551615,"imageBase64":"data:image/jpeg;base64,AA=="})",
         R"(SaveKeyframeInput { lectureId: "abc", timestampMs: 18446744073709551615, )"
         R"(imageBase64: "data:image/jpeg;base64,AA==" })"},
        {R"(["abc",0,""])", R"(SaveKeyframeInput { lectureId: "abc", timestampMs: 0, imageBase64: "" })"},
        {R"({"lectureId":"abc","timestampMs":-1,"imageBase64":""})",
         "error: invalid value: integer `-1`, expected u64"},
        {"{}", "error: missing field `lectureId`"},
        {R"({"lectureId":7,"timestampMs":"x"})", "error: invalid type: integer `7`, expected a string"},
        {R"(["abc",1])", "error: invalid length 2, expected struct SaveKeyframeInput with 3 elements"},
    };
    check_cases<SaveKeyframeInput>(keyframe);
    // A whole number written as a float, and an integer beyond the unsigned 64-bit range (read
    // as a float), are refused as floats.
    for (const char* ts : {"1500.0", "15e2", "18446744073709551616"}) {
        const std::string input = std::string(R"({"lectureId":"abc","imageBase64":"","timestampMs":)") + ts + "}";
        // Matching the start and the end of the message leaves the printed form of the number
        // open. For example 15e2 may appear as 1500.0 or otherwise, but it has to be called a
        // floating point.
        EXPECT_THAT(decode_outcome<SaveKeyframeInput>(input),
                    testing::AllOf(testing::StartsWith("error: invalid type: floating point `"),
                                   testing::EndsWith("`, expected u64")))
            << input;
    }

    const OutcomeCase chunk[] = {
        {R"({"lectureId":"abc","chunkBase64":"GkXfow=="})",
         R"(SaveChunkInput { lectureId: "abc", chunkBase64: "GkXfow==" })"},
        {R"({"lectureId":"abc"})", "error: missing field `chunkBase64`"},
        {R"(["abc"])", "error: invalid length 1, expected struct SaveChunkInput with 2 elements"},
    };
    check_cases<SaveChunkInput>(chunk);

    const OutcomeCase log[] = {
        {R"({"level":"warn","module":"player","message":"stalled \"x\""})",
         R"(LogInput { level: "warn", module: "player", message: "stalled \"x\"" })"},
        {R"({"level":"warn","message":"m"})", "error: missing field `module`"},
        {R"(["warn","player"])", "error: invalid length 2, expected struct LogInput with 3 elements"},
    };
    check_cases<LogInput>(log);
}

TEST(ArgsSettingsTest, FetchOptions) {
    // Headers are hidden as a whole, names included, and even an empty map prints as redacted,
    // unlike an absent API key, which prints None. They are required, null is refused and a list
    // of pairs is not taken for a map. The body may be null, but an array still needs it as its
    // third element.
    const OutcomeCase cases[] = {
        {R"({"method":"POST","headers":{"Authorization":"Bearer tok-123","X-A":"1"},"body":"{}"})",
         R"(FetchOptions { method: "POST", headers: <redacted>, body: Some("{}") })"},
        {R"({"method":"GET","headers":{},"body":null})",
         R"(FetchOptions { method: "GET", headers: <redacted>, body: None })"},
        {R"(["GET",{},null])", R"(FetchOptions { method: "GET", headers: <redacted>, body: None })"},
        {R"({"method":"GET"})", "error: missing field `headers`"},
        {R"({"method":"GET","headers":null})", "error: invalid type: null, expected a map"},
        {R"({"method":"GET","headers":{"X":1}})", "error: invalid type: integer `1`, expected a string"},
        {R"({"method":"GET","headers":[["X","1"]]})", "error: invalid type: sequence, expected a map"},
        {R"(["GET",{}])", "error: invalid length 2, expected struct FetchOptions with 3 elements"},
    };
    check_cases<FetchOptions>(cases);
    // The header values are kept exactly as sent; only the debug form hides them.
    auto r =
        json::decode<FetchOptions>(json::Value::parse(R"({"method":"GET","headers":{"Authorization":"Bearer t"}})"));
    // The lines below read through r, so a failed decode has to end the test here.
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->headers.at("Authorization"), "Bearer t");
    // Writing the record back is not redacted: the real header value appears, and the empty body
    // is written as null.
    EXPECT_EQ(json::to_json(*r), R"({"method":"GET","headers":{"Authorization":"Bearer t"},"body":null})");
}

}  // namespace
}  // namespace lumora::args
