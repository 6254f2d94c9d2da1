/*
 * Decodes the inputs of the folder and collection commands and a redacting text type, and compares
 * printed records and error texts with exact strings. The tables decode a bare JSON value, while
 * the command tests pass a whole arguments object and expect the same error behind a prefix naming
 * the key and the command. Optional fields print as None when absent or null and as Some when a
 * value was sent, which is how the tables tell an empty string from no value.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/args_roundtrip.hpp"
#include "support/args_table.hpp"
#include "types/args/folders.hpp"
#include "types/args/secret_text.hpp"

namespace lumora::args {
namespace {

using test::arg_outcome;
using test::check_cases;
using test::decode_outcome;
using test::OutcomeCase;

// Shared by the inputs that must amount to a name and nothing else, so ignored keys and explicit
// nulls are held to the very same result as leaving the fields out.
const std::string kPhysics =
    R"(CreateFolderInput { name: "Physics", parentId: None, color: None, icon: None, coverImagePath: None, )"
    R"(description: None, subject: None, semester: None })";

// Only name is required, and null doesn't satisfy it. In object form the other fields may be left
// out, but the array form needs all eight positions, with null for an unset one: a name and six
// nulls is length 7 and fails, a name and eight nulls is length 9 and fails with the other length
// text. An empty name or color decodes as it stands.
TEST(ArgsFoldersTest, CreateFolderInput) {
    const OutcomeCase cases[] = {
        {R"({"name":"Physics"})", kPhysics},
        {R"({"name":"Physics","parentId":null})", kPhysics},
        // Column names are not keys: a top-level folder.
        {R"({"name":"Physics","parent_id":"F1","cover_image_path":"x"})", kPhysics},
        {R"(["Physics",null,null,null,null,null,null,null])", kPhysics},
        {R"(["Physics","F1",null,null,null,null,null,null])",
         R"(CreateFolderInput { name: "Physics", parentId: Some("F1"), color: None, icon: None, coverImagePath: None, )"
         R"(description: None, subject: None, semester: None })"},
        {R"({"name":"","color":"","icon":"atom","coverImagePath":"c.png","description":"d","subject":"s","semester":"t"})",
         R"(CreateFolderInput { name: "", parentId: None, color: Some(""), icon: Some("atom"), )"
         R"(coverImagePath: Some("c.png"), description: Some("d"), subject: Some("s"), semester: Some("t") })"},
        {"{}", "error: missing field `name`"},
        {R"({"name":null})", "error: invalid type: null, expected a string"},
        {R"({"name":5})", "error: invalid type: integer `5`, expected a string"},
        {R"({"name":"P","color":false})", "error: invalid type: boolean `false`, expected a string"},
        {R"(["P",null,null,null,null,null,null])",
         "error: invalid length 7, expected struct CreateFolderInput with 8 elements"},
        {R"(["P",null,null,null,null,null,null,null,null])",
         "error: invalid length 9, expected fewer elements in array"},
    };
    check_cases<CreateFolderInput>(cases);
}

const std::string kNoChange =
    "UpdateFolderInput { name: None, color: None, icon: None, coverImagePath: None, description: None, "
    "subject: None, semester: None }";

// With no required field, {} is a valid update that changes nothing, yet [] fails because an array
// must fill seven positions. Null and a left-out key both give None, so null can't ask for a field
// to be cleared; an empty string stays distinct as Some("").
TEST(ArgsFoldersTest, UpdateFolderInput) {
    const OutcomeCase cases[] = {
        {"{}", kNoChange},
        {R"({"name":null,"color":null,"icon":null,"coverImagePath":null,"description":null,"subject":null,"semester":null})",
         kNoChange},
        // No parent key: this record never moves a folder.
        {R"({"parentId":"F1"})", kNoChange},
        {R"({"name":""})",
         R"(UpdateFolderInput { name: Some(""), color: None, icon: None, coverImagePath: None, description: None, )"
         R"(subject: None, semester: None })"},
        {R"(["Physics",null,null,null,null,null,null])",
         R"(UpdateFolderInput { name: Some("Physics"), color: None, icon: None, coverImagePath: None, )"
         R"(description: None, subject: None, semester: None })"},
        {"[]", "error: invalid length 0, expected struct UpdateFolderInput with 7 elements"},
        {"null", "error: invalid type: null, expected struct UpdateFolderInput"},
        {R"({"semester":1})", "error: invalid type: integer `1`, expected a string"},
    };
    check_cases<UpdateFolderInput>(cases);
}

// The flag has three outcomes: None when absent or null, Some(false) and Some(true). The number 1
// is no boolean. The rule is carried as plain text and isn't parsed at this stage, so "not json"
// decodes, while a rule sent as a JSON object fails for not being a string.
TEST(ArgsFoldersTest, CreateCollectionInput) {
    const std::string plain =
        R"(CreateCollectionInput { name: "Exam", color: None, icon: None, is_smart: None, smart_rule_json: None })";
    const OutcomeCase cases[] = {
        {R"({"name":"Exam"})", plain},
        // The camelCase forms of the flag and the rule are other keys: an ordinary collection.
        {R"({"name":"Exam","isSmart":true,"smartRuleJson":"{}"})", plain},
        {R"({"name":"Exam","is_smart":null})", plain},
        {R"({"name":"Exam","color":"#fff","icon":"star","is_smart":true,"smart_rule_json":"not json"})",
         R"(CreateCollectionInput { name: "Exam", color: Some("#fff"), icon: Some("star"), is_smart: Some(true), )"
         R"(smart_rule_json: Some("not json") })"},
        {R"(["Exam",null,null,false,null])",
         R"(CreateCollectionInput { name: "Exam", color: None, icon: None, is_smart: Some(false), smart_rule_json: None })"},
        {R"({"name":"Exam","is_smart":1})", "error: invalid type: integer `1`, expected a boolean"},
        {R"({"name":"Exam","smart_rule_json":{"matchType":"all"}})", "error: invalid type: map, expected a string"},
        {R"(["Exam"])", "error: invalid length 1, expected struct CreateCollectionInput with 5 elements"},
        {"{}", "error: missing field `name`"},
    };
    check_cases<CreateCollectionInput>(cases);
}

// The second argument is the key looked up in the arguments object, and its value is what gets
// decoded. The part after the prefix matches the texts in the tables above, so a change of wording
// there has to be made here too.
TEST(ArgsFoldersTest, CommandErrorTexts) {
    EXPECT_EQ(arg_outcome<CreateFolderInput>("create_folder", "input", R"({"input":{}})"),
              "error: invalid args `input` for command `create_folder`: missing field `name`");
    EXPECT_EQ(arg_outcome<CreateFolderInput>("create_folder", "input", R"({"input":{"name":null}})"),
              "error: invalid args `input` for command `create_folder`: invalid type: null, expected a string");
    EXPECT_EQ(
        arg_outcome<CreateFolderInput>("create_folder", "input", R"({"input":["P",null,null,null,null,null,null]})"),
        "error: invalid args `input` for command `create_folder`: invalid length 7, expected struct "
        "CreateFolderInput with 8 elements");
    EXPECT_EQ(arg_outcome<CreateFolderInput>("create_folder", "input",
                                             R"({"input":["P",null,null,null,null,null,null,null,null]})"),
              "error: invalid args `input` for command `create_folder`: invalid length 9, expected fewer elements in "
              "array");
    // The id beside the input key is another argument and doesn't disturb this one; only the null
    // under input is at fault.
    EXPECT_EQ(arg_outcome<UpdateFolderInput>("update_folder", "input", R"({"id":"f","input":null})"),
              "error: invalid args `input` for command `update_folder`: invalid type: null, expected struct "
              "UpdateFolderInput");
    EXPECT_EQ(
        arg_outcome<CreateCollectionInput>("create_collection", "input", R"({"input":{"name":"a","is_smart":1}})"),
        "error: invalid args `input` for command `create_collection`: invalid type: integer `1`, expected a "
        "boolean");
    // Here the record's fields sit at the top level instead of under input, so the key itself is
    // missing and the error says so before any field is looked at.
    EXPECT_EQ(arg_outcome<CreateCollectionInput>("create_collection", "input", R"({"name":"a"})"),
              "error: invalid args `input` for command `create_collection`: command create_collection missing "
              "required key input");
}

// A password of the wrong JSON type fails as any text would, its value left out; read from a
// value and from text alike.
TEST(ArgsFoldersTest, SecretTextLeavesTheValueOutOfItsErrors) {
    // A pair of expected texts per input: decoding from a parsed value has no position to report,
    // while decoding from text adds a line and column to its errors.
    struct Case {
        const char* input;
        const char* value_outcome;
        const char* text_outcome;
    };
    // For a scalar the column is the last character read, so 31415926 gives 8, and the minus sign
    // or the decimal point makes it 9. A sequence or map is refused at column 0. Null, sequence
    // and map are named by kind alone, so their errors hold no mark.
    const Case cases[] = {
        {R"("pw ")", "<redacted>", "<redacted>"},
        {"31415926", "error: invalid type: integer `<redacted>`, expected a string",
         "error: invalid type: integer `<redacted>`, expected a string at line 1 column 8"},
        {"-31415926", "error: invalid type: integer `<redacted>`, expected a string",
         "error: invalid type: integer `<redacted>`, expected a string at line 1 column 9"},
        {"314.15926", "error: invalid type: floating point `<redacted>`, expected a string",
         "error: invalid type: floating point `<redacted>`, expected a string at line 1 column 9"},
        {"false", "error: invalid type: boolean `<redacted>`, expected a string",
         "error: invalid type: boolean `<redacted>`, expected a string at line 1 column 5"},
        {"null", "error: invalid type: null, expected a string",
         "error: invalid type: null, expected a string at line 1 column 4"},
        {R"(["31415926"])", "error: invalid type: sequence, expected a string",
         "error: invalid type: sequence, expected a string at line 1 column 0"},
        {R"({"a":31415926})", "error: invalid type: map, expected a string",
         "error: invalid type: map, expected a string at line 1 column 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test::value_outcome<SecretText>(c.input), c.value_outcome) << c.input;
        EXPECT_EQ(test::text_outcome<SecretText>(c.input), c.text_outcome) << c.input;
    }
    // The redaction must survive the command prefix as well, since this is the form of the error
    // that a command produces.
    EXPECT_EQ(arg_outcome<SecretText>("lock_folder", "password", R"({"password":31415926})"),
              "error: invalid args `password` for command `lock_folder`: invalid type: integer `<redacted>`, expected "
              "a string");
    auto ok = json::decode_text<SecretText>(R"("a\u00e9 b")");
    ASSERT_TRUE(ok.ok());
    // That character is two bytes in UTF-8, C3 A9. The space after \xA9 also ends the C++ escape;
    // a b directly behind it would be read as another hex digit.
    EXPECT_EQ(ok->value, "a\xC3\xA9 b");
}

}  // namespace
}  // namespace lumora::args
