// Results of the folder, collection, note, conversation, prompt and recently-viewed commands.
#include <gtest/gtest.h>

#include <limits>

#include "types/records/folders.hpp"

namespace lumora::records {
namespace {

// Hand-built records are written with json::to_json while the case table is being filled, and each
// text is then compared with a literal byte for byte. Key names, key order, null handling and
// escaping are therefore all pinned at once. The sample records are shared: expectations for the
// folder tree and the dashboard are glued together from the writer's own output for the parts.
// Those rows check only nesting and the surrounding keys, and rely on the rows for the plain
// folder and the statistics to pin the parts.
struct FoldersCase {
    std::string written;
    std::string expected;
};

// Many records here are filled by position, so reordering fields of one type in a record can still
// compile and put values under other keys. The literals are what catches that.
TEST(RecordsFoldersTest, Writers) {
    // With only id and name set, the expected text shows the defaults: each optional field is
    // written as null rather than left out, sortOrder is 0 and the flags are false.
    Folder bare{.id = "f1", .name = "Physics"};
    // The positional flags are isLocked, isFavorite, isPinned and isArchived, with only isPinned
    // false. The two times differ by one millisecond, so swapping createdAt and updatedAt would
    // show. trashedAt is text while those two are integers.
    Folder full{"f2",          "Sub \"A\"",  "f1",   "#fff", "book",
                "/c.png",      "d",          "Math", "S1",   -3,
                true,          true,         false,  true,   "2024-05-01T00:00:00+00:00",
                1714521600000, 1714521600001};
    // JSON has no infinity, so completionPct must come out as null. studyHours is a whole number
    // but a double, and keeps its fraction as 2.0.
    FolderStatistics stats{
        "f1", 2, 2.0, 1048576, 10, 1, 4, std::numeric_limits<double>::infinity(), "2024-05-01 10:00:00"};
    // The missing title must become null, and the line break in the body must become a backslash
    // and an n.
    FolderNote note{"n1", "f1", std::nullopt, "# Body\n", "note", "2024-05-01", "2024-05-02"};
    // scopeRefJson already holds JSON text, here the word library inside its own quotes. The
    // writer treats it as a plain string, so those quotes are escaped instead of the value being
    // embedded as JSON.
    Conversation conv{"c1", "Chat", "library", R"("library")", false, true, false, "gemini", "m", "t1", "t2"};
    // The stored text already contains an escaped quote, so escaping happens twice: the backslash
    // and quote in L\"1 become L\\\"1. The three flags are the reverse of those in the
    // conversation above, which tells isFavorite apart from its two neighbours.
    Conversation lecture_conv{"c2", "T", "lecture", R"({"lecture":"L\"1"})", true, false, true, "p", "m", "a", "b"};
    // A message without references must still carry the key, with an empty list.
    ConversationMessage msg{"m1", "assistant", "Hi", "2024-05-01", {}};
    // Two references check the comma between elements and their order. The first has no timestamp
    // and gives null, while the second has -1, which is written as a number and not taken to mean
    // absent.
    ConversationMessage cited{
        "m2",
        "assistant",
        "See",
        "t",
        {{"r1", "L1", std::nullopt, "lecture", std::nullopt}, {"r2", "L2", -1, "timestamp", "ex"}}};
    // Folder, note and conversation keys are camelCase, but both collection records use
    // snake_case, such as is_smart and sort_order. The sort order -2147483648 is the lowest 32-bit
    // value and must keep its sign and digits. The markup in the workspace note passes through
    // unchanged, since angle brackets and ampersands need no escape in JSON.
    const FoldersCase cases[] = {
        {json::to_json(bare),
         R"({"id":"f1","name":"Physics","parentId":null,"color":null,"icon":null,"coverImagePath":null,"description":null,)"
         R"("subject":null,"semester":null,"sortOrder":0,"isLocked":false,"isFavorite":false,"isPinned":false,)"
         R"("isArchived":false,"trashedAt":null,"createdAt":null,"updatedAt":null})"},
        {json::to_json(full),
         R"({"id":"f2","name":"Sub \"A\"","parentId":"f1","color":"#fff","icon":"book","coverImagePath":"/c.png",)"
         R"("description":"d","subject":"Math","semester":"S1","sortOrder":-3,"isLocked":true,"isFavorite":true,)"
         R"("isPinned":false,"isArchived":true,"trashedAt":"2024-05-01T00:00:00+00:00","createdAt":1714521600000,)"
         R"("updatedAt":1714521600001})"},
        {json::to_json(std::vector<FolderTreeNode>{{bare, {{full, {}}}}}),
         "[{\"folder\":" + json::to_json(bare) + ",\"children\":[{\"folder\":" + json::to_json(full) +
             ",\"children\":[]}]}]"},
        {json::to_json(stats),
         R"({"folderId":"f1","lectureCount":2,"studyHours":2.0,"storageBytes":1048576,"flashcardCount":10,"quizCount":1,)"
         R"("noteCount":4,"completionPct":null,"computedAt":"2024-05-01 10:00:00"})"},
        {json::to_json(note),
         R"({"id":"n1","folderId":"f1","title":null,"bodyMd":"# Body\n","kind":"note","createdAt":"2024-05-01","updatedAt":"2024-05-02"})"},
        {json::to_json(FolderDashboard{bare, stats, {}, {}, {}, {}, std::nullopt}),
         "{\"folder\":" + json::to_json(bare) + ",\"statistics\":" + json::to_json(stats) +
             R"(,"recentLectures":[],"pinnedLectures":[],"recentChats":[],"recentNotes":[],"continueLearning":null})"},
        {json::to_json(
             Collection{"c1", "Exam prep", std::nullopt, "star", true, R"({"tag":"exam"})", -2147483648, "a", "b"}),
         R"({"id":"c1","name":"Exam prep","color":null,"icon":"star","is_smart":true,"smart_rule_json":"{\"tag\":\"exam\"}",)"
         R"("sort_order":-2147483648,"created_at":"a","updated_at":"b"})"},
        {json::to_json(
             std::vector<CollectionWithCount>{{"c1", "N", "red", std::nullopt, false, std::nullopt, 1, "a", "b", 7}}),
         R"([{"id":"c1","name":"N","color":"red","icon":null,"is_smart":false,"smart_rule_json":null,"sort_order":1,)"
         R"("created_at":"a","updated_at":"b","lecture_count":7}])"},
        {json::to_json(WorkspaceNote{"w1", "Ideas", "<p>a&amp;b</p>", true, {"x", "y"}, 1714521600000, 1714521600999}),
         R"({"id":"w1","title":"Ideas","content":"<p>a&amp;b</p>","isPinned":true,"tags":["x","y"],)"
         R"("createdAt":1714521600000,"updatedAt":1714521600999})"},
        // The scope's stored text travels inside a JSON string, its quotes escaped.
        {json::to_json(conv),
         R"({"id":"c1","title":"Chat","scopeType":"library","scopeRefJson":"\"library\"","isPinned":false,"isFavorite":true,)"
         R"("isArchived":false,"provider":"gemini","model":"m","createdAt":"t1","updatedAt":"t2"})"},
        {json::to_json(lecture_conv),
         R"({"id":"c2","title":"T","scopeType":"lecture","scopeRefJson":"{\"lecture\":\"L\\\"1\"}","isPinned":true,)"
         R"("isFavorite":false,"isArchived":true,"provider":"p","model":"m","createdAt":"a","updatedAt":"b"})"},
        {json::to_json(msg),
         R"({"id":"m1","role":"assistant","content":"Hi","createdAt":"2024-05-01","references":[]})"},
        {json::to_json(cited),
         R"({"id":"m2","role":"assistant","content":"See","createdAt":"t","references":[)"
         R"({"id":"r1","lectureId":"L1","timestampSeconds":null,"refType":"lecture","excerpt":null},)"
         R"({"id":"r2","lectureId":"L2","timestampSeconds":-1,"refType":"timestamp","excerpt":"ex"}]})"},
        {json::to_json(std::vector<RecentlyViewedItem>{{"L1", 1714521600000, std::nullopt}, {"L2", 0, "T"}}),
         R"([{"lectureId":"L1","viewedAt":1714521600000,"title":null},{"lectureId":"L2","viewedAt":0,"title":"T"}])"},
        {json::to_json(SavedPrompt{"p1", "Summarise", "Body", std::nullopt, false, true, "a", "b"}),
         R"({"id":"p1","name":"Summarise","body":"Body","category":null,"isFavorite":false,"isBuiltin":true,"createdAt":"a","updatedAt":"b"})"},
        {json::to_json(std::vector<Folder>{}), "[]"},
        // Escapes: quote, backslash, line break, tab, U+0001; the solidus and non-ASCII stay.
        {json::to_json(SavedPrompt{.name = "a\"b\\c\nd\te\x01/\xc3\xa9"}),
         "{\"id\":\"\",\"name\":\"a\\\"b\\\\c\\nd\\te\\u0001/\xc3\xa9\",\"body\":\"\",\"category\":null,"
         "\"isFavorite\":false,\"isBuiltin\":false,\"createdAt\":\"\",\"updatedAt\":\"\"}"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The rows have no
    // names, so the two printed texts are what identifies a failing one.
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);
}

}  // namespace
}  // namespace lumora::records
