#include <gtest/gtest.h>

#include "json/codec.hpp"

namespace lumora::json::testing {

struct Keyframe {
    std::string lectureId;
    std::uint64_t timestampMs = 0;
    std::string imageBase64;
};
constexpr auto describe(Tag<Keyframe>) {
    return record<Keyframe>("SaveKeyframeInput", field("lectureId", &Keyframe::lectureId),
                            field("timestampMs", &Keyframe::timestampMs), field("imageBase64", &Keyframe::imageBase64));
}

struct Notion {
    std::string pageId;
    std::optional<std::string> token;
    Value payload;
};
constexpr auto describe(Tag<Notion>) {
    return record<Notion>("PushNotionInput", field("pageId", &Notion::pageId).alias("page_id"),
                          field("token", &Notion::token).secret(), field("payload", &Notion::payload));
}

struct One {
    std::string key;
};
constexpr auto describe(Tag<One>) { return record<One>("ApiKeyInput", field("key", &One::key).secret()); }

struct Settings {
    std::optional<std::string> theme;
    bool autoSave = true;
    std::int32_t retries = 3;
};
constexpr auto describe(Tag<Settings>) {
    return record_with_defaults<Settings>("UpdateSettingsInput", field("theme", &Settings::theme),
                                          field("autoSave", &Settings::autoSave), field("retries", &Settings::retries));
}

enum class Action { Summary, Flashcards, Quiz, CheatSheet };
constexpr auto describe(Tag<Action>) {
    return enumeration<Action>("StudyActionType", variant("summary", Action::Summary),
                               variant("flashcards", Action::Flashcards), variant("quiz", Action::Quiz),
                               variant("cheatSheet", Action::CheatSheet));
}

enum class Two { A, B };
constexpr auto describe(Tag<Two>) { return enumeration<Two>("Two", variant("a", Two::A), variant("b", Two::B)); }

namespace scope {
struct Lecture {
    std::string value;
};
struct Multi {
    std::vector<std::string> value;
};
struct Library {};
}  // namespace scope
struct Scope {
    std::variant<scope::Lecture, scope::Multi, scope::Library> value;
};
constexpr auto describe(Tag<Scope>) {
    return tagged<Scope>("ChatScope", alt<scope::Lecture>("lecture"), alt<scope::Multi>("multi_lecture"),
                         alt<scope::Library>("library"));
}

// A record with one field that falls back to its default when left out.
struct Insight {
    bool asked = false;
    std::optional<std::string> text;
    bool decided = false;
    std::optional<std::string> why;
};
constexpr auto describe(Tag<Insight>) {
    return record<Insight>("Insight", field("asked", &Insight::asked), field("text", &Insight::text),
                           field("decided", &Insight::decided).or_default(), field("why", &Insight::why));
}

template <class T>
std::string value_outcome(const char* text) {
    auto r = decode<T>(Value::parse(text));
    return r.ok() ? debug_string(*r) : "error: " + r.error();
}

template <class T>
std::string text_outcome(std::string_view text) {
    auto r = decode_text<T>(text);
    return r.ok() ? debug_string(*r) : "error: " + r.error();
}

struct CodecCase {
    const char* input;
    const char* outcome;
};

TEST(JsonCodecTest, RecordFromValue) {
    const CodecCase cases[] = {
        {R"({"lectureId":"l1","timestampMs":5,"imageBase64":"AA==","extra":{"x":[1]}})",
         R"(SaveKeyframeInput { lectureId: "l1", timestampMs: 5, imageBase64: "AA==" })"},
        {"null", "error: invalid type: null, expected struct SaveKeyframeInput"},
        {"{}", "error: missing field `lectureId`"},
        {R"({"lectureId":"l1","imageBase64":"x"})", "error: missing field `timestampMs`"},
        {R"({"timestampMs":-3,"lectureId":"x","imageBase64":""})", "error: invalid value: integer `-3`, expected u64"},
        {R"({"timestampMs":1.5})", "error: invalid type: floating point `1.5`, expected u64"},
        {R"({"timestampMs":2.0})", "error: invalid type: floating point `2.0`, expected u64"},
        // Entries are visited in byte order of their keys: lectureId fails first.
        {R"({"timestampMs":"s","lectureId":7})", "error: invalid type: integer `7`, expected a string"},
        {R"(["l1",5,"AA=="])", R"(SaveKeyframeInput { lectureId: "l1", timestampMs: 5, imageBase64: "AA==" })"},
        {"[]", "error: invalid length 0, expected struct SaveKeyframeInput with 3 elements"},
        {R"(["l1",5,"AA==",4])", "error: invalid length 4, expected fewer elements in array"},
        {R"("s")", R"(error: invalid type: string "s", expected struct SaveKeyframeInput)"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_outcome<Keyframe>(c.input), c.outcome) << c.input;
}

TEST(JsonCodecTest, AliasesAnyJsonAndSecrets) {
    const CodecCase cases[] = {
        {R"({"page_id":"p","payload":null})", R"(PushNotionInput { pageId: "p", token: None, payload: null })"},
        {R"({"pageId":"p","page_id":"q","payload":1})", "error: duplicate field `pageId`"},
        {R"({"pageId":"p"})", "error: missing field `payload`"},
        {R"({"payload":1})", "error: missing field `pageId`"},
        {R"({"pageId":"p","token":"sk-secret","payload":{"b":1,"a":2}})",
         R"(PushNotionInput { pageId: "p", token: <redacted>, payload: {"a":2,"b":1} })"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_outcome<Notion>(c.input), c.outcome) << c.input;
    EXPECT_EQ(value_outcome<One>("[]"), "error: invalid length 0, expected struct ApiKeyInput with 1 element");
    EXPECT_EQ(value_outcome<One>(R"({"key":"abc"})"), "ApiKeyInput { key: <redacted> }");
}

TEST(JsonCodecTest, RecordWithDefaults) {
    const CodecCase cases[] = {
        {"{}", "UpdateSettingsInput { theme: None, autoSave: true, retries: 3 }"},
        {"[]", "UpdateSettingsInput { theme: None, autoSave: true, retries: 3 }"},
        {R"(["dark",false])", R"(UpdateSettingsInput { theme: Some("dark"), autoSave: false, retries: 3 })"},
        {R"([null,true,1,2])", "error: invalid length 4, expected fewer elements in array"},
        {R"({"retries":2147483648})", "error: invalid value: integer `2147483648`, expected i32"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_outcome<Settings>(c.input), c.outcome) << c.input;
}

TEST(JsonCodecTest, Enumerations) {
    const CodecCase cases[] = {
        {R"("quiz")", "quiz"},
        {R"({"quiz":null})", "quiz"},
        {R"({"quiz":1})", "error: invalid type: integer `1`, expected unit"},
        {"{}", "error: invalid value: map, expected map with a single key"},
        {R"({"quiz":null,"summary":null})", "error: invalid value: map, expected map with a single key"},
        {"5", "error: invalid type: integer `5`, expected string or map"},
        {R"("exam")", "error: unknown variant `exam`, expected one of `summary`, `flashcards`, `quiz`, `cheatSheet`"},
        {R"("Quiz")", "error: unknown variant `Quiz`, expected one of `summary`, `flashcards`, `quiz`, `cheatSheet`"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_outcome<Action>(c.input), c.outcome) << c.input;
    EXPECT_EQ(value_outcome<Two>(R"("c")"), "error: unknown variant `c`, expected `a` or `b`");
}

TEST(JsonCodecTest, DataVariants) {
    const CodecCase cases[] = {
        {R"("library")", "library"},
        {R"({"library":null})", "library"},
        {R"({"lecture":"l1"})", R"(lecture("l1"))"},
        {R"({"multi_lecture":[]})", "multi_lecture([])"},
        {R"("lecture")", "error: invalid type: unit variant, expected newtype variant"},
        {R"({"library":{}})", "error: invalid type: map, expected unit"},
        {R"({"lecture":5})", "error: invalid type: integer `5`, expected a string"},
        {R"("folder")", "error: unknown variant `folder`, expected one of `lecture`, `multi_lecture`, `library`"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_outcome<Scope>(c.input), c.outcome) << c.input;
    Scope s{scope::Multi{{"a", "b"}}};
    EXPECT_EQ(to_json(s), R"({"multi_lecture":["a","b"]})");
    EXPECT_EQ(to_json(Scope{scope::Library{}}), R"("library")");
}

TEST(JsonCodecTest, PairsListsAndMaps) {
    using Pair = std::pair<std::string, std::string>;
    const CodecCase pairs[] = {
        {R"(["a","b"])", R"(("a", "b"))"},
        {R"(["a"])", "error: invalid length 1, expected a tuple of size 2"},
        {"[]", "error: invalid length 0, expected a tuple of size 2"},
        {R"(["a","b","c"])", "error: invalid length 3, expected fewer elements in array"},
        {R"(["a",1,"c"])", "error: invalid type: integer `1`, expected a string"},
        {R"("a")", R"(error: invalid type: string "a", expected a tuple of size 2)"},
    };
    for (const auto& c : pairs) EXPECT_EQ(value_outcome<Pair>(c.input), c.outcome) << c.input;
    EXPECT_EQ((value_outcome<std::map<std::string, std::string>>(R"({"b":"2","a":"1"})")), R"({"a": "1", "b": "2"})");
    EXPECT_EQ((value_outcome<std::map<std::string, std::string>>(R"({"a":1})")),
              "error: invalid type: integer `1`, expected a string");
    EXPECT_EQ(value_outcome<std::vector<std::string>>(R"({"a":1})"), "error: invalid type: map, expected a sequence");
    EXPECT_EQ(value_outcome<std::vector<std::uint8_t>>("[1,256]"), "error: invalid value: integer `256`, expected u8");
    EXPECT_EQ(value_outcome<std::uint32_t>("-1"), "error: invalid value: integer `-1`, expected u32");
    EXPECT_EQ(value_outcome<std::int64_t>("9223372036854775808"),
              "error: invalid value: integer `9223372036854775808`, expected i64");
    EXPECT_EQ(value_outcome<float>("1e39"), "inf");
    EXPECT_EQ(value_outcome<float>("7"), "7.0");
    EXPECT_EQ(value_outcome<std::string>("null"), "error: invalid type: null, expected a string");
}

TEST(JsonCodecTest, RecordFromTextWithPositions) {
    const CodecCase cases[] = {
        {R"({"lectureId":"a","lectureId":"b"})", "error: duplicate field `lectureId` at line 1 column 28"},
        {R"({"lectureId":"a"})", "error: missing field `timestampMs` at line 1 column 17"},
        {R"(["a",1])", "error: invalid length 2, expected struct SaveKeyframeInput with 3 elements at line 1 column 7"},
        {R"(["a",1,"b","c"])", "error: trailing characters at line 1 column 12"},
        {R"(["a",1,"b",])", "error: trailing comma at line 1 column 12"},
        {R"({"timestampMs":-3})", "error: invalid value: integer `-3`, expected u64 at line 1 column 17"},
        {R"({"timestampMs":[1]})", "error: invalid type: sequence, expected u64 at line 1 column 15"},
        {"5", "error: invalid type: integer `5`, expected struct SaveKeyframeInput at line 1 column 1"},
        {R"({"x":1,"x":2,"lectureId":"a","timestampMs":1,"imageBase64":""})",
         R"(SaveKeyframeInput { lectureId: "a", timestampMs: 1, imageBase64: "" })"},
        {R"({"lectureId":"a","timestampMs":1,"imageBase64":""} 1)", "error: trailing characters at line 1 column 52"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_outcome<Keyframe>(c.input), c.outcome) << c.input;
    EXPECT_EQ(text_outcome<Action>("5"), "error: expected value at line 1 column 1");
    EXPECT_EQ(text_outcome<Action>(R"({"quiz":null})"), "quiz");
    EXPECT_EQ(text_outcome<Action>(R"({"quiz":1})"),
              "error: invalid type: integer `1`, expected unit at line 1 column 9");
    EXPECT_EQ(text_outcome<Action>(R"("exam")"),
              "error: unknown variant `exam`, expected one of `summary`, `flashcards`, `quiz`, `cheatSheet` at line 1 "
              "column 6");
    EXPECT_EQ(text_outcome<Scope>(R"( { "multi_lecture" : ["a","b"] } )"), R"(multi_lecture(["a", "b"]))");
    EXPECT_EQ(text_outcome<Scope>(R"({"library":null,"x":1})"), "error: expected value at line 1 column 15");
}

TEST(JsonCodecTest, FieldsWithADefault) {
    const CodecCase cases[] = {
        {R"({"asked":true})", "Insight { asked: true, text: None, decided: false, why: None }"},
        {R"({"decided":true,"asked":false})", "Insight { asked: false, text: None, decided: true, why: None }"},
        {R"({"decided":null,"asked":false})", "error: invalid type: null, expected a boolean"},
        {R"({"text":"t"})", "error: missing field `asked`"},
        // Array form: the defaulted field may be left out, the fields after it may not.
        {R"([true,"t",false,null])", R"(Insight { asked: true, text: Some("t"), decided: false, why: None })"},
        {R"([true,null])", "error: invalid length 3, expected struct Insight with 4 elements"},
        {R"([true])", "error: invalid length 1, expected struct Insight with 4 elements"},
        {R"([true,null,true,null,1])", "error: invalid length 5, expected fewer elements in array"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_outcome<Insight>(c.input), c.outcome) << c.input;
    EXPECT_EQ(text_outcome<Insight>(R"([true,null])"),
              "error: invalid length 3, expected struct Insight with 4 elements at line 1 column 11");
    EXPECT_EQ(text_outcome<Insight>(R"( {"asked":false} )"),
              "Insight { asked: false, text: None, decided: false, why: None }");
    EXPECT_EQ(text_outcome<Insight>(R"({"decided":null})"),
              "error: invalid type: null, expected a boolean at line 1 column 15");
}

TEST(JsonCodecTest, ToValueKeepsTheWrittenValues) {
    const Value v = to_value(Notion{"p", std::nullopt, Value::parse(R"({"z":[1.5],"a":"x"})")});
    EXPECT_EQ(to_compact(v), R"({"pageId":"p","payload":{"a":"x","z":[1.5]},"token":null})");
}

TEST(JsonCodecTest, WritersFollowDeclarationOrder) {
    Notion n{"p", std::nullopt, Value::parse(R"({"z":1,"a":[2.5,null]})")};
    EXPECT_EQ(to_json(n), R"({"pageId":"p","token":null,"payload":{"a":[2.5,null],"z":1}})");
    EXPECT_EQ(to_json_pretty(Keyframe{"l", 1, "x"}),
              "{\n  \"lectureId\": \"l\",\n  \"timestampMs\": 1,\n  \"imageBase64\": \"x\"\n}");
    EXPECT_EQ(to_json(std::vector<float>{0.1f, 1.0f}), "[0.1,1.0]");
}

}  // namespace lumora::json::testing
