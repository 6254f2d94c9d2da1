// The pipeline's prompt records, written as indented JSON.
#include <gtest/gtest.h>

#include <limits>

#include "types/records/pipeline.hpp"

namespace lumora::records {
namespace {

// Prompt records are written as JSON with two spaces per level and compared character for
// character, line breaks included. Chapters show the basic layout and number forms, the visual
// analysis an empty nested object, and the knowledge node a nested value several levels deep. A
// record's own keys keep their declared order, while keys inside a generic value come out sorted.
TEST(RecordsPipelineTest, PrettyLayout) {
    // An empty list stays on one line, with no break between the brackets.
    EXPECT_EQ(json::to_json_pretty(std::vector<LectureChapter>{}), "[]");
    // The line break in the title is escaped, so it cannot disturb the layout. importance is given
    // as 1 but is a double, hence 1.0. An end before the start is written without complaint.
    EXPECT_EQ(json::to_json_pretty(std::vector<LectureChapter>{{"Intro\nPart \"1\"", 0, -5, "s", "easy", 1}}),
              "[\n"
              "  {\n"
              "    \"title\": \"Intro\\nPart \\\"1\\\"\",\n"
              "    \"startMs\": 0,\n"
              "    \"endMs\": -5,\n"
              "    \"summary\": \"s\",\n"
              "    \"difficulty\": \"easy\",\n"
              "    \"importance\": 1.0\n"
              "  }\n"
              "]");
    // NaN has no JSON form and becomes null. The searched piece runs across the border of the two
    // chapters, so it also checks the comma and the indentation between elements.
    const std::string nan = json::to_json_pretty(std::vector<LectureChapter>{
        {"a", 1, 2, "", "", std::numeric_limits<double>::quiet_NaN()}, {"b", 3, 4, "", "", 0.25}});
    EXPECT_NE(nan.find("    \"importance\": null\n  },\n  {\n    \"title\": \"b\","), std::string::npos) << nan;

    // structuredDetails is an empty object, which must print as {} on its own line's end and not
    // as null.
    VisualAnalysis va{"v1", "s1", "L1", "diagram", "physics", "A lever", std::nullopt, 0.5, json::Value::object()};
    EXPECT_EQ(json::to_json_pretty(std::vector<VisualAnalysis>{va}),
              "[\n"
              "  {\n"
              "    \"id\": \"v1\",\n"
              "    \"screenshotId\": \"s1\",\n"
              "    \"lectureId\": \"L1\",\n"
              "    \"visualType\": \"diagram\",\n"
              "    \"domain\": \"physics\",\n"
              "    \"description\": \"A lever\",\n"
              "    \"purpose\": null,\n"
              "    \"importanceScore\": 0.5,\n"
              "    \"structuredDetails\": {}\n"
              "  }\n"
              "]");

    // The metadata is parsed with its keys as tags, aliases, level and must be written as aliases,
    // level, tags. The inner object turns from z, b into b, z in the same way. Its lines continue
    // from the depth of the surrounding record, empty lists stay closed up, and 2.0 keeps its
    // fraction.
    KnowledgeNode node{"k1",         "concept",
                       "Torque",     1000,
                       std::nullopt, "F = r x F",
                       std::nullopt, "s1",
                       "high",       json::Value::parse(R"({"tags":["a",{"z":1,"b":[]}],"aliases":[],"level":2.0})")};
    EXPECT_EQ(json::to_json_pretty(std::vector<KnowledgeNode>{node}),
              "[\n"
              "  {\n"
              "    \"id\": \"k1\",\n"
              "    \"nodeType\": \"concept\",\n"
              "    \"title\": \"Torque\",\n"
              "    \"startMs\": 1000,\n"
              "    \"endMs\": null,\n"
              "    \"ocrText\": \"F = r x F\",\n"
              "    \"transcriptExcerpt\": null,\n"
              "    \"screenshotId\": \"s1\",\n"
              "    \"confidence\": \"high\",\n"
              "    \"metadata\": {\n"
              "      \"aliases\": [],\n"
              "      \"level\": 2.0,\n"
              "      \"tags\": [\n"
              "        \"a\",\n"
              "        {\n"
              "          \"b\": [],\n"
              "          \"z\": 1\n"
              "        }\n"
              "      ]\n"
              "    }\n"
              "  }\n"
              "]");
}

}  // namespace
}  // namespace lumora::records
