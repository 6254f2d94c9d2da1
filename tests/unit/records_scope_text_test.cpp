// The stored text of a chat scope. Conversations are found again by comparing this text byte
// for byte, so its exact bytes are pinned here: any drift in escaping or layout loses them.
#include <gtest/gtest.h>

#include "types/args/chat.hpp"
#include "types/records/folders.hpp"
#include "types/records/study.hpp"

namespace lumora::args {
namespace {

struct Pinned {
    ChatScope scope;
    std::string_view text;  // the stored bytes
    std::string_view type;  // the scope type stored beside them
};

// Golden: every variant, list order and duplicates kept, every kind of escape.
const Pinned kPinned[] = {
    {{scope::Library{}}, "\"library\"", "library"},
    {{scope::Lecture{"L1"}}, "{\"lecture\":\"L1\"}", "lecture"},
    {{scope::Lecture{"2b1e7c1e-4f7a-4c55-9d0e-0c5b3f6f2a11"}},
     "{\"lecture\":\"2b1e7c1e-4f7a-4c55-9d0e-0c5b3f6f2a11\"}",
     "lecture"},
    {{scope::MultiLecture{{"L2", "L1", "L2"}}}, "{\"multi_lecture\":[\"L2\",\"L1\",\"L2\"]}", "multi_lecture"},
    {{scope::MultiLecture{{}}}, "{\"multi_lecture\":[]}", "multi_lecture"},
    {{scope::Folder{"F\"1\\"}}, "{\"folder\":\"F\\\"1\\\\\"}", "folder"},
    {{scope::Subject{"Math\xc3\xa9 \t\n\r\b\f\x01\x1f/"}},
     "{\"subject\":\"Math\xc3\xa9 \\t\\n\\r\\b\\f\\u0001\\u001f/\"}",
     "subject"},
    {{scope::Semester{"2024/25 \xe2\x82\xac"}}, "{\"semester\":\"2024/25 \xe2\x82\xac\"}", "semester"},
    {{scope::Semester{""}}, "{\"semester\":\"\"}", "semester"},
};

TEST(ScopeTextTest, GoldenBytes) {
    for (const auto& p : kPinned) {
        EXPECT_EQ(scope_ref_json(p.scope), p.text);
        EXPECT_EQ(scope_type(p.scope), p.type);
        // The text reads back to the scope, and writing that gives the same bytes again.
        auto back = read_scope_ref(p.text);
        ASSERT_TRUE(back.ok()) << p.text << ": " << back.error();
        EXPECT_EQ(*back, p.scope) << p.text;
        EXPECT_EQ(scope_ref_json(*back), p.text);
    }
}

TEST(ScopeTextTest, ReaderTable) {
    struct Case {
        std::string_view input;
        std::string_view stored;  // the scope written again, or "" when reading must fail
    };
    const Case cases[] = {
        {"\"library\"", "\"library\""},
        {"{\"library\":null}", "\"library\""},
        {" \t\r\n{ \"library\" :\n null } \n", "\"library\""},
        {"  {\n  \"multi_lecture\" : [ \"a\" ,\t\"b\" , \"a\" ]\n}  ", "{\"multi_lecture\":[\"a\",\"b\",\"a\"]}"},
        {"{\"lecture\":\"L\\u0031\\/x\"}", "{\"lecture\":\"L1/x\"}"},
        {"{\"folder\" : \"F\"}", "{\"folder\":\"F\"}"},
        // Refused.
        {"", ""},
        {"   ", ""},
        {"{}", ""},
        {"{\"library\":{}}", ""},
        {"{\"library\":\"x\"}", ""},
        {"{\"lecture\":\"L1\",\"folder\":\"F1\"}", ""},
        {"{\"lecture\":\"L1\",}", ""},
        {"\"lecture\"", ""},
        {"\"multi_lecture\"", ""},
        {"\"folder\"", ""},
        {"\"subject\"", ""},
        {"\"semester\"", ""},
        {"\"Library\"", ""},
        {"{\"Lecture\":\"L1\"}", ""},
        {"{\"collection\":\"C\"}", ""},
        {"{\"lecture\":1}", ""},
        {"{\"lecture\":null}", ""},
        {"{\"multi_lecture\":\"L1\"}", ""},
        {"{\"multi_lecture\":[\"L1\",2]}", ""},
        {"{1:\"x\"}", ""},
        {"{\"lecture\" \"L1\"}", ""},
        {"[\"library\"]", ""},
        {"library", ""},
        {"null", ""},
        {"\"library\" x", ""},
        {"\"library\"\"library\"", ""},
        {"{\"lecture\":\"L1\"}}", ""},
        {"{\"lecture\":\"L1\"", ""},
    };
    for (const auto& c : cases) {
        auto r = read_scope_ref(c.input);
        if (c.stored.empty()) {
            EXPECT_FALSE(r.ok()) << c.input << " read as " << (r.ok() ? scope_ref_json(*r) : "");
        } else {
            ASSERT_TRUE(r.ok()) << c.input << ": " << r.error();
            EXPECT_EQ(scope_ref_json(*r), c.stored) << c.input;
        }
    }
}

// The records that carry the scope hold its stored text inside a JSON string.
TEST(ScopeTextTest, CarriedByConversationsAndStudyActions) {
    const ChatScope lecture{scope::Lecture{"L\"1"}};
    records::Conversation c{
        .id = "c", .scopeType = std::string(scope_type(lecture)), .scopeRefJson = scope_ref_json(lecture)};
    const std::string text = json::to_json(c);
    EXPECT_NE(text.find(R"("scopeType":"lecture","scopeRefJson":"{\"lecture\":\"L\\\"1\"}")"), std::string::npos)
        << text;
    // Reading the carried string back gives the stored text, and that the scope.
    auto back = json::parse(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*read_scope_ref((*back)["scopeRefJson"].get<std::string>()), lecture);

    const ChatScope library{scope::Library{}};
    records::StudyActionRun run{.scopeType = std::string(scope_type(library)), .scopeRefJson = scope_ref_json(library)};
    EXPECT_NE(json::to_json(run).find(R"("scopeType":"library","scopeRefJson":"\"library\"")"), std::string::npos);
}

}  // namespace
}  // namespace lumora::args
