// Argument reading of the intelligence, chat, study, search, artifact and export commands
// through the real dispatcher, before their bodies exist: a bad argument gives its exact
// error, never "not implemented", and the first failing key in declaration order wins.
#include <gtest/gtest.h>

#include "database/state.hpp"
#include "support/command_harness.hpp"
#include "support/database.hpp"
#include "support/expect_errors.hpp"

namespace lumora {
namespace {

// Gives the harness a migrated database inside its own directory. The state is held by a shared
// pointer, so it stays alive after this function returns.
void manage_database(test::CommandHarness& h) {
    h.ctx().manage_db(std::make_shared<DbState>(DbState{test::migrated_pool(h.dir().path())}));
}

// With the database in place, what is left to fail is the arguments. Texts are compared whole, so
// the argument name, the command name and the reader's message are all fixed, including which of
// several bad arguments is named.
TEST(ArgsCommandsTest, BadArgumentsGiveTheirExactText) {
    test::CommandHarness h;
    // Needed for commands that look up the state before their arguments, such as universal_search.
    // Without a database they would answer with the missing state, as the second test shows, and
    // the expected argument errors would never appear.
    manage_database(h);
    // Each entry is a command, the JSON sent and the exact error. Some send two faults to fix the
    // order: run_study_action with a bad action and scope 5 names the action, and only with a
    // valid action does it name the scope. Numbers sit just past a limit: 256 for a u8, whose
    // highest value is 255, and 4294967296 for a u32, which ends at 4294967295. A key sent as null
    // gives a type error, while an absent key gives "missing required key", so the two must not be
    // merged.
    test::expect_errors(
        h,
        {
            {"ai_chat_send", R"({"input":{"prompt":"q"}})",
             "invalid args `input` for command `ai_chat_send`: missing field `history`"},
            {"ai_chat_send", "{}",
             "invalid args `input` for command `ai_chat_send`: command ai_chat_send missing required key input"},
            {"grill_me_interaction", R"({"lectureId":"l","userMessage":"m","history":[{"role":"user"}]})",
             "invalid args `history` for command `grill_me_interaction`: missing field `content`"},
            {"send_global_memory_chat", R"({"prompt":"p","history":"x"})",
             R"(invalid args `history` for command `send_global_memory_chat`: invalid type: string "x", expected a sequence)"},
            {"detect_decisions_live", R"({"input":{"transcriptBuffer":"t"}})",
             "invalid args `input` for command `detect_decisions_live`: missing field `transcript_buffer`"},
            {"analyze_interview_live", R"({"input":[]})",
             "invalid args `input` for command `analyze_interview_live`: invalid length 0, expected struct "
             "AnalyzeInterviewInput with 1 element"},
            {"list_conversations", R"({"filter":null})",
             "invalid args `filter` for command `list_conversations`: invalid type: null, expected struct "
             "ConversationFilter"},
            {"create_conversation", R"({"scope":"lecture","title":"t"})",
             "invalid args `scope` for command `create_conversation`: invalid type: unit variant, expected newtype "
             "variant"},
            {"create_conversation", R"({"scope":"library","title":5})",
             "invalid args `title` for command `create_conversation`: invalid type: integer `5`, expected a string"},
            {"change_conversation_scope", R"({"scope":"library"})",
             "invalid args `id` for command `change_conversation_scope`: command change_conversation_scope missing "
             "required key id"},
            {"resolve_scope_lectures", R"({"scope":{"lecture":"a","folder":"b"}})",
             "invalid args `scope` for command `resolve_scope_lectures`: invalid value: map, expected map with a "
             "single key"},
            {"start_scoped_chat", R"({"scope":"collection","lectureIds":[]})",
             "invalid args `scope` for command `start_scoped_chat`: unknown variant `collection`, expected one of "
             "`Lecture`, `Folder`, `Collection`, `Subject`, `Semester`, `Library`"},
            {"start_scoped_chat", R"({"scope":"Collection"})",
             "invalid args `lectureIds` for command `start_scoped_chat`: command start_scoped_chat missing required "
             "key "
             "lectureIds"},
            {"run_study_action", R"({"action":"cheat_sheet","scope":5})",
             "invalid args `action` for command `run_study_action`: unknown variant `cheat_sheet`, expected one of "
             "`summary`, `flashcards`, `quiz`, `cheatSheet`"},
            {"run_study_action", R"({"action":"quiz","scope":5})",
             "invalid args `scope` for command `run_study_action`: invalid type: integer `5`, expected string or map"},
            {"save_session_state", R"({"session":{"lectureId":"l","videoTimestampMs":1.5}})",
             "invalid args `session` for command `save_session_state`: invalid type: floating point `1.5`, expected "
             "i64"},
            {"quiz_sessions_complete", R"({"sessionId":"s","answers":[{"quizId":"q"}]})",
             "invalid args `answers` for command `quiz_sessions_complete`: missing field `submittedAnswer`"},
            {"flashcards_review", R"({"id":"c","rating":256})",
             "invalid args `rating` for command `flashcards_review`: invalid value: integer `256`, expected u8"},
            {"generate_night_before_plan", R"({"windowMinutes":-1})",
             "invalid args `windowMinutes` for command `generate_night_before_plan`: invalid value: integer `-1`, "
             "expected u32"},
            {"quiz_sessions_create", R"({"lectureId":"l","mode":"exam","timeLimitSeconds":"60"})",
             R"(invalid args `timeLimitSeconds` for command `quiz_sessions_create`: invalid type: string "60", expected i64)"},
            {"universal_search", R"({"filters":5})",
             "invalid args `query` for command `universal_search`: command universal_search missing required key "
             "query"},
            {"universal_search", R"({"query":"q","filters":null,"sort":"newest","limitPerType":5})",
             "invalid args `filters` for command `universal_search`: invalid type: null, expected struct "
             "SearchFilters"},
            {"universal_search", R"({"query":"q","filters":{"dateRange":["a"]},"sort":"newest","limitPerType":5})",
             "invalid args `filters` for command `universal_search`: invalid length 1, expected a tuple of size 2"},
            {"universal_search", R"({"query":"q","filters":{},"limitPerType":5})",
             "invalid args `sort` for command `universal_search`: command universal_search missing required key sort"},
            {"universal_search", R"({"query":"q","filters":{},"sort":"Newest","limitPerType":5})",
             "invalid args `sort` for command `universal_search`: unknown variant `Newest`, expected one of "
             "`relevance`, "
             "`newest`, `oldest`, `alphabetical`, `duration`, `popularity`"},
            {"universal_search", R"({"query":"q","filters":{},"sort":"newest","limitPerType":4294967296})",
             "invalid args `limitPerType` for command `universal_search`: invalid value: integer `4294967296`, "
             "expected u32"},
            {"universal_search", R"({"query":"q","filters":{},"sort":"newest","limitPerType":5,"cursor":1})",
             "invalid args `cursor` for command `universal_search`: invalid type: integer `1`, expected a string"},
            {"search_library", R"({"query":"q","filters":{},"sort":{"field":1,"descending":0},"limit":1})",
             "invalid args `sort` for command `search_library`: invalid type: integer `0`, expected a boolean"},
            {"search_library", R"({"query":"q","filters":{},"sort":{"field":"f","descending":true},"cursor":null})",
             "invalid args `limit` for command `search_library`: command search_library missing required key limit"},
            {"summarize_search_results", R"({"query":"q","results":[{"entityType":"a","score":true}]})",
             "invalid args `results` for command `summarize_search_results`: invalid type: boolean `true`, expected "
             "f32"},
            {"soundbites_create",
             R"({"lectureId":"l","title":"t","startMs":0,"endMs":2.5,"transcriptExcerpt":"","color":"red"})",
             "invalid args `endMs` for command `soundbites_create`: invalid type: floating point `2.5`, expected i64"},
            {"detect_patterns", R"({"scope":{"multi_lecture":"a"}})",
             R"(invalid args `scope` for command `detect_patterns`: invalid type: string "a", expected a sequence)"},
            {"folder_export", R"({"id":"f","dest":"/tmp/x.zip","options":{"includeMedia":true}})",
             "invalid args `options` for command `folder_export`: missing field `includeStudyMaterials`"},
            {"folder_export", R"({"id":"f","options":{"includeMedia":true}})",
             "invalid args `dest` for command `folder_export`: command folder_export missing required key dest"},
            {"push_task_to_notion", R"({"input":{"token":"t","pageId":"a","page_id":"b","title":"x","content":"y"}})",
             "invalid args `input` for command `push_task_to_notion`: duplicate field `pageId`"},
            {"push_to_composio", R"({"input":{"task":"t","owner":"o","destination":"d"}})",
             "invalid args `input` for command `push_to_composio`: missing field `priority`"},
            {"execute_integration",
             R"({"input":{"pluginId":"lumora.slack","action":"export","payload":{},"authToken":"x"}})",
             "invalid args `input` for command `execute_integration`: missing field `plugin_id`"},
            {"generate_highlights_reel", R"({"lectureId":"l","segments":{},"dest":"/tmp/r"})",
             "invalid args `segments` for command `generate_highlights_reel`: invalid type: map, expected a sequence"},
            {"generate_highlights_reel", R"({"lectureId":"l","segments":[{"startMs":1.5,"endMs":2,"label":"x"}]})",
             "invalid args `segments` for command `generate_highlights_reel`: invalid type: floating point `1.5`, "
             "expected i64"},
            {"generate_highlights_reel", R"({"lectureId":"l","segments":[]})",
             "invalid args `dest` for command `generate_highlights_reel`: command generate_highlights_reel missing "
             "required key dest"},
        });
}

// Fixes where each command looks up its state among its arguments. Without a database, a command
// that reads the state first hides a bad argument behind the missing state, and one that reads it
// last reports the bad argument. Moving the state parameter in a command's declaration changes
// which error a caller sees, and this test would then fail.
TEST(ArgsCommandsTest, DatabaseStateIsReadInItsPlace) {
    test::CommandHarness h;  // no database
    // The braces are a placeholder for the command name, filled in by missing_state. The text has
    // no other pair of braces, so a search for the first one finds the right place.
    const std::string missing =
        "state not managed for field `state` on command `{}`. You must call `.manage()` "
        "before using this command";
    // Works on a copy, so the template can be used again for the next command.
    auto missing_state = [&](const std::string& command) {
        std::string text = missing;
        // replace() returns a reference to the local string, but the lambda's deduced return type
        // is a plain string, so the caller gets its own copy and nothing dangles. Declaring the
        // return type as a reference would break that.
        return text.replace(text.find("{}"), 2, command);
    };
    // `error` is a std::string because some entries are literals and others are put together by
    // missing_state while the table is built. The other two members point at literals, which live
    // as long as the program.
    struct Case {
        const char* command;
        const char* args;
        std::string error;
    };
    // Several commands appear twice, once with a bad argument and once with good ones.
    // create_conversation with scope "lecture" gets an argument error, because that variant needs
    // an id, while "library" stands alone and gets as far as the missing state. The good
    // push_to_composio call sends its input as a list of four values in place of an object, which
    // is accepted as well. For universal_search the null filters are an argument error in the
    // first test, but here the state comes first and hides them.
    const Case cases[] = {
        // `state` after the sent arguments: a bad argument is still reported, then the state.
        {"save_session_state", "{}",
         "invalid args `session` for command `save_session_state`: command save_session_state missing required key "
         "session"},
        {"create_conversation", R"({"scope":"lecture"})",
         "invalid args `scope` for command `create_conversation`: invalid type: unit variant, expected newtype "
         "variant"},
        {"create_conversation", R"({"scope":"library"})", missing_state("create_conversation")},
        {"search_query", R"({"query":"q","mode":1})",
         "invalid args `mode` for command `search_query`: invalid type: integer `1`, expected a string"},
        {"search_query", R"({"query":"q"})", missing_state("search_query")},
        {"push_to_composio", "{}",
         "invalid args `input` for command `push_to_composio`: command push_to_composio missing required key input"},
        {"push_to_composio", R"({"input":["t","o","p","d"]})", missing_state("push_to_composio")},
        // After the application handle, which is always there.
        {"ai_chat_send", R"({"input":{"prompt":"q"}})",
         "invalid args `input` for command `ai_chat_send`: missing field `history`"},
        {"ai_chat_send", R"({"input":{"prompt":"q","history":[]}})", missing_state("ai_chat_send")},
        {"execute_agentic_action", R"({"task":"t","context":"c"})", missing_state("execute_agentic_action")},
        {"generate_highlights_reel", R"({"lectureId":"l","segments":[],"dest":"/tmp/r"})",
         missing_state("generate_highlights_reel")},
        // `state` first: the missing state is reported before any argument is read.
        {"universal_search", R"({"query":"q","filters":null})", missing_state("universal_search")},
        {"rebuild_search_index", "{}", missing_state("rebuild_search_index")},
        {"recently_viewed_add", R"({"lectureId":5})", missing_state("recently_viewed_add")},
        {"folder_export", "{}", missing_state("folder_export")},
    };
    // One harness serves all cases, so no case may add a database, or the ones after it would no
    // longer miss their state.
    for (const auto& c : cases) {
        auto a = h.invoke(c.command, c.args);
        // Both checks print the command and its arguments, since the command name alone does not
        // tell which row failed.
        EXPECT_FALSE(a.ok) << c.command << " " << c.args;
        EXPECT_EQ(a.error_text(), c.error) << c.command << " " << c.args;
    }
    // Commands that take only the application handle read their arguments, then find no
    // database and answer as a command whose state is missing.
    auto a = h.invoke("resolve_scope_lectures", R"({"scope":"library"})");
    // The scope is valid here, so the only thing left to report is the database. The text must be
    // the same as for a command that declares the state itself, so a caller cannot tell the two
    // kinds apart.
    EXPECT_EQ(a.error_text(), missing_state("resolve_scope_lectures"));
    // The content is empty on purpose. The answer is still the missing state, so an empty message
    // is not reported ahead of the database.
    a = h.invoke("send_message", R"({"conversationId":"c","content":""})");
    EXPECT_EQ(a.error_text(), missing_state("send_message"));
    // The counterpart to the two calls above: with its input absent, the command must name that
    // argument and not the database, which shows that arguments are read first in this kind of
    // command too.
    a = h.invoke("execute_integration", "{}");
    EXPECT_EQ(a.error_text(),
              "invalid args `input` for command `execute_integration`: command execute_integration missing required "
              "key input");
}

}  // namespace
}  // namespace lumora
