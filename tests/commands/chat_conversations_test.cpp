// The conversation commands on a real database: the stored scope of every variant, the list
// filters, the single-statement commands (updated_at untouched, unknown ids), deletion and its
// cascade, the history with references, get-or-create, and both error styles.
#include <gtest/gtest.h>

#include "support/database_commands.hpp"
#include "support/expect_errors.hpp"

namespace lumora {
namespace {

using Ids = std::vector<std::string>;

// Calls the conversation commands and looks at the tables behind them. create and listed go
// through the dispatcher, while row and stored use SQL directly, so a test can compare what a
// command answers with what it wrote. The helpers paste their arguments into JSON or SQL without
// escaping: scopes and filters must be valid JSON already, and ids must not contain quotes.
class ChatConversationsTest : public test::DbCommandTest {
protected:
    // title_member is a whole JSON member, not just a title: passing "title":"" with the scope
    // "library" gives {"scope":"library","title":""}. When it is empty the member is left out,
    // which lets tests tell a missing title from a null or empty one.
    json::Value create(std::string_view scope, std::string_view title_member = "") {
        std::string args = std::string(R"({"scope":)") + std::string(scope);
        if (!title_member.empty()) args += "," + std::string(title_member);
        return ok_value("create_conversation", args + "}");
    }
    std::string create_id(std::string_view scope) { return create(scope).at("id").get<std::string>(); }
    // A conversation row with chosen times and flags.
    void row(std::string_view id, std::string_view created, std::string_view updated, int favorite = 0,
             int archived = 0, std::string_view scope_type = "library", std::string_view ref = R"("library")") {
        // The insert bypasses create_conversation because that command picks the id, times and
        // flags itself. is_pinned is not in the column list, so it takes the column's default and
        // a test that needs it sets it afterwards.
        auto conn = pool().acquire().value();
        auto st = conn->prepare(
            "INSERT INTO conversations (id, title, scope_type, scope_ref_json, is_favorite, is_archived, provider, "
            "model, created_at, updated_at) VALUES (?, 't', ?, ?, ?, ?, 'gemini', 'm', ?, ?)");
        // Positions count the question marks from 1; the title, provider and model are literals
        // and take no number. The flags are bound as integers, so values other than 0 and 1 can be
        // stored.
        st.bind(1, id)
            .bind(2, scope_type)
            .bind(3, ref)
            .bind(4, favorite)
            .bind(5, archived)
            .bind(6, created)
            .bind(7, updated);
        // A fatal assertion leaves only this helper, not the calling test, which goes on without
        // the row.
        ASSERT_TRUE(st.execute().ok());
    }
    // Keeps the ids in the order of the answer, so comparing them checks the sorting as well as
    // the selection.
    Ids listed(std::string_view filter) {
        return test::ids_of(ok_value("list_conversations", std::string(R"({"filter":)") + std::string(filter) + "}"));
    }
    // The column goes into the query as it stands. A missing row gives "(none)", which keeps it
    // apart from a row whose column is an empty text.
    std::string stored(std::string_view id, std::string_view column) {
        auto r = rows("SELECT " + std::string(column) + " FROM conversations WHERE id = '" + std::string(id) + "'");
        return r.empty() ? "(none)" : r.front();
    }
};

// The stored text matters beyond its meaning: get_or_create_lecture_conversation finds a
// conversation by the exact text, so equal scopes have to be written alike.
TEST_F(ChatConversationsTest, CreateStoresEveryScopeInItsOneForm) {
    struct Case {
        const char* scope;
        const char* type;
        const char* ref;
    };
    // Blanks between tokens disappear, while the order and the duplicates of a multi_lecture list
    // stay. Quotes inside a name are escaped again, and the object form {"library":null} becomes
    // the plain string "library".
    const Case cases[] = {
        {R"({"lecture":"L1"})", "lecture", R"({"lecture":"L1"})"},
        {R"({ "multi_lecture" : [ "a" , "b" , "a" ] })", "multi_lecture", R"({"multi_lecture":["a","b","a"]})"},
        {R"({"multi_lecture":[]})", "multi_lecture", R"({"multi_lecture":[]})"},
        {R"({"folder":"F \"quoted\""})", "folder", R"({"folder":"F \"quoted\""})"},
        {R"({"subject":"Math"})", "subject", R"({"subject":"Math"})"},
        {R"({"semester":"2024 S"})", "semester", R"({"semester":"2024 S"})"},
        {R"("library")", "library", R"("library")"},
        {R"({"library":null})", "library", R"("library")"},
    };
    for (const auto& c : cases) {
        const auto conv = create(c.scope);
        const std::string id = conv.at("id").get<std::string>();
        // The row and the answer are checked separately, since a command could store one form and
        // return another.
        EXPECT_EQ(stored(id, "scope_type"), c.type) << c.scope;
        EXPECT_EQ(stored(id, "scope_ref_json"), c.ref) << c.scope;
        EXPECT_EQ(conv.at("scopeType"), c.type) << c.scope;
        EXPECT_EQ(conv.at("scopeRefJson"), c.ref) << c.scope;
    }
}

TEST_F(ChatConversationsTest, CreateAnswersTheRecordItWrote) {
    const auto made = create(R"("library")");
    EXPECT_EQ(made.at("title"), "New Conversation");
    EXPECT_EQ(made.at("isPinned"), false);
    EXPECT_EQ(made.at("isFavorite"), false);
    EXPECT_EQ(made.at("isArchived"), false);
    EXPECT_EQ(made.at("provider"), "gemini");
    EXPECT_EQ(made.at("model"), "gemini-2.0-flash-lite");
    // A new conversation carries one and the same time in both fields.
    EXPECT_EQ(made.at("createdAt"), made.at("updatedAt"));
    EXPECT_TRUE(made.at("createdAt").get<std::string>().ends_with("+00:00"));
    // 36 is the length of a UUID in text form: 32 hex digits and 4 hyphens.
    EXPECT_EQ(made.at("id").get<std::string>().size(), 36u);
    // Read back, the row gives the same record, key for key.
    auto listed = ok_value("list_conversations", R"({"filter":{}})");
    // Must be fatal, because the next line reads the first element.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], made);

    // An empty title is a valid title and is kept; the default is used when the title is null or
    // missing.
    EXPECT_EQ(create(R"("library")", R"("title":"")").at("title"), "");
    EXPECT_EQ(create(R"("library")", R"("title":null)").at("title"), "New Conversation");
    EXPECT_EQ(create(R"("library")", R"("title":"Exam prep")").at("title"), "Exam prep");
}

TEST_F(ChatConversationsTest, ListFilters) {
    // The times are chosen so that the two columns disagree. Newest updated_at first gives fav,
    // archived, plain, fav-archived; newest created_at first would give fav-archived, archived,
    // fav, plain.
    row("plain", "2024-01-01T00:00:00+00:00", "2024-01-03T00:00:00+00:00");
    row("fav", "2024-01-01T00:00:01+00:00", "2024-01-05T00:00:00+00:00", 1);
    row("archived", "2024-01-01T00:00:02+00:00", "2024-01-04T00:00:00+00:00", 0, 1, "lecture", R"({"lecture":"L"})");
    // The favourite flag is 2 on purpose, a value that is neither of the two the filter compares
    // with.
    row("fav-archived", "2024-01-01T00:00:03+00:00", "2024-01-02T00:00:00+00:00", 2, 1, "folder", R"({"folder":"F"})");
    sql("UPDATE conversations SET is_pinned = 1 WHERE id = 'fav'");

    struct Case {
        const char* filter;
        Ids ids;
    };
    // A null member filters nothing, just like a missing one, and unknown members are ignored.
    // Several members must all match. fav-archived, with its flag of 2, appears under neither
    // isFavorite true nor false. The scope type is compared as one whole value and by case, so
    // "Library" and a text containing quotes match no row.
    const Case cases[] = {
        {"{}", {"fav", "archived", "plain", "fav-archived"}},
        {R"({"isPinned":null,"isFavorite":null,"isArchived":null,"scopeType":null,"other":1})",
         {"fav", "archived", "plain", "fav-archived"}},
        {R"({"isArchived":false})", {"fav", "plain"}},
        {R"({"isArchived":true})", {"archived", "fav-archived"}},
        {R"({"isFavorite":true})", {"fav"}},  // 2 is a favourite when read, but the filter compares with 1
        {R"({"isFavorite":false})", {"archived", "plain"}},
        {R"({"isPinned":true})", {"fav"}},
        {R"({"isPinned":false,"isFavorite":false,"isArchived":true})", {"archived"}},
        {R"({"scopeType":"lecture"})", {"archived"}},
        {R"({"scopeType":"folder","isArchived":true})", {"fav-archived"}},
        {R"({"scopeType":"lecture' OR '1'='1"})", {}},
        {R"({"scopeType":"Library"})", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(listed(c.filter), c.ids) << c.filter;
    // A stored flag above 1 reads as true.
    auto all = ok_value("list_conversations", R"({"filter":{"scopeType":"folder"}})");
    ASSERT_EQ(all.size(), 1u);
    // Reading turns the stored 2 into true, although the isFavorite filter above does not find
    // this row.
    EXPECT_EQ(all[0].at("isFavorite"), true);
}

TEST_F(ChatConversationsTest, SingleStatementCommands) {
    const std::string id = create_id(R"({"lecture":"L1"})");
    const std::string other = create_id(R"("library")");
    // Taken before any step, as the value that every later step must leave alone.
    const std::string updated = stored(id, "updated_at");
    struct Step {
        const char* command;
        std::string args;
        const char* column;
        const char* value;
    };
    // The steps run in order on one conversation and build on each other. The favourite command
    // runs twice and goes 0, 1, 0, so it flips the flag; the archive command runs twice and stays
    // at 1, so it sets it.
    const Step steps[] = {
        {"rename_conversation", R"({"id":")" + id + R"(","title":"Renamed"})", "title", "Renamed"},
        {"rename_conversation", R"({"id":")" + id + R"(","title":""})", "title", ""},
        {"toggle_conversation_favorite", R"({"id":")" + id + R"("})", "is_favorite", "1"},
        {"toggle_conversation_favorite", R"({"id":")" + id + R"("})", "is_favorite", "0"},
        {"archive_conversation", R"({"id":")" + id + R"("})", "is_archived", "1"},
        {"archive_conversation", R"({"id":")" + id + R"("})", "is_archived", "1"},
        {"change_conversation_scope", R"({"id":")" + id + R"(","scope":{ "multi_lecture":["x","y"] }})",
         "scope_ref_json", R"({"multi_lecture":["x","y"]})"},
        {"change_conversation_scope", R"({"id":")" + id + R"(","scope":"library"})", "scope_type", "library"},
    };
    for (const auto& s : steps) {
        // These commands have no result, and the dispatcher answers with the JSON text null.
        EXPECT_EQ(ok(s.command, s.args), "null") << s.command << " " << s.args;
        EXPECT_EQ(stored(id, s.column), s.value) << s.command << " " << s.args;
        EXPECT_EQ(stored(id, "updated_at"), updated) << s.command;
    }
    // The last step looked at scope_type alone. This checks that the reference changed with it and
    // no longer names the two lectures.
    EXPECT_EQ(stored(id, "scope_ref_json"), R"("library")");

    // An id that matches nothing succeeds and changes nothing.
    const auto before = rows(
        "SELECT id || title || is_favorite || is_archived || scope_ref_json || updated_at FROM "
        "conversations ORDER BY id");
    // One argument object serves all five commands: each takes the members it knows and ignores
    // the others.
    for (std::string command : {"rename_conversation", "delete_conversation", "toggle_conversation_favorite",
                                "archive_conversation", "change_conversation_scope"}) {
        EXPECT_EQ(ok(command, R"({"id":"nope","title":"x","scope":{"folder":"F"}})"), "null") << command;
    }
    EXPECT_EQ(rows("SELECT id || title || is_favorite || is_archived || scope_ref_json || updated_at FROM "
                   "conversations ORDER BY id"),
              before);
    // The second conversation was there during every step, so its title shows that the rename was
    // limited to the given id.
    EXPECT_EQ(stored(other, "title"), "New Conversation");
}

TEST_F(ChatConversationsTest, HistoryAndDeletion) {
    lecture("L1");
    lecture("L2");
    const std::string id = create_id(R"("library")");
    const std::string other = create_id(R"("library")");
    // The bundle has to exist before message m4 names it, and it is checked again after the
    // deletion.
    sql("INSERT INTO context_bundles (id, scope_hash, query_hash, assembled_context, lecture_ids_json, created_at, "
        "expires_at) VALUES ('b1', '1', '2', 'ctx', '[]', 't', 't')");
    // Inserted out of time order; the two at the same time keep the order they were stored in.
    sql("INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES "
        "('m3', '" +
        id +
        "', 'user', 'third', '2024-01-01T00:00:03+00:00'), "
        "('m1', '" +
        id +
        "', 'user', 'first', '2024-01-01T00:00:01+00:00'), "
        "('m2b', '" +
        id +
        "', 'user', 'same time, stored first', '2024-01-01T00:00:02+00:00'), "
        "('m2a', '" +
        id +
        "', 'user', 'same time, stored second', '2024-01-01T00:00:02+00:00'), "
        "('x1', '" +
        other + "', 'user', 'elsewhere', '2024-01-01T00:00:00+00:00')");
    // Inserted on its own because it is the one message that carries a context bundle.
    sql("INSERT INTO messages (id, conversation_id, role, content, context_bundle_id, created_at) VALUES "
        "('m4', '" +
        id + "', 'assistant', 'answer', 'b1', '2024-01-01T00:00:04+00:00')");
    // Stored in the order 1, 0, 5 of sort_order, so the history has to sort them. The gap between
    // 1 and 5 shows that the numbers need not be consecutive.
    sql("INSERT INTO message_references (id, message_id, lecture_id, timestamp_seconds, ref_type, excerpt, sort_order) "
        "VALUES ('r2', 'm4', 'L2', 42, 'ocr', NULL, 1), ('r0', 'm4', 'L1', NULL, 'transcript', 'quote', 0), "
        "('r9', 'm4', 'L1', 7, 'code', 'last', 5)");

    // Compared as raw text, so key order, explicit nulls and empty reference lists count too. m2b
    // comes before m2a because it was stored first; ordering equal times by id would swap them.
    // Message x1 is absent as it belongs to the other conversation.
    const auto history = ok("get_conversation_history", R"({"conversationId":")" + id + R"("})");
    EXPECT_EQ(
        history,
        R"([{"id":"m1","role":"user","content":"first","createdAt":"2024-01-01T00:00:01+00:00","references":[]},)"
        R"({"id":"m2b","role":"user","content":"same time, stored first","createdAt":"2024-01-01T00:00:02+00:00","references":[]},)"
        R"({"id":"m2a","role":"user","content":"same time, stored second","createdAt":"2024-01-01T00:00:02+00:00","references":[]},)"
        R"({"id":"m3","role":"user","content":"third","createdAt":"2024-01-01T00:00:03+00:00","references":[]},)"
        R"({"id":"m4","role":"assistant","content":"answer","createdAt":"2024-01-01T00:00:04+00:00","references":[)"
        R"({"id":"r0","lectureId":"L1","timestampSeconds":null,"refType":"transcript","excerpt":"quote"},)"
        R"({"id":"r2","lectureId":"L2","timestampSeconds":42,"refType":"ocr","excerpt":null},)"
        R"({"id":"r9","lectureId":"L1","timestampSeconds":7,"refType":"code","excerpt":"last"}]}])");
    // An unknown conversation is an empty history, not an error.
    EXPECT_EQ(ok("get_conversation_history", R"({"conversationId":"nope"})"), "[]");

    EXPECT_EQ(ok("delete_conversation", R"({"id":")" + id + R"("})"), "null");
    EXPECT_EQ(ok("get_conversation_history", R"({"conversationId":")" + id + R"("})"), "[]");
    // References hang on messages, not on the conversation, so this shows that the deletion
    // reaches two levels down.
    EXPECT_EQ(count("SELECT count(*) FROM message_references"), 0);
    // The bundle outlives the message that used it; deleting a conversation does not remove it.
    EXPECT_EQ(count("SELECT count(*) FROM context_bundles WHERE id = 'b1'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM messages WHERE conversation_id = '" + other + "'"), 1);
    // The search entries go with their messages: five of the six are deleted and the one for x1 is
    // left.
    EXPECT_EQ(count("SELECT count(*) FROM global_search_index WHERE entity_type = 'message'"), 1);
}

TEST_F(ChatConversationsTest, GetOrCreateLectureConversation) {
    auto get = [&](std::string_view lecture) {
        return ok_value("get_or_create_lecture_conversation", R"({"lectureId":")" + std::string(lecture) + R"("})");
    };
    // First call creates, the next finds it.
    const auto first = get("L1");
    EXPECT_EQ(first.at("title"), "Lecture Chat");
    EXPECT_EQ(first.at("scopeRefJson"), R"({"lecture":"L1"})");
    // The whole record is compared, so finding a conversation must not change its title or its
    // updatedAt.
    EXPECT_EQ(get("L1"), first);
    EXPECT_EQ(count("SELECT count(*) FROM conversations"), 1);

    struct Case {
        const char* what;
        std::string setup;  // rows added before the call, for lecture L2 unless said
        const char* lecture;
        const char* expected_id;  // nullptr: a new conversation
    };
    // Rows from earlier cases stay in the table, so each case uses a lecture of its own. In the
    // case with blanks, { "lecture": "D" } means the same JSON as the key {"lecture":"D"} but is a
    // different text, so a second conversation is created.
    const Case cases[] = {
        {"archived is found", R"(('arch', 'lecture', '{"lecture":"A"}', 1, '2024-01-01T00:00:00+00:00'))", "A", "arch"},
        {"the newer of two by created_at",
         R"(('old', 'lecture', '{"lecture":"B"}', 0, '2024-01-01T00:00:00+00:00'), )"
         R"(('new', 'lecture', '{"lecture":"B"}', 0, '2024-02-01T00:00:00+00:00'))",
         "B", "new"},
        {"multi_lecture with only that lecture is not it",
         R"(('multi', 'multi_lecture', '{"multi_lecture":["C"]}', 0, '2024-01-01T00:00:00+00:00'))", "C", nullptr},
        {"a stored text with blanks is not the key",
         R"(('blanks', 'lecture', '{ "lecture": "D" }', 0, '2024-01-01T00:00:00+00:00'))", "D", nullptr},
        {"an unknown lecture still gets one", "", "no-such-lecture", nullptr},
    };
    for (const auto& c : cases) {
        // setup is a list of value tuples with five fields. SQLite names the columns of a VALUES
        // list column1, column2 and so on, which lets the SELECT add the fixed fields and use the
        // creation time for updated_at as well.
        if (!c.setup.empty())
            sql("INSERT INTO conversations (id, scope_type, scope_ref_json, is_archived, created_at, title, provider, "
                "model, updated_at) SELECT column1, column2, column3, column4, column5, 't', 'p', 'm', column5 FROM "
                "(VALUES " +
                c.setup + ")");
        // Counted after the setup rows went in, so any difference comes from the call alone.
        const auto before = count("SELECT count(*) FROM conversations");
        const auto got = get(c.lecture);
        if (c.expected_id) {
            EXPECT_EQ(got.at("id"), c.expected_id) << c.what;
            EXPECT_EQ(count("SELECT count(*) FROM conversations"), before) << c.what;
        } else {
            EXPECT_EQ(got.at("title"), "Lecture Chat") << c.what;
            EXPECT_EQ(got.at("scopeRefJson"), R"({"lecture":")" + std::string(c.lecture) + R"("})") << c.what;
            EXPECT_EQ(count("SELECT count(*) FROM conversations"), before + 1) << c.what;
        }
    }
    // One made by create_conversation over the same lecture is found.
    const std::string made = create_id(R"({"lecture":"E"})");
    // It still has the title "New Conversation", not "Lecture Chat", so the lookup goes by scope
    // and not by title.
    EXPECT_EQ(get("E").at("id"), made);
}

TEST_F(ChatConversationsTest, DatabaseFailuresInTheirTwoStyles) {
    // Has to be created before the triggers exist. The update and delete triggers fire per
    // affected row, so without this row those commands would match nothing and succeed.
    const std::string id = create_id(R"("library")");
    sql("DROP TABLE message_references");
    // Each trigger aborts one kind of write to conversations, which makes the commands fail inside
    // the database while the table itself stays readable.
    for (const char* op : {"INSERT", "UPDATE", "DELETE"})
        sql(std::string("CREATE TRIGGER fail_") + op + " BEFORE " + op +
            " ON conversations BEGIN SELECT RAISE(ABORT, 'injected'); END");
    const std::string injected = "error returned from database: (code: 1811) injected";
    const std::string id_args = R"({"id":")" + id + R"("})";
    // Reading the history, creating and get-or-create pass on the database text as it is. The
    // history fails even for an unknown id, which gives an empty list when the table is there.
    test::expect_errors(*this, {
                                   {"get_conversation_history", R"({"conversationId":"c"})",
                                    "error returned from database: (code: 1) no such table: message_references"},
                                   {"create_conversation", R"({"scope":"library"})", injected.c_str()},
                                   {"get_or_create_lecture_conversation", R"({"lectureId":"L"})", injected.c_str()},
                               });
    // The five single-statement commands put this prefix before the same database text.
    const std::string internal = "Internal error: " + injected;
    // The table below holds plain pointers from c_str(), so the strings behind them must live
    // until the call is over.
    const std::string rename_args = R"({"id":")" + id + R"(","title":"x"})";
    const std::string scope_args = R"({"id":")" + id + R"(","scope":"library"})";
    test::expect_errors(*this, {
                                   {"rename_conversation", rename_args.c_str(), internal.c_str()},
                                   {"toggle_conversation_favorite", id_args.c_str(), internal.c_str()},
                                   {"archive_conversation", id_args.c_str(), internal.c_str()},
                                   {"change_conversation_scope", scope_args.c_str(), internal.c_str()},
                                   {"delete_conversation", id_args.c_str(), internal.c_str()},
                               });
    // The one row from the start is left: the refused inserts added nothing and the refused delete
    // removed nothing.
    EXPECT_EQ(count("SELECT count(*) FROM conversations"), 1);
    // The triggers do not affect reads, so listing can only be made to fail by removing the table.
    // This comes last because the checks above need it.
    sql("DROP TABLE conversations");
    EXPECT_EQ(fails("list_conversations", R"({"filter":{}})"),
              "error returned from database: (code: 1) no such table: conversations");
}

}  // namespace
}  // namespace lumora
