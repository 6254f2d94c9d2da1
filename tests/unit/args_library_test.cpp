/*
 * Covers the library inputs: lecture updates, batch metadata, export choices, generation kinds,
 * trim segments and saved filter queries. The argument records are decoded from JSON values,
 * compared with exact printed outcomes and then put through a round-trip check. Filter queries are
 * parsed straight from text, so their errors carry a line and column, and repeated keys, trailing
 * input and excessive nesting are seen. lecture_filter sits on the same query form but gives up
 * the reason, returning no filter when the text can't be used.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/args_roundtrip.hpp"
#include "support/args_table.hpp"
#include "types/args/library.hpp"

namespace lumora::args {
namespace {

using test::decode_outcome;
using test::OutcomeCase;

// The result for an id and nothing else; inputs with nulls or unrecognised keys are compared with
// it to show that they set no field.
const std::string kOnlyId =
    R"(UpdateLectureInput { id: "l1", title: None, courseLabel: None, folderId: None, isFavorite: None, )"
    R"(isPinned: None, colorLabel: None, course: None, semester: None, teacher: None, subject: None, )"
    R"(isArchived: None, description: None, workspaceType: None, videoPath: None })";

// Only id is required, but the array form still needs all fifteen positions: fourteen elements
// fail even though the one left off is the optional videoPath. Empty text and false count as sent
// values and print as Some("") and Some(false), unlike null, which prints as None. A wrong type
// isn't converted, so the string "true" is no boolean.
TEST(ArgsLibraryTest, UpdateLectureInput) {
    const OutcomeCase cases[] = {
        {R"({"id":"l1"})", kOnlyId},
        {R"({"id":"l1","title":null,"isFavorite":null})", kOnlyId},
        // Column names are not keys of the record.
        {R"({"id":"l1","course_label":"x","folder_id":"f","is_favorite":true})", kOnlyId},
        {R"(["l1",null,null,null,null,null,null,null,null,null,null,null,null,null,null])", kOnlyId},
        {R"({"id":"l1","title":"","folderId":"","isArchived":false,"videoPath":"/v.webm"})",
         R"(UpdateLectureInput { id: "l1", title: Some(""), courseLabel: None, folderId: Some(""), isFavorite: None, )"
         R"(isPinned: None, colorLabel: None, course: None, semester: None, teacher: None, subject: None, )"
         R"(isArchived: Some(false), description: None, workspaceType: None, videoPath: Some("/v.webm") })"},
        {R"(["l1","T","C","F",true,false,"red","c","s","t","sub",true,"d","meeting","p"])",
         R"(UpdateLectureInput { id: "l1", title: Some("T"), courseLabel: Some("C"), folderId: Some("F"), )"
         R"(isFavorite: Some(true), isPinned: Some(false), colorLabel: Some("red"), course: Some("c"), )"
         R"(semester: Some("s"), teacher: Some("t"), subject: Some("sub"), isArchived: Some(true), )"
         R"(description: Some("d"), workspaceType: Some("meeting"), videoPath: Some("p") })"},
        {"{}", "error: missing field `id`"},
        {R"({"title":"x"})", "error: missing field `id`"},
        {R"({"id":null})", "error: invalid type: null, expected a string"},
        {R"({"id":"l1","isFavorite":"true"})", R"(error: invalid type: string "true", expected a boolean)"},
        // "courseLabel" sorts before "id": its failure is the one reported.
        {R"({"id":5,"courseLabel":false})", "error: invalid type: boolean `false`, expected a string"},
        {R"(["l1",null,null,null,null,null,null,null,null,null,null,null,null,null])",
         "error: invalid length 14, expected struct UpdateLectureInput with 15 elements"},
        {R"(["l1",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])",
         "error: invalid length 16, expected fewer elements in array"},
        {"null", "error: invalid type: null, expected struct UpdateLectureInput"},
        {R"("l1")", R"(error: invalid type: string "l1", expected struct UpdateLectureInput)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_outcome<UpdateLectureInput>(c.input), c.outcome) << c.input;
        // The failing inputs of the table pass through this check too and must also give an empty
        // result, so it has to tolerate a value that doesn't decode. What it can report is a
        // record that fails to survive being written and read again.
        EXPECT_EQ(test::round_trip_failure<UpdateLectureInput>(json::Value::parse(c.input)), "") << c.input;
    }
}

// This record's keys are the snake_case ones, the reverse of the lecture update. An ignored key
// isn't type-checked either: tagsToAdd holding 5 and folderId holding an array do no harm. For the
// lists, an empty array stays Some([]) and differs from None, while lecture_ids is required and
// may be empty but not null.
TEST(ArgsLibraryTest, BatchMetadataInputUsesSnakeCaseKeys) {
    const OutcomeCase cases[] = {
        {R"({"lecture_ids":["a","b"],"tags_to_add":null,"tags_to_remove":[],"folder_id":"f","append_notes":""})",
         R"(BatchMetadataInput { lecture_ids: ["a", "b"], subject: None, semester: None, teacher: None, )"
         R"(tags_to_add: None, tags_to_remove: Some([]), collections_to_add: None, collections_to_remove: None, )"
         R"(folder_id: Some("f"), append_notes: Some("") })"},
        {R"([[],"s","t","u",["x"],null,["c"],null,null,"n"])",
         R"(BatchMetadataInput { lecture_ids: [], subject: Some("s"), semester: Some("t"), teacher: Some("u"), )"
         R"(tags_to_add: Some(["x"]), tags_to_remove: None, collections_to_add: Some(["c"]), )"
         R"(collections_to_remove: None, folder_id: None, append_notes: Some("n") })"},
        // camelCase keys are other keys: ignored.
        {R"({"lectureIds":["a"]})", "error: missing field `lecture_ids`"},
        {R"({"lecture_ids":["a"],"tagsToAdd":5,"folderId":[]})",
         R"(BatchMetadataInput { lecture_ids: ["a"], subject: None, semester: None, teacher: None, )"
         R"(tags_to_add: None, tags_to_remove: None, collections_to_add: None, collections_to_remove: None, )"
         R"(folder_id: None, append_notes: None })"},
        {R"({"lecture_ids":null})", "error: invalid type: null, expected a sequence"},
        {R"({"lecture_ids":"a"})", R"(error: invalid type: string "a", expected a sequence)"},
        {R"({"lecture_ids":["a"],"tags_to_add":[1]})", "error: invalid type: integer `1`, expected a string"},
        {R"([["a"],null,null,null,null,null,null,null,null])",
         "error: invalid length 9, expected struct BatchMetadataInput with 10 elements"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_outcome<BatchMetadataInput>(c.input), c.outcome) << c.input;
        EXPECT_EQ(test::round_trip_failure<BatchMetadataInput>(json::Value::parse(c.input)), "") << c.input;
    }
}

// The include flags have no defaults: {} fails on the first field, and leaving out only metadata
// fails as well. A null quiz is reported as a wrong type although transcript and others are absent
// too, because values are checked as they are met and absent fields only afterwards.
TEST(ArgsLibraryTest, ExportIncludeOptionsAndGenerationKind) {
    // True and false alternate, so two neighbouring fields exchanged in the record or in the array
    // order would show up in the comparison.
    const std::string mixed =
        "ExportIncludeOptions { transcript: true, summary: false, flashcards: true, quiz: false, notes: true, "
        "screenshots: false, timeline: true, metadata: false }";
    const OutcomeCase include[] = {
        {R"({"transcript":true,"summary":false,"flashcards":true,"quiz":false,"notes":true,"screenshots":false,)"
         R"("timeline":true,"metadata":false})",
         mixed},
        {"[true,false,true,false,true,false,true,false]", mixed},
        {"{}", "error: missing field `transcript`"},
        {R"({"transcript":true,"summary":true,"flashcards":true,"quiz":true,"notes":true,"screenshots":true,)"
         R"("timeline":true})",
         "error: missing field `metadata`"},
        {R"({"quiz":null})", "error: invalid type: null, expected a boolean"},
        {"[true,true,true,true,true,true,true]",
         "error: invalid length 7, expected struct ExportIncludeOptions with 8 elements"},
    };
    for (const auto& c : include) {
        EXPECT_EQ(decode_outcome<ExportIncludeOptions>(c.input), c.outcome) << c.input;
        EXPECT_EQ(test::round_trip_failure<ExportIncludeOptions>(json::Value::parse(c.input)), "") << c.input;
    }

    // A kind is written either as its name or as an object with that name as the single key and
    // null as its value. Names are case-sensitive, so "quiz" is an unknown variant. Two keys fail
    // even when both are valid names, and a value other than null fails because a kind carries no
    // data.
    const OutcomeCase kinds[] = {
        {R"("Flashcards")", "Flashcards"},
        {R"({"Flashcards":null})", "Flashcards"},
        {R"({"Quiz":null})", "Quiz"},
        {R"("Summary")", "Summary"},
        {R"("flashcards")", "error: unknown variant `flashcards`, expected one of `Summary`, `Flashcards`, `Quiz`"},
        {R"("quiz")", "error: unknown variant `quiz`, expected one of `Summary`, `Flashcards`, `Quiz`"},
        {R"({"Flashcards":null,"Quiz":null})", "error: invalid value: map, expected map with a single key"},
        {R"({"Quiz":true})", "error: invalid type: boolean `true`, expected unit"},
        {"null", "error: invalid type: null, expected string or map"},
        {"[]", "error: invalid type: sequence, expected string or map"},
    };
    for (const auto& c : kinds) {
        EXPECT_EQ(decode_outcome<GenerationKind>(c.input), c.outcome) << c.input;
        EXPECT_EQ(test::round_trip_failure<GenerationKind>(json::Value::parse(c.input)), "") << c.input;
    }
}

// Segments may be objects or two-element arrays, start before end. The key order of an object
// doesn't matter, and a stray startMs is ignored when start_ms is there; without start_ms it
// doesn't stand in for it. The i64 limits decode, and one above the maximum is an invalid value.
TEST(ArgsLibraryTest, TrimSegments) {
    using Segments = std::vector<TrimSegment>;
    const std::string one = "[TrimSegment { start_ms: 1000, end_ms: 2000 }]";
    const OutcomeCase cases[] = {
        {"[]", "[]"},
        {"[[1000,2000]]", one},
        {R"([{"start_ms":1000,"end_ms":2000}])", one},
        {R"([{"end_ms":2000,"start_ms":1000,"startMs":7}])", one},
        // Negative and reversed spans decode; the trimming decides what they mean.
        {R"([{"start_ms":-5,"end_ms":-10},[9223372036854775807,-9223372036854775808]])",
         "[TrimSegment { start_ms: -5, end_ms: -10 }, "
         "TrimSegment { start_ms: 9223372036854775807, end_ms: -9223372036854775808 }]"},
        {R"([{"start_ms":1000.5,"end_ms":2000}])", "error: invalid type: floating point `1000.5`, expected i64"},
        {R"([{"start_ms":9223372036854775808,"end_ms":0}])",
         "error: invalid value: integer `9223372036854775808`, expected i64"},
        {R"([{"startMs":1000,"end_ms":2000}])", "error: missing field `start_ms`"},
        {R"([{"start_ms":1000}])", "error: missing field `end_ms`"},
        {"[[1000]]", "error: invalid length 1, expected struct TrimSegment with 2 elements"},
        {"[[1,2,3]]", "error: invalid length 3, expected fewer elements in array"},
        {R"({"start_ms":1,"end_ms":2})", "error: invalid type: map, expected a sequence"},
        {"null", "error: invalid type: null, expected a sequence"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_outcome<Segments>(c.input), c.outcome) << c.input;
        EXPECT_EQ(test::round_trip_failure<Segments>(json::Value::parse(c.input)), "") << c.input;
    }
    // Whole numbers written with a fraction or an exponent are floating-point numbers too.
    for (const char* input : {R"([[1e3,2000]])", R"([[1000,2000.0]])", R"([[1000,-1E2]])"}) {
        // Only the start and end of the message are compared, which leaves open how the number
        // itself is spelled: 1e3 need not come back in the form it was written.
        EXPECT_THAT(decode_outcome<Segments>(input),
                    testing::AllOf(testing::StartsWith("error: invalid type: floating point `"),
                                   testing::EndsWith("`, expected i64")))
            << input;
    }
}

// Gives a parse the same shape as the other outcomes, the printed query or "error: " and the
// message, so that the same table type can be used for text input.
std::string filter_outcome(std::string_view text) {
    auto r = parse_filter_query(text);
    return r.ok() ? json::debug_string(*r) : "error: " + r.error();
}

// Reading from text reports the first fault in the order written, at the column reached. A
// repeated key is caught at its closing quote: in {"matchType":"all","matchType": that is column
// 30. A missing field is only known at the closing brace, as in {"conditions":[]} at column 17.
// Surplus array elements are called trailing characters here, where decoding from a value
// complains about the length.
TEST(ArgsLibraryTest, FilterQueryFromText) {
    // Leading and trailing white space is allowed, and objects and arrays may be mixed at any
    // level of the query. The value of a condition can be any JSON, null included, but its key
    // must be present. An object held as a value prints with sorted keys, so {"b":1,"a":2} comes
    // back with a first.
    const OutcomeCase cases[] = {
        {R"({"matchType":"all","conditions":[{"field":"tags","operator":"in","value":[]}]})",
         R"(FilterQuery { matchType: all, conditions: [FilterCondition { field: "tags", operator: "in", value: [] }] })"},
        {R"( ["any", [["title","contains","50%_off"], {"value":null,"operator":"is_true","field":"isFavorite"}]] )",
         R"(FilterQuery { matchType: any, conditions: [FilterCondition { field: "title", operator: "contains", )"
         R"(value: "50%_off" }, FilterCondition { field: "isFavorite", operator: "is_true", value: null }] })"},
        {R"({"conditions":[],"matchType":{"any":null}})", "FilterQuery { matchType: any, conditions: [] }"},
        // Unknown keys are read and dropped, whatever they hold; field and operator stay as sent.
        {R"({"x":{"y":[1,{"z":null}]},"matchType":"all","conditions":[{"field":"duration","operator":"gt",)"
         R"("value":{"b":1,"a":2},"extra":[]}]})",
         R"(FilterQuery { matchType: all, conditions: [FilterCondition { field: "duration", operator: "gt", )"
         R"(value: {"a":2,"b":1} }] })"},

        {"", "error: EOF while parsing a value at line 1 column 0"},
        {"  \n ", "error: EOF while parsing a value at line 2 column 1"},
        {"null", "error: invalid type: null, expected struct FilterQuery at line 1 column 4"},
        {"5", "error: invalid type: integer `5`, expected struct FilterQuery at line 1 column 1"},
        {R"("all")", R"(error: invalid type: string "all", expected struct FilterQuery at line 1 column 5)"},
        {"[]", "error: invalid length 0, expected struct FilterQuery with 2 elements at line 1 column 2"},
        {R"(["all"])", "error: invalid length 1, expected struct FilterQuery with 2 elements at line 1 column 7"},
        {R"(["all",[],1])", "error: trailing characters at line 1 column 11"},
        {R"(["all",[],])", "error: trailing comma at line 1 column 11"},
        {R"({"matchType":"all","matchType":"any","conditions":[]})",
         "error: duplicate field `matchType` at line 1 column 30"},
        {R"({"conditions":[],"conditions":[]})", "error: duplicate field `conditions` at line 1 column 29"},
        {"{}", "error: missing field `matchType` at line 1 column 2"},
        {R"({"conditions":[]})", "error: missing field `matchType` at line 1 column 17"},
        {R"({"matchType":"any"})", "error: missing field `conditions` at line 1 column 19"},
        {R"({"matchType":"ALL","conditions":[]})",
         "error: unknown variant `ALL`, expected `all` or `any` at line 1 column 18"},
        {R"({"matchType":1,"conditions":[]})", "error: expected value at line 1 column 14"},
        {R"({"matchType":null,"conditions":[]})", "error: expected value at line 1 column 14"},
        {R"({"matchType":{"all":1},"conditions":[]})",
         "error: invalid type: integer `1`, expected unit at line 1 column 21"},
        {R"({"matchType":"all","conditions":[]} x)", "error: trailing characters at line 1 column 37"},
        {R"({"matchType":"all","conditions":[]},)", "error: trailing characters at line 1 column 36"},
        {R"({"matchType":"all","conditions":{}})", "error: invalid type: map, expected a sequence at line 1 column 32"},
        {R"({"matchType":"all","conditions":[{"field":"a","operator":"b"}]})",
         "error: missing field `value` at line 1 column 61"},
        {R"({"matchType":"all","conditions":[{"value":1}]})", "error: missing field `field` at line 1 column 44"},
        {R"({"matchType":"all","conditions":[{"field":"a","value":1}]})",
         "error: missing field `operator` at line 1 column 56"},
        {R"({"matchType":"all","conditions":[{"field":"a","operator":"b","value":1,"value":2}]})",
         "error: duplicate field `value` at line 1 column 78"},
        {R"({"matchType":"all","conditions":[{"field":1,"operator":"b","value":1}]})",
         "error: invalid type: integer `1`, expected a string at line 1 column 43"},
        {R"({"matchType":"all","conditions":[["a","b"]]})",
         "error: invalid length 2, expected struct FilterCondition with 3 elements at line 1 column 42"},
        {R"({"matchType":"all","conditions":[["a","b",1,2]]})", "error: trailing characters at line 1 column 45"},
        {R"({"matchType":"all","conditions":[["a","b",1,]]})", "error: trailing comma at line 1 column 45"},
        {R"({"matchType":"all","conditions":[],})", "error: trailing comma at line 1 column 36"},
    };
    // No round trip is tried on this table, because several of its inputs, such as the empty text,
    // aren't JSON and can't be parsed into a value beforehand.
    for (const auto& c : cases) EXPECT_EQ(filter_outcome(c.input), c.outcome) << c.input;
}

TEST(ArgsLibraryTest, FilterQueryDepthLimit) {
    // Levels count from the outermost object; 127 pass, the 128th fails, wherever it is.
    auto nested_in_unknown_key = [](int arrays) {
        // The outer object is level 1, so 126 arrays reach level 127 and pass, while the 127th
        // array is level 128. The text before the arrays is 39 characters long, which puts that
        // bracket at column 39 + 127 = 166. The limit thus also applies to content that is
        // dropped.
        return R"({"matchType":"all","conditions":[],"x":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
    };
    // Three levels are already open here, the query, the conditions array and the condition, so
    // only 124 arrays fit. The prefix has 69 characters, and the 125th bracket is at column 69 +
    // 125 = 194.
    auto nested_in_value = [](int arrays) {
        return R"({"matchType":"all","conditions":[{"field":"a","operator":"b","value":)" + std::string(arrays, '[') +
               std::string(arrays, ']') + "}]}";
    };
    EXPECT_TRUE(parse_filter_query(nested_in_unknown_key(126)).ok());
    EXPECT_EQ(filter_outcome(nested_in_unknown_key(127)), "error: recursion limit exceeded at line 1 column 166");
    EXPECT_TRUE(parse_filter_query(nested_in_value(124)).ok());
    EXPECT_EQ(filter_outcome(nested_in_value(125)), "error: recursion limit exceeded at line 1 column 194");
}

// Having no text and having unusable text lead to the same result, no filter. The samples fail for
// different reasons: empty or cut-off text, a wrong top-level type, a repeated key, a stray
// bracket after a complete query, an unknown variant and a byte that can't start JSON.
TEST(ArgsLibraryTest, LectureFilterDropsEveryFailure) {
    EXPECT_FALSE(lecture_filter(std::nullopt));
    for (const char* text :
         {"", "null", "[]", R"({"matchType":"all","matchType":"all","conditions":[]})",
          R"({"matchType":"all","conditions":[]}])", R"({"matchType":"ALL","conditions":[]})", "{", "\xff"})
        EXPECT_FALSE(lecture_filter(std::string(text))) << text;
    // A condition in array form lists field, operator and value in that order, inside a query in
    // object form.
    auto f = lecture_filter(std::string(R"({"matchType":"any","conditions":[["tags","in",["a",1]]]})"));
    // This and the size check below are assertions that end the test, because the lines after them
    // dereference the filter and index its first condition.
    ASSERT_TRUE(f);
    EXPECT_EQ(f->matchType, FilterMatchType::Any);
    ASSERT_EQ(f->conditions.size(), 1u);
    EXPECT_EQ(f->conditions[0].field, "tags");
    EXPECT_EQ(f->conditions[0].op, "in");
    // The elements keep their own types, a string next to a number, as the condition's value isn't
    // forced into text.
    EXPECT_EQ(json::to_json(f->conditions[0].value), R"(["a",1])");
}

// One input is in object form and the other in array form, with a nested object, a negative
// fraction and a null among the values.
TEST(ArgsLibraryTest, FilterQueryRoundTrips) {
    for (const char* text : {R"({"matchType":"all","conditions":[{"field":"tags","operator":"in","value":[]}]})",
                             R"(["any",[["title","contains",{"n":-1.5,"s":"x"}],["a","b",null]]])"}) {
        auto first = parse_filter_query(text);
        ASSERT_TRUE(first.ok()) << text;
        const std::string written = json::to_json(*first);
        auto second = parse_filter_query(written);
        ASSERT_TRUE(second.ok()) << written;
        // The second writing is compared with the first, not with the input, since an input may
        // use the array form or another spelling. Equality here means that writing has settled:
        // reading the written text and writing it again changes nothing.
        EXPECT_EQ(json::to_json(*second), written);
        // The same query is also taken through a JSON value, the other way of decoding, so reading
        // from text and reading from a value are both covered.
        EXPECT_EQ(test::round_trip_failure<FilterQuery>(json::Value::parse(text)), "") << text;
    }
}

}  // namespace
}  // namespace lumora::args
