/*
 * Checks how JSON arguments of the chat commands turn into typed records, and which error text
 * comes back when they do not fit. Most tests are tables that pair an input with its outcome,
 * which is either a printed form of the decoded value or a text starting with "error". The record
 * tests hand their tables to expect_outcomes, while the scope tests loop over theirs with
 * chat_outcome. Scopes are also written to their stored text and read back, which must give an
 * equal scope.
 */
#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "support/arg_tables.hpp"
#include "types/args/chat.hpp"

namespace lumora::args {
namespace {

using Case = test::ArgCase;
using test::expect_outcomes;

// T cannot be deduced from the text, so callers name it, as in chat_outcome<ChatScope>(c.input).
template <class T>
std::string chat_outcome(const char* text) {
    return test::arg_outcome<T>(text);
}

TEST(ArgsChatTest, AiChatInput) {
    // An absent or null lectureId gives None, and unknown keys such as "extra" are skipped. A
    // record may also arrive as an array in field order, but then even the optional field needs
    // its place: in ["Why?",[],[]] the text fills lectureId, and the first [] lands on prompt and
    // fails. With several fields missing, the first in that order is named, so {} reports prompt
    // and not history.
    expect_outcomes<AiChatInput>({
        {R"({"prompt":"Why?","history":[]})", R"(AiChatInput { lectureId: None, prompt: "Why?", history: [] })"},
        {R"({"lectureId":null,"prompt":"Why?","history":[{"role":"user","content":"hi"}]})",
         R"(AiChatInput { lectureId: None, prompt: "Why?", history: [ChatMessage { role: "user", content: "hi" }] })"},
        {R"({"lectureId":"l1","prompt":"Why?","history":[],"extra":{"deep":[1,2]}})",
         R"(AiChatInput { lectureId: Some("l1"), prompt: "Why?", history: [] })"},
        {R"({"lectureId":"l1","prompt":"Why?"})", "error: missing field `history`"},
        {R"({"lectureId":"l1"})", "error: missing field `prompt`"},
        {"{}", "error: missing field `prompt`"},
        // A present field of the wrong kind is reported before any missing one.
        {R"({"lectureId":5})", "error: invalid type: integer `5`, expected a string"},
        {R"({"prompt":"q","history":{}})", "error: invalid type: map, expected a sequence"},
        {R"({"prompt":"q","history":[{"content":"x"}]})", "error: missing field `role`"},
        {R"({"prompt":"q","history":[["user","a"],["User","b"]]})",
         R"(AiChatInput { lectureId: None, prompt: "q", history: [ChatMessage { role: "user", content: "a" }, )"
         R"(ChatMessage { role: "User", content: "b" }] })"},
        {R"([null,"Why?",[]])", R"(AiChatInput { lectureId: None, prompt: "Why?", history: [] })"},
        {R"([null,"Why?"])", "error: invalid length 2, expected struct AiChatInput with 3 elements"},
        {R"([null,"Why?",[],1])", "error: invalid length 4, expected fewer elements in array"},
        {R"(["Why?",[],[]])", "error: invalid type: sequence, expected a string"},
        {"null", "error: invalid type: null, expected struct AiChatInput"},
        {R"("Why?")", R"(error: invalid type: string "Why?", expected struct AiChatInput)"},
    });
}

TEST(ArgsChatTest, FolderGlobalAndMessageRecords) {
    // Key names must match exactly. A folder_id key counts as unknown and is skipped, so the error
    // speaks of a missing folderId and not of the key that was sent.
    expect_outcomes<FolderChatInput>({
        {R"({"folderId":"f","prompt":"p","history":[]})",
         R"(FolderChatInput { folderId: "f", prompt: "p", history: [] })"},
        {R"({"prompt":"p","history":[]})", "error: missing field `folderId`"},
        {R"({"folder_id":"f","prompt":"p","history":[]})", "error: missing field `folderId`"},
        {R"(["f","p"])", "error: invalid length 2, expected struct FolderChatInput with 3 elements"},
    });
    // Each history element must itself decode as a ChatMessage. The number 1 therefore fails with
    // that type's name in the message, not with the name of the outer record.
    expect_outcomes<GlobalMemoryChatInput>({
        {R"({"prompt":"p","history":[{"role":"model","content":"c"}]})",
         R"(GlobalMemoryChatInput { prompt: "p", history: [ChatMessage { role: "model", content: "c" }] })"},
        {R"({"history":[]})", "error: missing field `prompt`"},
        {R"({"prompt":"p","history":[1]})", "error: invalid type: integer `1`, expected struct ChatMessage"},
        {"[]", "error: invalid length 0, expected struct GlobalMemoryChatInput with 2 elements"},
    });
    // A bare list decodes without a record around it. Role is plain text here: "User" passes with
    // its capital kept, and empty content is accepted, but a missing content is an error.
    expect_outcomes<std::vector<ChatMessage>>({
        {"[]", "[]"},
        {R"([{"role":"User","content":""}])", R"([ChatMessage { role: "User", content: "" }])"},
        {R"([{"role":"user"}])", "error: missing field `content`"},
        {R"([["user"]])", "error: invalid length 1, expected struct ChatMessage with 2 elements"},
        {"null", "error: invalid type: null, expected a sequence"},
    });
}

TEST(ArgsChatTest, TutorAndCopilotRecords) {
    // The two target fields may be left out of an object but not out of an array: ["l","math"] has
    // length 2 and fails because four elements are expected.
    expect_outcomes<TutorActionInput>({
        {R"({"lectureId":"l","actionType":"explain"})",
         R"(TutorActionInput { lectureId: "l", actionType: "explain", targetId: None, targetText: None })"},
        {R"(["l","math","t1","x^2"])",
         R"(TutorActionInput { lectureId: "l", actionType: "math", targetId: Some("t1"), targetText: Some("x^2") })"},
        {R"(["l","math"])", "error: invalid length 2, expected struct TutorActionInput with 4 elements"},
        {R"({"lectureId":"l"})", "error: missing field `actionType`"},
    });
    // Only languageHint is optional. As an array the record needs all three places, so leaving the
    // hint off the end is an error, while an object without it gives None.
    expect_outcomes<TranscribeAudioChunkInput>({
        {R"({"audioBase64":"AAAA","mimeType":"audio/webm"})",
         R"(TranscribeAudioChunkInput { audioBase64: "AAAA", mimeType: "audio/webm", languageHint: None })"},
        {R"({"audioBase64":"AAAA","mimeType":"audio/webm","languageHint":"de"})",
         R"(TranscribeAudioChunkInput { audioBase64: "AAAA", mimeType: "audio/webm", languageHint: Some("de") })"},
        {R"({"audioBase64":"AAAA"})", "error: missing field `mimeType`"},
        {R"(["AAAA","audio/webm"])",
         "error: invalid length 2, expected struct TranscribeAudioChunkInput with 3 elements"},
    });
    // This record's key is in snake case, unlike lectureId in the records above, so
    // transcriptBuffer is not recognised. Changing the spelling on either side would break
    // callers. The length message uses the singular for one element.
    expect_outcomes<DetectDecisionInput>({
        {R"({"transcript_buffer":"we agreed"})", R"(DetectDecisionInput { transcript_buffer: "we agreed" })"},
        {R"(["we agreed"])", R"(DetectDecisionInput { transcript_buffer: "we agreed" })"},
        {R"({"transcriptBuffer":"we agreed"})", "error: missing field `transcript_buffer`"},
        {"[]", "error: invalid length 0, expected struct DetectDecisionInput with 1 element"},
        {"null", "error: invalid type: null, expected struct DetectDecisionInput"},
    });
    expect_outcomes<AnalyzeInterviewInput>({
        {R"({"transcript_buffer":"so tell me"})", R"(AnalyzeInterviewInput { transcript_buffer: "so tell me" })"},
        {"[]", "error: invalid length 0, expected struct AnalyzeInterviewInput with 1 element"},
        {"5", "error: invalid type: integer `5`, expected struct AnalyzeInterviewInput"},
    });
    // Both keys of the camel case row are unknown, yet only lecture_id is reported, because
    // decoding stops at the first missing field.
    expect_outcomes<ConfirmDecisionInput>({
        {R"({"lecture_id":"l","decision_text":"Ship it"})",
         R"(ConfirmDecisionInput { lecture_id: "l", decision_text: "Ship it" })"},
        {R"({"lectureId":"l","decisionText":"Ship it"})", "error: missing field `lecture_id`"},
        {R"({"lecture_id":"l"})", "error: missing field `decision_text`"},
        {R"(["l"])", "error: invalid length 1, expected struct ConfirmDecisionInput with 2 elements"},
    });
    // The context is optional and the notes are not. The one-element array fails although its only
    // missing value is the optional one.
    expect_outcomes<EnhanceNotesInput>({
        {R"({"raw_notes":"- a"})", R"(EnhanceNotesInput { raw_notes: "- a", transcript_context: None })"},
        {R"({"raw_notes":"- a","transcript_context":"t"})",
         R"(EnhanceNotesInput { raw_notes: "- a", transcript_context: Some("t") })"},
        {R"({"rawNotes":"- a"})", "error: missing field `raw_notes`"},
        {R"(["- a"])", "error: invalid length 1, expected struct EnhanceNotesInput with 2 elements"},
    });
    // Empty notes are a valid value, so a scratchpad can be saved blank. Null is different: notes
    // is not optional, and null is refused as a wrong type.
    expect_outcomes<SaveLiveScratchpadInput>({
        {R"({"lectureId":"l","notes":""})", R"(SaveLiveScratchpadInput { lectureId: "l", notes: "" })"},
        {R"({"lectureId":"l","notes":null})", "error: invalid type: null, expected a string"},
        {R"({"notes":"n"})", "error: missing field `lectureId`"},
    });
}

TEST(ArgsChatTest, AnyJsonHistory) {
    // send_global_memory_chat's `history`: an optional list whose elements are not checked.
    using History = std::optional<std::vector<json::Value>>;
    // Null in place of the list gives None, while a null inside the list is kept as an element.
    // Object keys print in sorted order, so {"b":[true],"a":{}} comes out with "a" first. The
    // outer value must still be a list or null.
    expect_outcomes<History>({
        {"null", "None"},
        {"[]", "Some([])"},
        {R"([1,"two",null,{"b":[true],"a":{}},[[]]])", R"(Some([1, "two", null, {"a":{},"b":[true]}, [[]]]))"},
        {R"({"role":"user"})", "error: invalid type: map, expected a sequence"},
        {"7", "error: invalid type: integer `7`, expected a sequence"},
    });
}

TEST(ArgsChatTest, ConversationFilter) {
    // All four fields are optional, so {} and four nulls give the same empty filter, though three
    // nulls are too few. None differs from Some(false), as isArchived shows. Booleans are not
    // converted from other types: both "true" and 1 are errors.
    expect_outcomes<ConversationFilter>({
        {"{}", "ConversationFilter { isPinned: None, isFavorite: None, isArchived: None, scopeType: None }"},
        {"[null,null,null,null]",
         "ConversationFilter { isPinned: None, isFavorite: None, isArchived: None, scopeType: None }"},
        {R"({"isPinned":true,"isArchived":false,"scopeType":"multi_lecture"})",
         R"(ConversationFilter { isPinned: Some(true), isFavorite: None, isArchived: Some(false), )"
         R"(scopeType: Some("multi_lecture") })"},
        {R"({"isPinned":"true"})", R"(error: invalid type: string "true", expected a boolean)"},
        {R"({"isFavorite":1})", "error: invalid type: integer `1`, expected a boolean"},
        {"[null,null,null]", "error: invalid length 3, expected struct ConversationFilter with 4 elements"},
        {"null", "error: invalid type: null, expected struct ConversationFilter"},
    });
}

TEST(ArgsChatScopeTest, DecodesEveryForm) {
    // A scope is a map with one key that names the variant and holds its payload. Only library has
    // no payload, so it may also be a bare string or carry null; a bare "lecture" names a known
    // variant but lacks its value. Names are case-sensitive and use snake case, so "Library" and
    // "multiLecture" are unknown. Empty maps and maps with two keys are refused whatever their
    // keys.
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
    // The input is streamed into the failure message because the loop would otherwise not show
    // which row failed.
    for (const auto& c : cases) EXPECT_EQ(chat_outcome<ChatScope>(c.input), c.outcome) << c.input;
}

// The stored text is built from the decoded scope, not copied from the argument, so different
// spellings of one scope are stored alike. Both the bare "library" and the map with null become
// the bare string.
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
        EXPECT_FALSE(chat_outcome<ChatScope>(c.argument).starts_with("error")) << c.argument;  // and round-trips
        auto v = json::parse(c.argument);
        // Stops the test before *v is used, since a failed parse holds no value to move into
        // decode.
        ASSERT_TRUE(v.ok()) << c.argument;
        auto scope = json::decode<ChatScope>(std::move(*v));
        ASSERT_TRUE(scope.ok()) << c.argument << ": " << scope.error();
        EXPECT_EQ(scope_ref_json(*scope), c.ref) << c.argument;
        // The type is the variant's name, the same word that serves as key or bare string in the
        // stored text.
        EXPECT_EQ(scope_type(*scope), c.type) << c.argument;
        // The stored text reads back to the same scope.
        auto back = read_scope_ref(scope_ref_json(*scope));
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(*back, *scope);
    }
}

