// The folder features' readers: the suggestion reply's cleaning, a note's stored tags and
// stored times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "types/records/folder_texts.hpp"

namespace lumora::records {
namespace {

TEST(FolderTextsTest, TheSuggestionReplyLosesOneFenceOnlyWhenBothEndsHaveIt) {
    const std::pair<std::string, std::string> cases[] = {
        {" [1] \n", "[1]"},
        {"```json[1]```", "[1]"},
        {"\n ```json\n[1]\n```\t", "[1]"},
        {"```json\n[1]", "```json\n[1]"},              // no closing fence: the reply as it came
        {"  ```json [1]  ", "```json [1]"},            // trimmed at the end only by the last step
        {"```\n[1]\n```", "```\n[1]"},                 // a bare fence opens nothing, yet closes
        {"[1]```", "[1]"},                             // the untrimmed reply loses a closing fence
        {"[1]``` ", "[1]```"},                         // ... only when it ends the reply exactly
        {"```json```json[1]``````", "```json[1]```"},  // one fence at each end
        {"```JSON\n[1]\n```", "```JSON\n[1]"},
        {"\u00a0```json[1]```\u3000", "[1]"},          // Unicode white space
        {"", ""},
        {"```json", "```json"},
        {"```json```", ""},
    };
    for (const auto& [reply, cleaned] : cases) EXPECT_EQ(clean_folder_suggestion_reply(reply), cleaned) << reply;

    auto read = read_folder_suggestion_reply("```json\n[{\"folderId\":\"f\",\"confidence\":0.5,\"reason\":\"r\"}]\n```");
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ((*read)[0].folderId, "f");
    EXPECT_EQ((*read)[0].confidence, 0.5f);
    EXPECT_FALSE(read_folder_suggestion_reply("[{\"folderId\":\"f\"}]").ok());
}

TEST(FolderTextsTest, NoteTagsAreAnArrayOfStringsOrNothing) {
    using Tags = std::vector<std::string>;
    const std::pair<std::string, Tags> cases[] = {
        {R"(["a","folder:x","a"])", Tags{"a", "folder:x", "a"}},
        {R"( [ "\u00e9\n" ] )", Tags{"\u00e9\n"}},
        {"[]", Tags{}},
        {R"(["a",null])", Tags{}},
        {R"(["a",["b"]])", Tags{}},
        {R"({"0":"a"})", Tags{}},
        {R"("a")", Tags{}},
        {R"(["a"],)", Tags{}},
        {R"(["a")", Tags{}},
        {"", Tags{}},
        {std::string(200, '[') + std::string(200, ']'), Tags{}},
    };
    for (const auto& [text, tags] : cases) EXPECT_EQ(read_note_tags(text), tags) << text;
}

TEST(FolderTextsTest, NoteTimesReadLenientRfc3339) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"2024-05-01T07:30:00+00:00", 1714548600000},
        {"2024-05-01T07:30:00Z", 1714548600000},
        {"2024-05-01t07:30:00z", 1714548600000},
        {"2024-05-01 07:30:00.999999999Z", 1714548600999},
        {"2024-05-01T09:30:00.1+02:00", 1714548600100},
        {"2024-05-01T05:00:00-02:30", 1714548600000},
        {"2000-02-29T23:59:59Z", 951868799000},
        {"1900-03-01T00:00:00Z", -2203891200000},
        {"1969-12-31T23:59:59.999Z", -1},
        {"2023-12-31T23:59:60Z", 1704067200000},  // a leap second reads as the next one
        // Not RFC 3339 date-times: 0.
        {"2024-05-01T07:30:00", 0},
        {"2024-05-01T07:30:00.Z", 0},
        {"2024-05-01T07:30Z", 0},
        {"2024-05-01T07:30:00+0000", 0},
        {"2024-05-01T07:30:00+24:00", 0},
        {"2024-05-01T07:30:00Z ", 0},
        {"2023-02-29T00:00:00Z", 0},
        {"1900-02-29T00:00:00Z", 0},
        {"2024-13-01T00:00:00Z", 0},
        {"2024-04-31T00:00:00Z", 0},
        {"2024-05-01T24:00:00Z", 0},
        {"2024-05-01T07:60:00Z", 0},
        {"2024-05-01_07:30:00Z", 0},
        {"+024-05-01T07:30:00Z", 0},
        {"", 0},
        {"1714548600000", 0},
    };
    for (const auto& [text, ms] : cases) EXPECT_EQ(read_note_time_ms(text), ms) << text;
}

}  // namespace
}  // namespace lumora::records
