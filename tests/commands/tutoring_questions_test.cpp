// ai_chat_send, folder_chat_send and global_ask_ai through the dispatcher: the prompts the
// fake model received, the one ai_chat_chunk event each sends, the folder question's own
// Gemini request, and their failures.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "services/ai/service.hpp"
#include "support/database.hpp"
#include "services/chat/questions.hpp"
#include "tutoring_fixture.hpp"

namespace lumora {
namespace {

using fake::Route;
using Lines = std::vector<std::string>;

// The helpers store rows directly, so a test controls which lectures a folder holds and what
// content each has. The commands then run through the dispatcher and are judged by the recorded
// requests and events.
class QuestionsTest : public test::TutoringTest {
protected:
    // The defaults describe a row the folder question accepts: status "done" and type
    // "lecture_intelligence". Tests change one of them at a time to make the row ineligible.
    void artifact(std::string_view id, std::string_view lecture, std::string_view content, int version = 1,
                  std::string_view status = "done", std::string_view type = "lecture_intelligence") {
        // generated_at is the same for all rows, so between equal versions it cannot decide which
        // one wins.
        sql("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used, "
            "version, status) VALUES (" +
            test::quote_sql(id) + ", " + test::quote_sql(lecture) + ", " + test::quote_sql(type) + ", " + test::quote_sql(content) +
            ", 1, 'm', " + std::to_string(version) + ", " + test::quote_sql(status) + ")");
    }
    // Folder F with child C and grandchild G.
    void folders() {
        // The chain F, C, G gives two levels below F, enough to tell "direct children" from "all
        // descendants"; O is a separate root.
        sql("INSERT INTO folders (id, name, parent_id) VALUES ('F', 'Top', NULL), ('C', 'Child', 'F'), "
            "('G', 'Grandchild', 'C'), ('O', 'Other', NULL)");
    }
    // Creates the lecture first and then moves it, as the update would match no row otherwise.
    void filed(std::string_view lecture_id, std::string_view folder) {
        lecture(lecture_id, "T");
        sql("UPDATE lectures SET folder_id = '" + std::string(folder) + "' WHERE id = '" + std::string(lecture_id) +
            "'");
    }
    // folder and prompt are plain text and get quoted here, while history is inserted as raw JSON
    // and must already be a valid array.
    std::string folder_args(std::string_view folder, std::string_view prompt = "What links them?",
                            std::string_view history = "[]") {
        return R"({"input":{"folderId":)" + json::quote(folder) + R"(,"prompt":)" + json::quote(prompt) +
               R"(,"history":)" + std::string(history) + "}}";
    }
};

TEST_F(QuestionsTest, ConversationPromptOfALectureQuestion) {
    struct Case {
        const char* history;
        const char* expected;
    };
    // The frame ends with an open "Assistant:" line for the model to continue. Whether the prompt
    // gets a line of its own depends only on the content of the last message: "Q1" differs from
    // "Why?", so "User: Why?" is added, while a last message "Why?" suppresses it.
    const Case cases[] = {
        {"[]", "User: Why?\nAssistant:"},
        // The last message already holds the prompt, whatever its role: no second "User:" line.
        {R"([{"role":"user","content":"Why?"}])", "User: Why?\nAssistant:"},
        {R"([{"role":"assistant","content":"Why?"}])", "Assistant: Why?\nAssistant:"},
        // Only "user" is the user; "User" is the other side.
        {R"([{"role":"User","content":"Hi"},{"role":"model","content":"Hello"},{"role":"user","content":"Q1"}])",
         "Assistant: Hi\nAssistant: Hello\nUser: Q1\nUser: Why?\nAssistant:"},
        // Equal to an earlier message only: the prompt is added.
        {R"([{"role":"user","content":"Why?"},{"role":"assistant","content":"Because"}])",
         "User: Why?\nAssistant: Because\nUser: Why?\nAssistant:"},
    };
    for (const auto& c : cases) {
        ai.fake.clear_requests();
        model_answers("ok");
        // The lecture id matches no row on purpose, which keeps the system prompt constant while
        // the history varies.
        EXPECT_EQ(ok("ai_chat_send", std::string(R"({"input":{"lectureId":"missing","prompt":"Why?","history":)") +
                                         c.history + "}}"),
                  "null");
        const auto calls = model_calls();
        ASSERT_EQ(calls.size(), 1u) << c.history;
        EXPECT_EQ(calls[0].second, c.expected) << c.history;
        // The same text the AI layer builds for chat_with_history.
        auto history = json::decode_text<std::vector<args::ChatMessage>>(c.history);
        // The decoded list is dereferenced below, so a failed decode has to stop the test here.
        ASSERT_TRUE(history.ok());
        // Ties the command's prompt to the shared builder: if one changes its format without the
        // other, one of the two comparisons fails.
        EXPECT_EQ(ai::build_chat_prompt(*history, "Why?"), c.expected);
        // A lecture that does not exist is answered from the placeholder context.
        EXPECT_EQ(calls[0].first, chat::lecture_tutor_prompt("No lecture context available."));
    }
}

TEST_F(QuestionsTest, LectureQuestionTurnsMarkersIntoReferences) {
    lecture("L1", "Photosynthesis");
    sql("INSERT INTO transcripts (id, lecture_id, content) VALUES ('t1', 'L1', 'Light drives the reaction')");
    // Covers each form of marker. The value starts after the second colon and may contain more, so
    // timestamp:12:30 gives "timestamp" and "12:30". A closed marker without a value is removed
    // but yields no reference, and an unclosed one stays as text.
    model_answers("  Light [REF:timestamp:12:30] matters [REF:nocolon] and [REF:screenshot:s1]. Also [REF:open ");
    EXPECT_EQ(ok("ai_chat_send", R"({"input":{"lectureId":"L1","prompt":"Why light?","history":[]}})"), "null");

    const auto calls = model_calls();
    ASSERT_EQ(calls.size(), 1u);
    // An empty context yields just the fixed instructions. They stand before the context, so they
    // can serve as the expected prefix without repeating their wording.
    const std::string prefix = chat::lecture_tutor_prompt("");
    EXPECT_TRUE(calls[0].first.starts_with(prefix + "# Lecture: Photosynthesis\n")) << calls[0].first;
    EXPECT_NE(calls[0].first.find("Light drives the reaction"), std::string::npos);
    // Removing a marker leaves the spaces on both sides of it, hence the double spaces and the one
    // before the full stop. The outer white space of the answer is trimmed.
    EXPECT_EQ(events(), (Lines{chunk_event("Light  matters  and . Also [REF:open",
                                           R"([{"refType":"timestamp","value":"12:30"},)"
                                           R"({"refType":"screenshot","value":"s1"}])")}));
}

// Without a lecture the markers are not parsed: they stay in the chunk, and the event has no
// "references" key at all, not even an empty list.
TEST_F(QuestionsTest, GeneralTutorSendsTheChunkAlone) {
    model_answers("Think of it as [REF:timestamp:1] a pump.");
    EXPECT_EQ(ok("ai_chat_send", R"({"input":{"prompt":"Explain pumps","history":[]}})"), "null");
    EXPECT_EQ(model_calls(), (std::vector<std::pair<std::string, std::string>>{
                                 {std::string(chat::kGeneralTutorPrompt), "User: Explain pumps\nAssistant:"}}));
    EXPECT_EQ(events(), (Lines{R"(ai_chat_chunk {"chunk":"Think of it as [REF:timestamp:1] a pump."})"}));
    // The input in its array form, without a lecture.
    model_answers("Again");
    // The array form is positional: lecture id, prompt, history. A null in the first place selects
    // the general tutor just as a missing lectureId does.
    EXPECT_EQ(ok("ai_chat_send", R"({"input":[null,"Explain pumps",[]]})"), "null");
    // The first event is still recorded, so only the newest one is compared.
    EXPECT_EQ(events().back(), R"(ai_chat_chunk {"chunk":"Again"})");
}

TEST_F(QuestionsTest, AFailedModelCallSendsNoEvent) {
    (void)ai.store->remove("gemini_api_key");
    // With the Gemini key gone and both Ollama routes failing as well as OpenAI, no fallback can
    // answer, which is what it takes to reach the all-providers error.
    ai.use_local_servers(pool());
    // Standing replies are used because three commands follow and each may try a route again.
    ai.fake.always(Route::OpenAiChat, fake::reply::openai_error(500, "down"));
    ai.fake.always(Route::OllamaGenerate, fake::reply::ollama_error(500, "down"));
    ai.fake.always(Route::OllamaChat, fake::reply::ollama_error(500, "down"));
    const std::string all_failed = "Internal error: " + std::string(ai::kAllProvidersFailed);
    // Lecture L1 does not exist, but that alone is no error; the failure reported is the model's.
    EXPECT_EQ(fails("ai_chat_send", R"({"input":{"lectureId":"L1","prompt":"q","history":[]}})"), all_failed);
    EXPECT_EQ(fails("ai_chat_send", R"({"input":{"prompt":"q","history":[]}})"), all_failed);
    EXPECT_EQ(fails("global_ask_ai", R"({"query":"q"})"), all_failed);
    // The event is sent only after an answer has arrived, so a failure leaves the interface
    // without a partial or empty chunk.
    EXPECT_TRUE(events().empty());
}

// One lecture is filed at each level and one in an unrelated folder, each with a summary naming
// its id, so the system text shows which lectures were collected.
TEST_F(QuestionsTest, FolderQuestionRequest) {
    folders();
    filed("LF", "F");
    filed("LC", "C");
    filed("LG", "G");
    filed("LO", "O");
    for (const char* id : {"LF", "LC", "LG", "LO"})
        artifact(std::string("a-") + id, id, std::string(R"({"summary":"About )") + id + R"("})");
    // The reply is scripted on the Gemini route although OpenAI is the preferred provider: this
    // command calls Gemini itself and does not follow that setting.
    ai.fake.script(Route::GeminiGenerate, fake::reply::gemini_text("They share [REF:x:y] light."));

    EXPECT_EQ(ok("folder_chat_send",
                  folder_args("F", "What links them?",
                              R"([{"role":"user","content":"Hi"},{"role":"User","content":"Me"},)"
                              R"({"role":"assistant","content":"Yes"}])")),
              "null");
    const auto sent = ai.fake.requests(Route::GeminiGenerate);
    ASSERT_EQ(sent.size(), 1u);
    const auto& r = sent[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1beta/models/gemini-2.0-flash:generateContent");
    // The empty query string, the header and the search of the body together establish that the
    // key travels in the header alone.
    EXPECT_EQ(r.query, "");
    EXPECT_EQ(r.header("x-goog-api-key"), "AIza-folder-key");
    EXPECT_EQ(r.body.find("AIza-folder-key"), std::string::npos);
    // The body is dereferenced from here on, so the test has to stop if it was not JSON.
    ASSERT_TRUE(r.json);
    Lines turns;
    for (const auto& c : r.json->at("contents"))
        turns.push_back(c.at("role").get<std::string>() + ":" + c.at("parts")[0].at("text").get<std::string>());
    // Only the exact role "user" stays a user turn; "User" and "assistant" both become "model".
    // Neighbouring turns of the same role are not merged, and the prompt is appended as the last
    // user turn.
    EXPECT_EQ(turns, (Lines{"user:Hi", "model:Me", "model:Yes", "user:What links them?"}));
    EXPECT_FALSE(r.json->contains("generationConfig"));
    // The folder's own lecture and its direct child's; not the grandchild's, not another folder's.
    const std::string system = r.json->at("systemInstruction").at("parts")[0].at("text").get<std::string>();
    // With no lectures the system text is only its fixed head, so cutting that off leaves the
    // lecture blocks to compare.
    const std::string head = chat::folder_system_text({});
    ASSERT_TRUE(system.starts_with(head)) << system;
    const std::string blocks = system.substr(head.size());
    const std::string lf = "\n--- LECTURE LF ---\nAbout LF\n", lc = "\n--- LECTURE LC ---\nAbout LC\n";
    // Both orders are accepted, as the order of the two lectures is not part of what this test
    // fixes. Comparing the whole remainder also rules out blocks for LG and LO.
    EXPECT_TRUE(blocks == lf + lc || blocks == lc + lf) << blocks;
    // The answer as it came, markers and all, with no references.
    EXPECT_EQ(events(), (Lines{chunk_event("They share [REF:x:y] light.")}));
}

// Two different messages are told apart: one for a folder without lectures in reach, the other for
// lectures that have no usable summary. A key is stored throughout, so the lack of requests comes
// from this early exit.
TEST_F(QuestionsTest, FolderWithoutLecturesOrContentMakesNoRequest) {
    folders();
    EXPECT_EQ(ok("folder_chat_send", folder_args("F")), "null");
    // An unknown folder is not an error; it is treated like an empty one.
    EXPECT_EQ(ok("folder_chat_send", folder_args("no-such-folder")), "null");
    filed("LG", "G");  // a grandchild's lecture does not count
    artifact("a1", "LG", R"({"summary":"S"})");
    EXPECT_EQ(ok("folder_chat_send", folder_args("F")), "null");
    // LC lies in the direct child C, so the folder now counts a lecture and the answer changes.
    // Its two artifacts are each ineligible for a single reason, the status of a2 and the type of
    // a3.
    filed("LC", "C");
    artifact("a2", "LC", R"({"summary":"S"})", 1, "pending");
    artifact("a3", "LC", R"({"summary":"S"})", 1, "done", "action_items");
    EXPECT_EQ(ok("folder_chat_send", folder_args("F")), "null");
    const std::string empty = chunk_event(chat::kFolderEmpty), none = chunk_event(chat::kFolderNoContent);
    // Nothing is cleared between the calls, so the list mirrors them in order: empty folder,
    // unknown folder, grandchild only, lecture without content.
    EXPECT_EQ(events(), (Lines{empty, empty, empty, none}));
    EXPECT_TRUE(ai.fake.requests().empty());
}

TEST_F(QuestionsTest, FolderSummaryOfStoredContent) {
    struct Case {
        const char* content;
        std::optional<std::string> summary;
    };
    // "summary" wins if it is a string; otherwise "executive_summary" is taken if that is one. A
    // value of another type counts as absent, so {"summary":5,"executive_summary":"E"} gives "E".
    // Text that is not a JSON object gives no summary and no error.
    const Case cases[] = {
        {R"({"summary":"S"})", "S"},
        {R"({"executive_summary":"E","key_takeaways":[]})", "E"},
        {R"({"executive_summary":"E","summary":"S"})", "S"},
        {R"({"summary":5,"executive_summary":"E"})", "E"},
        {R"({"summary":null})", std::nullopt},
        {R"({"executive_summary":["E"]})", std::nullopt},
        {"not json", std::nullopt},
        {"{}", std::nullopt},
        {R"(["summary","S"])", std::nullopt},
        {R"({"summary":"A","summary":"B"})", "B"},  // a repeated key keeps the last
    };
    for (const auto& c : cases) EXPECT_EQ(chat::folder_summary_of(c.content), c.summary) << c.content;

    // Through the command: the highest version wins, the earliest stored among equal versions.
    folders();
    // Three rows compete for one lecture. Version 2 beats version 1, and of the two rows with
    // version 2 the one stored first wins, so the summary is "new" and not "later copy".
    filed("LF", "F");
    artifact("v1", "LF", R"({"summary":"old"})", 1);
    artifact("v2", "LF", R"({"executive_summary":"new"})", 2);
    artifact("v2b", "LF", R"({"summary":"later copy"})", 2);
    ai.fake.script(Route::GeminiGenerate, fake::reply::gemini_text("ok"));
    EXPECT_EQ(ok("folder_chat_send", folder_args("F")), "null");
    const auto sent = ai.fake.requests(Route::GeminiGenerate);
    ASSERT_EQ(sent.size(), 1u);
    // The full text is compared, so a second block for the same lecture would fail the test as
    // well.
    EXPECT_EQ(sent[0].json->at("systemInstruction").at("parts")[0].at("text").get<std::string>(),
              chat::folder_system_text(std::vector<std::pair<std::string, std::string>>{{"LF", "new"}}));
}

TEST_F(QuestionsTest, FolderAnswerAndFailures) {
    folders();
    filed("LF", "F");
    artifact("a", "LF", R"({"executive_summary":"S"})");
    const std::string not_found = chunk_event(chat::kFolderNotFound);
    struct Case {
        fake::Reply reply;
        std::string expected;  // an event, or "error: " and the error text
    };
    // Error statuses, missing candidates and a text of the wrong type still let the command
    // succeed, with the not-found message as its event. An empty text is a real answer and gives
    // an empty chunk. The HTML body with status 502 is the one case here that fails the command.
    const Case cases[] = {
        {fake::reply::gemini_error(429, "RESOURCE_EXHAUSTED", "quota"), not_found},
        {fake::reply::gemini_error(403, "PERMISSION_DENIED", "bad key"), not_found},
        {fake::reply::gemini_no_candidates(), not_found},
        {fake::reply::json(R"({"candidates":[{"content":{"parts":[{"text":7}]}}]})"), not_found},
        {fake::reply::json(R"({"candidates":[]})"), not_found},
        {fake::reply::json(R"({"candidates":[{"content":{"parts":[{"text":""}]}}]})"), chunk_event("")},
        {fake::reply::text("<html>bad gateway</html>", 502), "error: Internal error: "},
    };
    for (const auto& c : cases) {
        clear_events();
        // One reply is scripted for one call, so each case consumes its own and leaves nothing for
        // the next.
        ai.fake.script(Route::GeminiGenerate, c.reply);
        auto a = invoke("folder_chat_send", folder_args("F"));
        // "error: " is 7 characters long, and cutting it off leaves the prefix "Internal error: "
        // of 16. The size check then demands more than 16 characters, so some detail has to follow
        // the prefix without its wording being fixed.
        if (c.expected.starts_with("error: ")) {
            EXPECT_FALSE(a.ok);
            EXPECT_TRUE(a.error_text().starts_with(c.expected.substr(7))) << a.error_text();
            EXPECT_GT(a.error_text().size(), c.expected.size() - 7);
            EXPECT_TRUE(events().empty());
        } else {
            EXPECT_TRUE(a.ok) << a.error_text();
            EXPECT_EQ(events(), Lines{c.expected});
        }
    }

    // No key: the key lookup's text, nothing sent.
    ai.fake.clear_requests();
    (void)ai.store->remove("gemini_api_key");
    // A missing key fails the command, unlike a key the service rejects, which ends in the
    // not-found event above.
    EXPECT_EQ(fails("folder_chat_send", folder_args("F")),
              "Internal error: No API Key set. Please configure your Google Gemini API key in Settings -> "
              "Integrations -> Google Gemini.");
    EXPECT_TRUE(ai.fake.requests().empty());

    // A stalled server ends at the AI layer's time-out, with the client's text.
    (void)ai.store->set("gemini_api_key", "AIza-folder-key");
    // The limit set on the AI layer also has to govern this command's own Gemini request;
    // otherwise the stalled reply would hold the test up.
    ai.set_timeout(std::chrono::milliseconds(300));
    ai.fake.script(Route::GeminiGenerate, fake::reply::hang());
    clear_events();
    const std::string stalled = fails("folder_chat_send", folder_args("F"));
    EXPECT_TRUE(stalled.starts_with("Internal error: Operation timed out after")) << stalled;
    // The error text reaches the user, so it must not contain the key, whose first characters are
    // searched for here.
    EXPECT_EQ(stalled.find("AIza"), std::string::npos);
    EXPECT_TRUE(events().empty());
}

TEST_F(QuestionsTest, LibraryQuestionPrompts) {
    // No transcripts: the prompt that says so.
    model_answers("Nothing yet [REF:a:b]");
    // The answer is the command's return value, with its markers untouched, and no event
    // accompanies it.
    EXPECT_EQ(ok("global_ask_ai", R"({"query":"What did we decide?"})"), R"("Nothing yet [REF:a:b]")");
    EXPECT_EQ(model_calls().at(0),
              std::make_pair(std::string("You are a helpful meeting assistant."),
                             std::string("You are a helpful and intelligent AI assistant built into a meeting "
                                         "recording app called 'Lumora'. The user currently has NO recorded meeting "
                                         "transcripts in their database. If they ask about past meetings, politely "
                                         "inform them that they haven't recorded any yet and offer to help them get "
                                         "started. If they ask a general question or just want to chat, engage with "
                                         "them normally.\n\nUser's Query/Conversation:\nWhat did we decide?")));
    EXPECT_TRUE(events().empty());

    // Newest lecture first, a deleted one included, a lecture's several transcripts each a row;
    // 25,000 two-byte characters give their first 20,000; a bad byte is repaired first.
    lecture("old", "Old talk");
    lecture("new", "New talk");
    lecture("gone", "Deleted talk");
    // The dates are set explicitly because they decide the order. The transcripts below are
    // inserted as old, gone, new, while the expected order is gone, new, old, so neither insertion
    // order nor its reverse would pass.
    sql("UPDATE lectures SET created_at = '2024-01-01 00:00:00' WHERE id = 'old';"
        "UPDATE lectures SET created_at = '2024-02-01 00:00:00' WHERE id = 'new';"
        "UPDATE lectures SET created_at = '2024-03-01 00:00:00', deleted_at = 1, trashed_at = '2024-03-02' WHERE id = "
        "'gone'");
    std::string long_text;
    // The character takes two bytes, so the text has 25,000 characters in 50,000 bytes. A cut at
    // 20,000 bytes would keep only 10,000 characters and fail the comparison.
    for (int i = 0; i < 25'000; ++i) long_text += "\xC3\xA9";
    // The byte FF cannot occur in UTF-8. It must come out as the replacement character U+FFFD, the
    // bytes EF BF BD, with the text around it intact.
    sql("INSERT INTO transcripts (id, lecture_id, content) VALUES ('t1', 'old', 'budget \xFF ok'), "
        "('t2', 'gone', 'ghost'), ('t3', 'new', '" +
        long_text + "')");
    ai.fake.clear_requests();
    model_answers("Answer");
    EXPECT_EQ(ok("global_ask_ai", R"({"query":"Budget?"})"), R"("Answer")");
    std::string kept;
    for (int i = 0; i < 20'000; ++i) kept += "\xC3\xA9";
    // Each block ends with a blank line, the last one included, and the prompt adds its own two
    // newlines after that.
    const std::string context = "--- Meeting: Deleted talk ---\nghost\n\n--- Meeting: New talk ---\n" + kept +
                                "\n\n--- Meeting: Old talk ---\nbudget \xEF\xBF\xBD ok\n\n";
    EXPECT_EQ(model_calls().at(0).second,
              "You are an AI assistant helping the user recall information across all their past meetings.\nThe "
              "following is the transcript context from the user's most recent meetings:\n\n" +
                  context +
                  "\n\nUser's Question/Conversation:\nBudget?\n\nPlease answer the user's question clearly. If the "
                  "answer is not contained in the meetings, say so, but feel free to provide general knowledge if "
                  "relevant.");

    // At most ten rows in all.
    for (int i = 0; i < 12; ++i)
        sql("INSERT INTO transcripts (id, lecture_id, content) VALUES ('x" + std::to_string(i) + "', 'old', 'more')");
    // Fifteen transcripts are stored by now, three from before and twelve new, and they belong to
    // just three lectures. The limit therefore has to count transcripts: one each from the two
    // newer lectures and eight from the oldest.
    ai.fake.clear_requests();
    model_answers("Answer");
    (void)ok("global_ask_ai", R"({"query":"q"})");
    const std::string prompt = model_calls().at(0).second;
    std::size_t rows = 0;
    // The next search starts one character past the last match, so a heading is counted once and
    // the loop advances.
    for (auto at = prompt.find("--- Meeting: "); at != std::string::npos; at = prompt.find("--- Meeting: ", at + 1))
        ++rows;
    EXPECT_EQ(rows, 10u);
}

}  // namespace
}  // namespace lumora