TEST(ArgsChatScopeTest, ReadsStoredTextStrictly) {
    // White space around the value is allowed, here a space before and a line feed after.
    EXPECT_EQ(*read_scope_ref(" \"library\"\n"), ChatScope{scope::Library{}});
    EXPECT_EQ(*read_scope_ref(R"({"lecture":"x"})"), ChatScope{scope::Lecture{"x"}});
    // Columns count from 1. In the first row the quoted word fills columns 1 to 9 and the space
    // 10, so the stray x is at 11. A second key fails with a position here, not with the "single
    // key" message that decoding a parsed value gives. Its column, 14, is the closing quote of
    // "x", just before the comma. Empty text reports column 0, as nothing was read.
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
    // The names are capitalised, and Collection appears where ChatScope has multi_lecture. No
    // variant here carries a payload, so a map may only hold null, and {"Lecture":"l1"}, whose
    // lower case form is a valid ChatScope, is an error.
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
    for (const auto& c : cases) EXPECT_EQ(chat_outcome<ChatScopeKind>(c.input), c.outcome) << c.input;
    // Checked at compile time: neither type converts implicitly to the other, so passing a kind
    // where a scope is wanted does not build.
    static_assert(!std::is_convertible_v<ChatScopeKind, ChatScope> && !std::is_convertible_v<ChatScope, ChatScopeKind>);
}

}  // namespace
}  // namespace lumora::args
