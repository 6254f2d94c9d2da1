// The lecture intelligence summary: its two readers (text and parsed value) and two writers.
#include <gtest/gtest.h>

#include "support/decode_outcome.hpp"
#include "types/records/summary.hpp"

namespace lumora::records {
namespace {

using test::Case;

// Runs JSON inputs through the two summary readers and compares what comes out with fixed text.
// One helper hands the raw text to its reader, the other parses it into a generic value first;
// both reduce the result to one string, either the stored form written back or the error behind a
// prefix. The tables can therefore list successes and failures side by side, and the same row can
// be held against both readers. The last test covers the two writers and the round trip.
std::string text_read(std::string_view text) {
    auto r = deserialize_textbook_summary(text);
    return r.ok() ? textbook_summary_to_json(*r) : "error: " + r.error();
}

std::string value_read(std::string_view text) {
    auto v = json::parse(text);
    // A different prefix from the reader's own errors, so a malformed input in a table cannot pass
    // for an expected "error: " outcome.
    if (!v.ok()) return "bad test input: " + v.error();
    auto r = parse_textbook_summary_value(std::move(*v));
    return r.ok() ? textbook_summary_to_json(*r) : "error: " + r.error();
}

// What the writer gives when no field was read: missing fields take these defaults, whereas an
// explicit null for the summary or a list is refused.
constexpr std::string_view kEmpty =
    R"({"executive_summary":"","discussion_points":[],"key_takeaways":[],"crm_metadata":null})";

// Inputs both readers treat alike; outcomes are the stored text written back.
TEST(RecordsSummaryTest, ReadersAgree) {
    // The array form is positional: summary, discussion points, takeaways, metadata, with a short
    // array leaving the rest at their defaults. Unknown top-level keys such as title are skipped,
    // but unknown keys inside the metadata are kept. Discussion points may be of mixed types and
    // are written back as they came, except that object keys are sorted: topic, timestamp, details
    // becomes details, timestamp, topic.
    const Case cases[] = {
        {"{}", kEmpty},
        {"[]", kEmpty},
        {R"({"executiveSummary":"S","keyTakeaways":["a","b"]})",
         R"({"executive_summary":"S","discussion_points":[],"key_takeaways":["a","b"],"crm_metadata":null})"},
        {R"({"executive_summary":"S","crm_metadata":null,"title":{"x":[1]}})",
         R"({"executive_summary":"S","discussion_points":[],"key_takeaways":[],"crm_metadata":null})"},
        {R"({"discussionPoints":["plain",3,{"topic":"T","timestamp":"[01:02]","details":"d"},null,[true]]})",
         R"({"executive_summary":"","discussion_points":["plain",3,{"details":"d","timestamp":"[01:02]","topic":"T"},null,[true]],"key_takeaways":[],"crm_metadata":null})"},
        {R"({"crm_metadata":{"key_decisions":["[00:10] go"],"bant":null,"action_items":[{"task":"t","status":"todo","owner":"Me","priority":"high","category":"review","raw_quote":"q","reasoning":"r","due_date":null,"due_date_iso":"2024-05-01","timestamp":"[00:05]","extra":1}]}})",
         R"({"executive_summary":"","discussion_points":[],"key_takeaways":[],"crm_metadata":{"action_items":[{"category":"review","due_date":null,"due_date_iso":"2024-05-01","extra":1,"owner":"Me","priority":"high","raw_quote":"q","reasoning":"r","status":"todo","task":"t","timestamp":"[00:05]"}],"bant":null,"key_decisions":["[00:10] go"]}})"},
        {R"(["Only the summary"])",
         R"({"executive_summary":"Only the summary","discussion_points":[],"key_takeaways":[],"crm_metadata":null})"},
        {R"(["S",[1],["k"],{"a":1}])",
         R"({"executive_summary":"S","discussion_points":[1],"key_takeaways":["k"],"crm_metadata":{"a":1}})"},
        {R"(["S",[],[],null])",
         R"({"executive_summary":"S","discussion_points":[],"key_takeaways":[],"crm_metadata":null})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_read(c.input), c.outcome) << c.input;
        EXPECT_EQ(value_read(c.input), c.outcome) << c.input;
    }
}

TEST(RecordsSummaryTest, TextReaderErrors) {
    // Columns count from 1. In the first row the repeated key fills columns 26 to 43, and the
    // error points at its closing quote, 43. A map where a list belongs is reported one character
    // earlier than its brace: the brace is at column 22, the error says 21.
    const Case cases[] = {
        {R"({"executive_summary":"a","executiveSummary":"b"})",
         "error: duplicate field `executive_summary` at line 1 column 43"},
        {R"({"executive_summary":"a","executive_summary":"b"})",
         "error: duplicate field `executive_summary` at line 1 column 44"},
        {R"({"crm_metadata":null,"crmMetadata":{}})", "error: duplicate field `crm_metadata` at line 1 column 34"},
        {R"({"keyTakeaways":[],"key_takeaways":[]})", "error: duplicate field `key_takeaways` at line 1 column 34"},
        {R"({"executive_summary":null})", "error: invalid type: null, expected a string at line 1 column 25"},
        {R"({"discussion_points":null})", "error: invalid type: null, expected a sequence at line 1 column 25"},
        {R"({"discussion_points":{"a":1}})", "error: invalid type: map, expected a sequence at line 1 column 21"},
        {R"({"key_takeaways":["a",2]})", "error: invalid type: integer `2`, expected a string at line 1 column 23"},
        // The text reader meets the first problem in text order.
        {R"({"key_takeaways":[1],"executive_summary":null})",
         "error: invalid type: integer `1`, expected a string at line 1 column 19"},
        {R"(["S",[],[],null,"fifth"])", "error: trailing characters at line 1 column 17"},
        {R"(["S",])", "error: trailing comma at line 1 column 6"},
        {R"({"executive_summary":"S"} {"executive_summary":"T"})", "error: trailing characters at line 1 column 27"},
        {R"("summary")", "error: invalid type: string \"summary\", expected struct TextbookSummary at line 1 column 9"},
        {"", "error: EOF while parsing a value at line 1 column 0"},
        {"```json\n{}\n```", "error: expected value at line 1 column 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_read(c.input), c.outcome) << c.input;
    // 127 levels in all are accepted, the 128th is refused.
    auto nested = [](int depth) {
        // The outer object is itself one level, so the total nesting is depth + 1.
        return R"({"crm_metadata":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    // rfind with position 0 can match only at the very start, so npos means that the result is not
    // an error.
    EXPECT_EQ(text_read(nested(126)).rfind("error", 0), std::string::npos);
    // The text before the brackets is 16 characters long, so the 127th bracket, which opens level
    // 128, stands at column 16 + 127 = 143.
    EXPECT_EQ(text_read(nested(127)), "error: recursion limit exceeded at line 1 column 143");
}

TEST(RecordsSummaryTest, ValueReaderErrors) {
    // These messages carry no line or column, unlike the text reader's. Two spellings of one field
    // are still a duplicate here, since they are different keys and both survive the parse. An
    // array that is too long is reported by its length, 5, not as trailing characters.
    const Case cases[] = {
        {R"({"executive_summary":"a","executiveSummary":"b"})", "error: duplicate field `executive_summary`"},
        // A key repeated verbatim never reaches the value reader: the last one was kept.
        {R"({"executive_summary":"a","executive_summary":"b"})",
         R"({"executive_summary":"b","discussion_points":[],"key_takeaways":[],"crm_metadata":null})"},
        {R"({"crm_metadata":null,"crmMetadata":{}})", "error: duplicate field `crm_metadata`"},
        {R"({"discussion_points":null})", "error: invalid type: null, expected a sequence"},
        // Keys are visited in byte order: executive_summary fails before key_takeaways.
        {R"({"key_takeaways":[1],"executive_summary":null})", "error: invalid type: null, expected a string"},
        {R"(["S",[],[],null,"fifth"])", "error: invalid length 5, expected fewer elements in array"},
        {"7", "error: invalid type: integer `7`, expected struct TextbookSummary"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_read(c.input), c.outcome) << c.input;
}

TEST(RecordsSummaryTest, GenericValueListsKeysInByteOrder) {
    auto s = deserialize_textbook_summary(R"({"executiveSummary":"S","crmMetadata":{"b":1,"a":2}})");
    // ASSERT stops the test here, because the lines below dereference the result.
    ASSERT_TRUE(s.ok()) << s.error();
    // In the generic value the top-level keys are sorted too, so crm_metadata comes first.
    EXPECT_EQ(json::to_compact(textbook_summary_to_value(*s)),
              R"({"crm_metadata":{"a":2,"b":1},"discussion_points":[],"executive_summary":"S","key_takeaways":[]})");
    EXPECT_EQ(json::to_compact(textbook_summary_to_value(TextbookSummary{})),
              R"({"crm_metadata":null,"discussion_points":[],"executive_summary":"","key_takeaways":[]})");
    // The stored form keeps the declaration order, and reads back to itself.
    const std::string stored = textbook_summary_to_json(*s);
    // Only the top level follows the declaration order; the metadata is a generic value, so its b,
    // a input stays sorted as a, b.
    EXPECT_EQ(stored,
              R"({"executive_summary":"S","discussion_points":[],"key_takeaways":[],"crm_metadata":{"a":2,"b":1}})");
    EXPECT_EQ(text_read(stored), stored);
}

}  // namespace
}  // namespace lumora::records
