#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "types/args/chat.hpp"

namespace lumora::args {
namespace {

struct Case {
    const char* input;
    const char* outcome;  // debug form, or "error: " and the decode text
};

template <class T>
std::string outcome(const char* text) {
    auto v = json::parse(text);
    if (!v.ok()) return "bad test input: " + v.error();
    auto r = json::decode<T>(std::move(*v));
    return r.ok() ? json::debug_string(*r) : "error: " + r.error();
}

TEST(ArgsChatScopeTest, DecodesEveryForm) {
    const Case cases[] = {
        {R"("library")", "library"},
        {R"({"library":null})", "library"},
        {R"({"library":1})", "error: invalid type: integer `1`, expected unit"},
        {R"({"lecture":"l1"})", R"(lecture("l1"))"},
        {R"({"folder":"f1"})", R"(folder("f1"))"},
        {R"({"subject":"Math"})", R"(subject("Math"))"},
        {R"({"semester":"2024 S"})", R"(semester("2024 S"))"},
        {R"({"multi_lecture":[]})", "multi_lecture([])"},
        {R"({"multi_lecture":["a","b"]})", R"(multi_lecture(["a", "b"]))"},
        {R"({"multi_lecture":"a"})", R"(error: invalid type: string "a", expected a sequence)"},
        {R"({"multi_lecture":["a",1]})", "error: invalid type: integer `1`, expected a string"},
        {R"({"lecture":7})", "error: invalid type: integer `7`, expected a string"},
        {R"({"lecture":null})", "error: invalid type: null, expected a string"},
        {R"("lecture")", "error: invalid type: unit variant, expected newtype variant"},
        {R"("multi_lecture")", "error: invalid type: unit variant, expected newtype variant"},
        {R"("semester")", "error: invalid type: unit variant, expected newtype variant"},
        {"{}", "error: invalid value: map, expected map with a single key"},
        {R"({"lecture":"a","folder":"b"})", "error: invalid value: map, expected map with a single key"},
        {R"({"Lecture":"a"})",
         "error: unknown variant `Lecture`, expected one of `lecture`, `multi_lecture`, `folder`, `subject`, "
         "`semester`, `library`"},
        {R"({"multiLecture":["a"]})",
         "error: unknown variant `multiLecture`, expected one of `lecture`, `multi_lecture`, `folder`, `subject`, "
         "`semester`, `library`"},
        {R"("Library")",
         "error: unknown variant `Library`, expected one of `lecture`, `multi_lecture`, `folder`, `subject`, "
         "`semester`, `library`"},
        {"42", "error: invalid type: integer `42`, expected string or map"},
        {"null", "error: invalid type: null, expected string or map"},
        {R"(["library"])", "error: invalid type: sequence, expected string or map"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome<ChatScope>(c.input), c.outcome) << c.input;
}

TEST(ArgsChatScopeTest, StoredFormIsWrittenFromTheValue) {
    struct Stored {
        const char* argument;  // as the caller sent it (spacing and escapes are the caller's)
        const char* ref;       // scope_ref_json
        const char* type;      // scope_type
    };
    const Stored cases[] = {
        {R"( "library" )", R"("library")", "library"},
        {R"({ "library" : null })", R"("library")", "library"},
        {R"({ "lecture" : "l\u0031" })", R"({"lecture":"l1"})", "lecture"},
        {R"({"multi_lecture": [ "a" , "b" ]})", R"({"multi_lecture":["a","b"]})", "multi_lecture"},
        {R"({"multi_lecture":[]})", R"({"multi_lecture":[]})", "multi_lecture"},
        {R"({"folder":"f\/1"})", R"({"folder":"f/1"})", "folder"},
        {R"({"subject":"Ma\"th\\ \u00e9\t\u0001"})", "{\"subject\":\"Ma\\\"th\\\\ \xc3\xa9\\t\\u0001\"}", "subject"},
        {R"({"semester":"S\u00e9m\n"})", "{\"semester\":\"S\xc3\xa9m\\n\"}", "semester"},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.argument);
        ASSERT_TRUE(v.ok()) << c.argument;
        auto scope = json::decode<ChatScope>(std::move(*v));
        ASSERT_TRUE(scope.ok()) << c.argument << ": " << scope.error();
        EXPECT_EQ(scope_ref_json(*scope), c.ref) << c.argument;
        EXPECT_EQ(scope_type(*scope), c.type) << c.argument;
        // The stored text reads back to the same scope.
        auto back = read_scope_ref(scope_ref_json(*scope));
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(*back, *scope);
    }
}

TEST(ArgsChatScopeTest, ReadsStoredTextStrictly) {
    EXPECT_EQ(*read_scope_ref(" \"library\"\n"), ChatScope{scope::Library{}});
    EXPECT_EQ(*read_scope_ref(R"({"lecture":"x"})"), ChatScope{scope::Lecture{"x"}});
    const Case bad[] = {
        {R"("library" x)", "trailing characters at line 1 column 11"},
        {R"({"lecture":"x"}})", "trailing characters at line 1 column 16"},
        {R"({"lecture":"x","folder":"y"})", "expected value at line 1 column 14"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : bad) {
        auto r = read_scope_ref(c.input);
        ASSERT_FALSE(r.ok()) << c.input;
        EXPECT_EQ(r.error(), c.outcome) << c.input;
    }
}

TEST(ArgsChatScopeTest, ScopeKindIsItsOwnEnumeration) {
    const Case cases[] = {
        {R"("Collection")", "Collection"},
        {R"({"Library":null})", "Library"},
        {R"("collection")",
         "error: unknown variant `collection`, expected one of `Lecture`, `Folder`, `Collection`, `Subject`, "
         "`Semester`, `Library`"},
        {R"("multi_lecture")",
         "error: unknown variant `multi_lecture`, expected one of `Lecture`, `Folder`, `Collection`, `Subject`, "
         "`Semester`, `Library`"},
        {R"({"Lecture":"l1"})", R"(error: invalid type: string "l1", expected unit)"},
        {"null", "error: invalid type: null, expected string or map"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome<ChatScopeKind>(c.input), c.outcome) << c.input;
    static_assert(!std::is_convertible_v<ChatScopeKind, ChatScope> && !std::is_convertible_v<ChatScope, ChatScopeKind>);
}

}  // namespace
}  // namespace lumora::args
