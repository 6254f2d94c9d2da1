// flashcards_generate and quiz_generate against the fake outside services over real HTTP:
// the request the model receives, each feature's cleaning of the reply, what is stored, and
// the failures (AI layer, unknown lecture, an insert refused midway).
#include <gtest/gtest.h>

#include "services/ai/service.hpp"
#include "services/flashcards/flashcards.hpp"
#include "services/quiz/quiz.hpp"
#include "support/database_commands.hpp"
#include "support/fake_services/fake_ai.hpp"

namespace lumora {
namespace {

using fake::Route;
using Rows = std::vector<std::string>;

// Compared in full by the last test for both commands. The scripted 500 and its "model not loaded"
// text do not appear in it, so the detail of a single provider's failure is not expected to reach
// the caller.
constexpr const char* kGenerationAllFailed =
    "Internal error: All AI providers failed or have no API key configured. Please add a valid API key in Settings.";

// Each test queues the model's reply with model_says, runs a command through ok or fails, then
// reads the table back with cards or questions. SetUp leaves one lecture, L1, and an OpenAI key,
// so a test has to change something only when it wants a failure.
class StudyGenerationTest : public test::DbCommandTest {
protected:
    fake::FakeAi ai;

    // The base class goes first because lecture() and pool() come from it. L1 must exist because
    // flashcards and quizzes reject a lecture_id without a lecture (constraint error 787).
    void SetUp() override {
        test::DbCommandTest::SetUp();
        lecture("L1");
        // The setting names the provider under the same id as the stored key below; removing that
        // key is how the last test makes this choice unusable.
        fake::FakeAi::set_setting(pool(), "aiProvider", "lumora.openai");
        (void)ai.store->set("lumora.openai", "sk-test");
    }

    // Queues one reply, so it is called once for each command run that follows.
    void model_says(std::string_view reply) { ai.fake.script(Route::OpenAiChat, fake::reply::openai_text(reply)); }

