// suggest_folders_for_lecture against the fake outside services over real HTTP: the prompt
// the model receives, the cleaning and reading of its reply, and the failures.
#include <gtest/gtest.h>

#include "services/folders/suggestions.hpp"
#include "support/database_commands.hpp"
#include "support/fake_services/fake_ai.hpp"

namespace lumora {
namespace {

using fake::Route;
using Rows = std::vector<std::string>;

// The prompt tests compare the complete user message, so this opening line must match the
// service's wording down to the final newline.
constexpr std::string_view kQuestion =
    "Analyze this lecture and suggest the most appropriate folders to organize it into, from the provided list.\n";

// Every test starts with one lecture, L1, and a hosted provider with a key. Requests go to a fake
// server that replies with what the test scripted and keeps what it was sent.
class FolderSuggestionsTest : public test::DbCommandTest {
protected:
    fake::FakeAi ai;

    void SetUp() override {
        test::DbCommandTest::SetUp();
        lecture("L1", "Waves");
        // Both the setting and the stored key are needed for the provider to count as configured.
        // Later tests remove the key to take it away.
        fake::FakeAi::set_setting(pool(), "aiProvider", "lumora.openai");
        (void)ai.store->set("lumora.openai", "sk-test");
    }
    // This must run before suggest(), since the reply has to be waiting when the request arrives.
    void model_says(std::string_view reply) { ai.fake.script(Route::OpenAiChat, fake::reply::openai_text(reply)); }
    test::Answer suggest(std::string_view lecture_id = "L1") {
        return invoke("suggest_folders_for_lecture", R"({"lectureId":")" + std::string(lecture_id) + "\"}");
    }
    // The user message of each request the model received.
    Rows prompts() {
        // The system message is checked here for each request, so the tests themselves only
        // compare the user messages that come back.
        Rows out;
        for (const auto& r : ai.fake.requests(Route::OpenAiChat)) {
            EXPECT_TRUE(r.json);
            const auto& messages = r.json->at("messages");
            EXPECT_EQ(messages.at(0), (json::Value{{"role", "system"},
                                                   {"content", std::string(folders::kSuggestionSystemPrompt)}}));
            out.push_back(messages.at(1).at("content").get<std::string>());
        }
        return out;
    }
};

TEST_F(FolderSuggestionsTest, TheModelSeesTheLectureAndTheActiveFolders) {
    // The summary is read from the lectures_fts row that shares the lecture's rowid, not from the
    // lectures table. The three folders differ in state: one active, one archived, one in the
    // trash.
    sql(R"SQL(
        UPDATE lectures SET subject = 'Physics', tags_flat = 'waves light' WHERE id = 'L1';
        UPDATE lectures_fts SET summary = 'About waves.' WHERE rowid = (SELECT rowid FROM lectures WHERE id = 'L1');
        INSERT INTO folders (id, name, subject, description) VALUES ('f1', 'Optics', 'Physics', 'Light and lenses');
        INSERT INTO folders (id, name, is_archived) VALUES ('archived', 'Old', 1);
        INSERT INTO folders (id, name, trashed_at) VALUES ('trashed', 'Bin', '2024-01-01T00:00:00+00:00');
    )SQL");
    model_says(R"([{"folderId":"f1","confidence":0.9,"reason":"Fits"}])");
    EXPECT_EQ(suggest().json, R"([{"folderId":"f1","confidence":0.9,"reason":"Fits"}])");
    // Only f1 is offered to the model. Each folder block ends with an empty line, which is why the
    // message closes with two newlines.
    EXPECT_EQ(prompts(), Rows{std::string(kQuestion) +
                              "Lecture Title: Waves\nLecture Subject: Physics\nLecture Tags: waves light\n"
                              "Lecture Summary: About waves.\n\nAvailable Folders:\n"
                              "- Folder ID: f1\n  Name: Optics\n  Subject: Physics\n  Description: Light and lenses\n\n"});
    // The helper above compares requests with the constant itself and would follow any edit of it.
    // This spells the text out, so a change of wording fails.
    EXPECT_EQ(folders::kSuggestionSystemPrompt,
              "You are a smart organizer. Analyze the lecture and the available folders. Respond with ONLY a valid "
              "JSON array of objects, with each object containing: 'folderId' (string), 'confidence' (number 0.0 to "
              "1.0), and 'reason' (short string). Sort by confidence descending. Max 3 suggestions. DO NOT wrap in "
              "markdown code blocks.");
}

TEST_F(FolderSuggestionsTest, EmptyFieldsEndTheirLinesAfterTheColon) {
    // No subject, tags or summary; a sub-folder and a locked folder without subject or
    // description. A soft-deleted lecture is accepted.
    sql(R"SQL(
        UPDATE lectures SET deleted_at = 5 WHERE id = 'L1';
        INSERT INTO folders (id, name) VALUES ('a', 'A');
        INSERT INTO folders (id, name, parent_id, is_locked) VALUES ('b', 'B', 'a', 1);
    )SQL");
    model_says("[]");
    EXPECT_EQ(suggest().json, "[]");
    // The expected blocks are built in the order of the same unsorted query, so the test doesn't
    // claim an order that SQLite doesn't promise.
    std::string blocks;
    for (const auto& id : rows("SELECT id FROM folders WHERE is_archived = 0 AND trashed_at IS NULL"))
        blocks += "- Folder ID: " + id + "\n  Name: " + (id == "a" ? "A" : "B") + "\n  Subject: \n  Description: \n\n";
    // The space after each colon stays even when nothing follows. The locked folder is offered by
    // name like the other one.
    EXPECT_EQ(prompts(), Rows{std::string(kQuestion) +
                              "Lecture Title: Waves\nLecture Subject: \nLecture Tags: \nLecture Summary: \n\n"
                              "Available Folders:\n" + blocks});
}

// With no folder to choose from, the answer is settled before a provider is looked up, so even a
// missing key can't turn it into an error.
TEST_F(FolderSuggestionsTest, NoActiveFolderAnswersEmptyWithoutAsking) {
    sql("INSERT INTO folders (id, name, is_archived) VALUES ('archived', 'Old', 1)");
    EXPECT_EQ(suggest().json, "[]");
    (void)ai.store->remove("lumora.openai");  // no provider configured: still no error
    EXPECT_EQ(suggest().json, "[]");
    // No route is named, so this covers requests to every fake service and not just the chat one.
    EXPECT_TRUE(ai.fake.requests().empty());
}

// The reply is trimmed, freed of a complete json fence and then parsed strictly. What parses is
// passed on without judging it: the folder ids are not looked up in the database.
TEST_F(FolderSuggestionsTest, RepliesAreCleanedAndReadAsTheyCame) {
    sql("INSERT INTO folders (id, name) VALUES ('f1', 'One')");
    const std::string one = R"([{"folderId":"f1","confidence":0.1,"reason":"r"}])";
    const std::string answer = R"([{"folderId":"f1","confidence":0.1,"reason":"r"}])";
    struct Case {
        std::string reply;
        std::string answer;  // or the error text after the common prefix
        bool ok;
    };
    // The long case shows what is not corrected: confidences of 1.5 and -1, an unknown folder, a
    // repeated one, five entries instead of three and no sorting. Only the number form changes, -1
    // to -1.0. Error columns count from 1: in the reply without a reason, column 35 is the closing
    // brace where the field is found missing; with " trailing" after 49 characters of JSON, column
    // 51 is the first letter after the space.
    const Case cases[] = {
        {"  \n" + one + " \n\t", answer, true},
        {"```json\n" + one + "\n```", answer, true},
        {"```json\n" + one + "\n```  \n", answer, true},
        {" \n```json" + one + "```", answer, true},
        {R"([{"reason":"r","extra":[1],"confidence":0.1,"folderId":"f1"}])", answer, true},
        {R"([["f1",0.1,"r"]])", answer, true},
        {"[]", "[]", true},
        {R"([{"folderId":"a","confidence":1.5,"reason":"x"},{"folderId":"b","confidence":-1,"reason":"y"},)"
         R"({"folderId":"nowhere","confidence":0.25,"reason":""},{"folderId":"a","confidence":0.95,"reason":"again"},)"
         R"({"folderId":"c","confidence":0.3333333,"reason":"z"}])",
         R"([{"folderId":"a","confidence":1.5,"reason":"x"},{"folderId":"b","confidence":-1.0,"reason":"y"},)"
         R"({"folderId":"nowhere","confidence":0.25,"reason":""},{"folderId":"a","confidence":0.95,"reason":"again"},)"
         R"({"folderId":"c","confidence":0.3333333,"reason":"z"}])",
         true},
        // An opening fence without a closing one is not removed; a bare fence is not one.
        {"```json\n" + one, "expected value at line 1 column 1", false},
        {"```\n" + one + "\n```", "expected value at line 1 column 1", false},
        {R"([{"folderId":"f1","confidence":0.5}])", "missing field `reason` at line 1 column 35", false},
        {R"([{"folderId":"f1","folderId":"f2","confidence":0.5,"reason":"r"}])",
         "duplicate field `folderId` at line 1 column 28", false},
        {R"({"folderId":"f1","confidence":0.5,"reason":"r"})", "invalid type: map, expected a sequence at line 1 column 0",
         false},
        {one + " trailing", "trailing characters at line 1 column 51", false},
    };
    for (const auto& c : cases) {
        model_says(c.reply);
        const auto a = suggest();
        EXPECT_EQ(a.ok, c.ok) << c.reply;
        // A failure is compared with the common prefix plus the parser's own text, position
        // included, so the table holds just the part that varies.
        if (c.ok)
            EXPECT_EQ(a.json, c.answer) << c.reply;
        else
            EXPECT_EQ(a.error_text(), "Internal error: Failed to parse AI response: " + c.answer) << c.reply;
    }
}

TEST_F(FolderSuggestionsTest, FailuresOfTheLectureAndTheProvider) {
    // An active folder is needed for the provider part below. Without one the answer would be an
    // empty list and no provider would be tried.
    sql("INSERT INTO folders (id, name) VALUES ('f1', 'One')");
    EXPECT_EQ(suggest("nope").error_text(), "Internal error: Lecture not found");
    EXPECT_EQ(invoke("suggest_folders_for_lecture", "{}").error_text(),
              "invalid args `lectureId` for command `suggest_folders_for_lecture`: command suggest_folders_for_lecture "
              "missing required key lectureId");
    // The unknown lecture and the missing argument are both refused before anything is sent to a
    // model.
    EXPECT_TRUE(ai.fake.requests().empty());

    (void)ai.store->remove("lumora.openai");
    // With the key gone, the local servers are the remaining choice.
    ai.use_local_servers(pool());
    // The error is set for all requests, not for one, so the outcome doesn't depend on how often
    // the service tries. Its text, "model not loaded", does not reach the caller, who gets the
    // general message.
    ai.fake.always(Route::OllamaGenerate, fake::reply::ollama_error(500, "model not loaded"));
    EXPECT_EQ(suggest().error_text(),
              "Internal error: All AI providers failed or have no API key configured. Please add a valid API key in "
              "Settings.");
}

}  // namespace
}  // namespace lumora