    // Each row comes back as one string with its columns joined by "|" and SQL nulls written as
    // NULL. The last three columns are not part of the reply: they show how a new card starts,
    // 2.5, 1 and NULL. Ordering by rowid gives insertion order.
    Rows cards() {
        return rows(
            "SELECT lecture_id, question, answer, difficulty, ease_factor, interval_days, "
            "next_review_at FROM flashcards ORDER BY rowid");
    }
    // The replies used here carry no type or difficulty, so mcq and medium in the expected rows
    // come from the quiz code.
    Rows questions() {
        return rows(
            "SELECT lecture_id, type, difficulty, question, answer_key, options FROM quizzes "
            "ORDER BY rowid");
    }
};

TEST_F(StudyGenerationTest, TheModelReceivesTheTranscriptUnchanged) {
    // Outer spaces, quotes, a newline, a tab and an accented letter are all included, so trimming
    // or wrong escaping on the way to the model would show.
    const std::string transcript = "  Lecture 4: \"entropy\"\n\tline two \u00e9  ";
    const std::string args = R"({"lectureId":"L1","transcript":)" + json::quote(transcript) + "}";
    // An empty array counts as success for both commands and stores nothing, which keeps this test
    // on the request alone.
    model_says("[]");
    model_says("[]");
    EXPECT_EQ(ok("flashcards_generate", args), "null");
    EXPECT_EQ(ok("quiz_generate", args), "null");
    const auto sent = ai.fake.requests(Route::OpenAiChat);
    // Stops here on a wrong count, since the loop indexes sent[0] and sent[1].
    ASSERT_EQ(sent.size(), 2u);
    const std::pair<std::size_t, std::string_view> expected[] = {{0, flashcards::kDeckSystemPrompt},
                                                                 {1, quiz::kQuizSystemPrompt}};
    for (const auto& [i, system] : expected) {
        ASSERT_TRUE(sent[i].json);
        // The whole array is compared, so an extra message or a swapped order fails too.
        EXPECT_EQ(sent[i].json->at("messages"),
                  json::Value::array({{{"role", "system"}, {"content", std::string(system)}},
                                      {{"role", "user"}, {"content", transcript}}}));
    }
    // The loop compares the request with the constants themselves and would accept any rewording;
    // these two checks pin the text.
    EXPECT_EQ(flashcards::kDeckSystemPrompt,
              "Generate comprehensive flashcards from the lecture. Return a JSON array of objects with 'question', "
              "'answer', and 'difficulty' (easy/medium/hard) fields. Generate 10-20 cards covering key concepts.");
    EXPECT_EQ(quiz::kQuizSystemPrompt,
              "Generate a multiple choice quiz from the lecture. Return a JSON array of objects with 'question', "
              "'answer_key', and 'options' (array of strings).");
}

TEST_F(StudyGenerationTest, DeckRepliesAndWhatIsStored) {
    // Seven elements, three usable: an empty or missing question, a numeric answer and a bare
    // string are each skipped without spoiling the rest.
    const std::string deck =
        R"([{"question":"Q1","answer":"A1","difficulty":"easy"},{"question":"Q2","answer":"A2"},)"
        R"({"question":"","answer":"skipped"},{"answer":"no question"},{"question":"Q5","answer":5},"text",)"
        R"({"question":"Q7","answer":"A7","difficulty":"brutal"}])";
    // Q2 has no difficulty and gets medium, while Q7 keeps "brutal": a given difficulty is stored
    // as it stands.
    const Rows stored{"L1|Q1|A1|easy|2.5|1|NULL", "L1|Q2|A2|medium|2.5|1|NULL", "L1|Q7|A7|brutal|2.5|1|NULL"};
    struct Case {
        std::string reply;
        bool stores;
    };
    // Fences are removed only at the very start and end, repeated ones included. One leading space
    // or a trailing newline leaves a fence in place, and the text no longer parses. The last three
    // cases are an array wrapped in an object, an array without its closing bracket, and prose.
    const Case cases[] = {
        {deck, true},
        {"```json\n" + deck + "\n```", true},
        {"```\n" + deck + "\n```", true},
        {"```json```json\n" + deck + "\n``````", true},
        {" ```json\n" + deck + "\n```", false},
        {"```json\n" + deck + "\n```\n", false},
        {R"({"cards":)" + deck + "}", false},
        {deck.substr(0, deck.size() - 1), false},
        {"I cannot help with that.", false},
    };
    for (const auto& c : cases) {
        sql("DELETE FROM flashcards");
        model_says(c.reply);
        // The command answers null whether or not the reply was usable, so only the table tells
        // the cases apart.
        EXPECT_EQ(ok("flashcards_generate", R"({"lectureId":"L1","transcript":"t"})"), "null") << c.reply;
        EXPECT_EQ(cards(), c.stores ? stored : Rows{}) << c.reply;
    }
    // A second run adds a second deck.
    model_says(deck);
    model_says(deck);
    ok("flashcards_generate", R"({"lectureId":"L1","transcript":"t"})");
    ok("flashcards_generate", R"({"lectureId":"L1","transcript":"t"})");
    // The last case emptied the table and stored nothing, so two runs of three usable cards give
    // 6.
    EXPECT_EQ(cards().size(), 6u);
    // Nothing about an unusable reply is logged.
    for (const auto& line : ai.log()) EXPECT_TRUE(line.starts_with("[UniversalAI]")) << line;
}

TEST_F(StudyGenerationTest, QuizRepliesAndWhatIsStored) {
    // Unlike the deck, no element is skipped: five elements give five rows, and even the bare 7
    // becomes a row with blank texts and null options.
    const std::string quiz =
        R"([{"question":"Capital of France?","answer_key":"Paris","options":["Paris", "Rome"],"explanation":"x"},)"
        R"({"answer_key":4,"options":"A or B"},{"question":"Q3"},7,{"question":"Q5","options":{"b":2,"a":1.50}}])";
    // A non-string answer_key becomes empty, and options are stored as re-serialised JSON: the
    // space after the comma goes, keys are sorted and 1.50 becomes 1.5.
    const Rows stored{R"(L1|mcq|medium|Capital of France?|Paris|["Paris","Rome"])", R"(L1|mcq|medium|||"A or B")",
                      "L1|mcq|medium|Q3||null", "L1|mcq|medium|||null", R"(L1|mcq|medium|Q5||{"a":1.5,"b":2})"};
    struct Case {
        std::string reply;
        bool stores;
    };
    // Only the opening fence tagged json is removed, repeats included, and only at the very start;
    // a newline or a sentence before it makes the reply unusable.
    const Case cases[] = {
        {quiz, true},
        {"```json\n" + quiz + "\n```", true},
        {"```json```json" + quiz + "```", true},
        {"```\n" + quiz + "\n```", false},  // the bare opening fence stays for quizzes
        {"\n```json\n" + quiz + "\n```", false},
        {"Here is your quiz: ```json\n" + quiz + "\n```", false},
        {R"({"questions":)" + quiz + "}", false},
        {"[]", false},
    };
    for (const auto& c : cases) {
        sql("DELETE FROM quizzes");
        model_says(c.reply);
        EXPECT_EQ(ok("quiz_generate", R"({"lectureId":"L1","transcript":"t"})"), "null") << c.reply;
        EXPECT_EQ(questions(), c.stores ? stored : Rows{}) << c.reply;
    }
}

TEST_F(StudyGenerationTest, AnUnknownLectureFailsOnlyWhenThereIsARowToInsert) {
    const char* fk = "Database error: error returned from database: (code: 787) FOREIGN KEY constraint failed";
    const char* args = R"({"lectureId":"nobody","transcript":"t"})";
    model_says(R"([{"question":"","answer":"a"}])");  // nothing usable: the unknown id goes unnoticed
    EXPECT_EQ(ok("flashcards_generate", args), "null");
    model_says(R"([{"question":"q","answer":"a"}])");
    EXPECT_EQ(fails("flashcards_generate", args), fk);
    model_says("[]");
    EXPECT_EQ(ok("quiz_generate", args), "null");
    // An empty object still makes a quiz row with blank texts, so the foreign key is checked; a
    // flashcard needs a question and an answer before any insert happens.
    model_says(R"([{}])");
    EXPECT_EQ(fails("quiz_generate", args), fk);
    EXPECT_EQ(count("SELECT COUNT(*) FROM flashcards") + count("SELECT COUNT(*) FROM quizzes"), 0);
}

TEST_F(StudyGenerationTest, AnInsertFailingMidwayKeepsTheEarlierRows) {
    // The triggers refuse just the second item of the reply. RAISE(ABORT) undoes the current
    // statement only and surfaces as code 1811 with the given message.
    sql("CREATE TRIGGER refuse_card BEFORE INSERT ON flashcards WHEN NEW.question = 'Q2' "
        "BEGIN SELECT RAISE(ABORT, 'card refused'); END;"
        "CREATE TRIGGER refuse_quiz BEFORE INSERT ON quizzes WHEN NEW.question = 'Q2' "
        "BEGIN SELECT RAISE(ABORT, 'question refused'); END;");
    const char* reply =
        R"([{"question":"Q1","answer":"A"},{"question":"Q2","answer":"A"},{"question":"Q3","answer":"A"}])";
    const char* args = R"({"lectureId":"L1","transcript":"t"})";
    model_says(reply);
    EXPECT_EQ(fails("flashcards_generate", args),
              "Database error: error returned from database: (code: 1811) card refused");
    model_says(reply);
    EXPECT_EQ(fails("quiz_generate", args),
              "Database error: error returned from database: (code: 1811) question refused");
    // Q1 remains because the inserts are not rolled back together, and Q3 is absent because the
    // first refusal ends the run.
    EXPECT_EQ(rows("SELECT question FROM flashcards"), Rows{"Q1"});
    EXPECT_EQ(rows("SELECT question FROM quizzes"), Rows{"Q1"});
}

TEST_F(StudyGenerationTest, TheAiLayersErrorIsPassedOnUnchanged) {
    (void)ai.store->remove("lumora.openai");
    // With the key gone, the remaining route is the local server, which answers every generate
    // request with a 500. The reply is set with always because two commands run against it.
    ai.use_local_servers(pool());
    ai.fake.always(Route::OllamaGenerate, fake::reply::ollama_error(500, "model not loaded"));
    for (const char* command : {"flashcards_generate", "quiz_generate"})
        EXPECT_EQ(fails(command, R"({"lectureId":"L1","transcript":"t"})"), kGenerationAllFailed) << command;
    EXPECT_EQ(count("SELECT COUNT(*) FROM flashcards") + count("SELECT COUNT(*) FROM quizzes"), 0);
}

}  // namespace
}  // namespace lumora
