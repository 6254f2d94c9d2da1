// send_tutor_action, grill_me_interaction, notes_ai_augment and start_scoped_chat: the tutor
// action through the fake Gemini, the examiner and note prompts as the model received them,
// and argument decoding of the scoped-chat opener.
#include <gtest/gtest.h>

#include "services/chat/tutoring.hpp"
#include "support/command_harness.hpp"
#include "support/database.hpp"
#include "tutoring_fixture.hpp"

namespace lumora {
namespace {

using Calls = std::vector<std::pair<std::string, std::string>>;

// The expected system message is kExaminer, the summary, then this tail with nothing added between
// them, so the leading blank line here is the separator. The text is a literal copy: a change to
// the examiner prompt must be repeated here.
const std::string kRulesTail =
    "\n\nRules:\n1. Keep responses short and conversational. Speak as if talking in real-time.\n2. Ask exactly ONE "
    "challenging conceptual question at a time.\n3. Wait for the student to answer. Do not give them the answer "
    "upfront.\n4. If the student answers incorrectly, correct them briefly, then move on to the next topic.\n5. If "
    "the student answers correctly, praise them briefly, then ask the next question.\n6. DO NOT use markdown, bold "
    "text, or bullet points. This will be read by Text-to-Speech.";
// Ends in a newline so that the summary starts on its own line.
const std::string kExaminer =
    "You are a rigorous, slightly intimidating but fair university professor conducting an oral exam. The student is "
    "defending their knowledge on the following lecture material:\n";

// Rebuilds the expected user message independently of the service. Context and draft go in
// untouched, so an empty draft leaves its heading followed by blank lines.
std::string notes_prompt_of(std::string_view context, std::string_view draft) {
    return "Meeting/Lecture Transcript (for context):\n" + std::string(context) +
           "\n\n---\n\nUser's Shorthand Notes:\n" + std::string(draft) +
           "\n\n---\n\nTask: Expand the user's shorthand notes into well-written, detailed paragraphs. Follow the "
           "structure the user has already set up. Use the transcript for context and add relevant details the user "
           "may have missed. Preserve all timestamps the user added (e.g., [5:30]). Keep bullet points as bullet "
           "points, expand them into complete sentences. Do not add new sections the user didn't write.";
}

// The grill and augment helpers clear the recorded requests, queue one answer and run the command.
// After either of them, model_calls() therefore describes just that run, and tests can call them
// in a loop.
class ActionsTest : public test::TutoringTest {
protected:
    // Lecture and message are quoted here, but history is spliced in as raw JSON, so callers must
    // pass a complete array.
    std::string grill(std::string_view lecture, std::string_view message, std::string_view history = "[]") {
        ai.fake.clear_requests();
        // The padding is deliberate: the command must return the answer with its outer spaces
        // intact.
        model_answers("  Next question: why?  ");
        return ok("grill_me_interaction", R"({"lectureId":)" + json::quote(lecture) + R"(,"userMessage":)" +
                                              json::quote(message) + R"(,"history":)" + std::string(history) + "}");
    }
    // The default draft has a bullet and a timestamp, the two things the prompt asks the model to
    // preserve.
    std::string augment(std::string_view lecture, std::string_view draft = "- [5:30] budget") {
        ai.fake.clear_requests();
        model_answers("Expanded");
        return ok("notes_ai_augment",
                  R"({"lectureId":)" + json::quote(lecture) + R"(,"userDraft":)" + json::quote(draft) + "}");
    }
    // The time is a parameter because the notes command picks and orders transcripts by
    // generated_at.
    void transcript(std::string_view id, std::string_view lecture, std::string_view content, std::string_view at) {
        sql("INSERT INTO transcripts (id, lecture_id, content, generated_at) VALUES (" + test::quote_sql(id) + ", " +
            test::quote_sql(lecture) + ", " + test::quote_sql(content) + ", " + test::quote_sql(at) + ")");
    }
};

TEST_F(ActionsTest, TutorActionThroughGemini) {
    lecture("L1", "Sorting");
    sql("INSERT INTO transcripts (id, lecture_id, content) VALUES ('t', 'L1', 'Merge sort splits the list')");
    ai.fake.script(fake::Route::GeminiGenerate, fake::reply::gemini_text("It halves the list each time."));
    EXPECT_EQ(ok("send_tutor_action",
                 R"j({"input":{"lectureId":"L1","actionType":"simplify","targetText":"O(n log n)"}})j"),
              R"("It halves the list each time.")");
    const auto sent = ai.fake.requests(fake::Route::GeminiGenerate);
    // Guards the sent[0] accesses below.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].model, "gemini-2.0-flash");
    EXPECT_EQ(sent[0].header("x-goog-api-key"), "AIza-folder-key");
    // Substring checks leave the prompt's wording open; they require only that the target text and
    // the lecture's transcript both reach the model.
    EXPECT_NE(sent[0].body.find("O(n log n)"), std::string::npos);
    EXPECT_NE(sent[0].body.find("Merge sort splits the list"), std::string::npos);
    // Its errors pass through unchanged.
    ai.fake.script(fake::Route::GeminiGenerate, fake::reply::gemini_error(400, "INVALID_ARGUMENT", "bad"));
    const std::string error =
        fails("send_tutor_action", R"({"input":{"lectureId":"L1","actionType":"explain","targetText":"other"}})");
    // Only the status part is compared; what follows it is left open.
    EXPECT_TRUE(error.starts_with("Internal error: API Error 400 Bad Request: ")) << error;
}

TEST_F(ActionsTest, GrillMeGroundsOnTheNewestSummary) {
    lecture("L1", "Graphs");
    // L1 has two summaries, of which only the one dated February may appear in the prompt.
    sql("INSERT INTO summaries (id, lecture_id, content, generated_at) VALUES ('s1', 'L1', 'Old summary', "
        "'2024-01-01 00:00:00'), ('s2', 'L1', 'BFS and DFS', '2024-02-01 00:00:00')");
    lecture("L2", "Empty");
    // An empty summary is a different case from no summary row at all, as the last two cases show.
    sql("INSERT INTO summaries (id, lecture_id, content) VALUES ('s3', 'L2', '')");
    // The summary and prompt fields hold the parts that vary: the summary sits inside the system
    // message, and the prompt is the whole user message.
    struct Case {
        const char* lecture;
        const char* message;
        const char* history;
        std::string summary;
        std::string prompt;
    };
    // A user turn is labelled Student; assistant and model turns are both labelled Examiner.
    // Without earlier turns the heading is left out. The unknown lecture gets the placeholder,
    // while L2's empty summary is used as it is, and an empty message is still sent.
    const Case cases[] = {
        {"L1", "BFS uses a queue", "[]", "BFS and DFS", "Student says: BFS uses a queue"},
        // The earlier turns go along, so the examiner can judge the answer to its own question.
        {"L1", "A stack",
         R"([{"role":"user","content":"Ready"},{"role":"assistant","content":"What does DFS use?"}])",
         "BFS and DFS", "Earlier in this exam:\nStudent: Ready\nExaminer: What does DFS use?\n\nStudent says: A stack"},
        // The utterance closing the history is sent once.
        {"L1", "A stack", R"([{"role":"model","content":"What does DFS use?"},{"role":"user","content":"A stack"}])",
         "BFS and DFS", "Earlier in this exam:\nExaminer: What does DFS use?\n\nStudent says: A stack"},
        {"none", "hello", "[]", "No summary available.", "Student says: hello"},
        {"L2", "", "[]", "", "Student says: "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(grill(c.lecture, c.message, c.history), R"("  Next question: why?  ")") << c.lecture;
        // The parentheses around Calls keep the commas inside its braces from being read as macro
        // argument separators.
        EXPECT_EQ(model_calls(), (Calls{{kExaminer + c.summary + kRulesTail, c.prompt}})) << c.lecture;
    }
    // The answer travels as the command's result; none of the runs above may have emitted an
    // event.
    EXPECT_TRUE(events().empty());
}

// A long exam keeps its newest turns that fit, whole.
TEST(GrillMePrompt, KeepsTheNewestTurnsThatFit) {
    // Labelled, this turn takes 11 bytes less than the limit and "Examiner: Second question" takes
    // 25, so together they are 14 over. Filling runs from the newest turn backwards and ends at
    // the first one that does not fit: "First question" would fit in the room left, but is dropped
    // too, so the kept history has no gap.
    const std::string long_turn(chat::kGrillHistoryBytes - 20, 'x');
    const std::vector<args::ChatMessage> history = {
        {"assistant", "First question"}, {"user", long_turn}, {"assistant", "Second question"}};
    EXPECT_EQ(chat::grill_me_prompt(history, "Answer"),
              "Earlier in this exam:\nExaminer: Second question\n\nStudent says: Answer");
    // When everything fits, all turns appear in their original order, although the selection
    // starts from the newest.
    const std::vector<args::ChatMessage> shorter = {{"assistant", "Q1"}, {"user", "A1"}, {"assistant", "Q2"}};
    EXPECT_EQ(chat::grill_me_prompt(shorter, "A2"),
              "Earlier in this exam:\nExaminer: Q1\nStudent: A1\nExaminer: Q2\n\nStudent says: A2");
    // Uncut, these turns would hold 30,000 bytes of content. The 64 extra bytes make room for the
    // heading and the closing "Student says" line, which together need fewer than 40 here.
    EXPECT_LE(chat::grill_me_prompt(std::vector<args::ChatMessage>(3000, {"user", "0123456789"}), "x").size(),
              chat::kGrillHistoryBytes + 64);
}

// Rows are inserted out of date order, so the expected order can come only from generated_at. The
// five oldest are t1, t2, t2b, t3 and t4; t6 and t7 are left out.
TEST_F(ActionsTest, NotesUseTheFiveOldestTranscripts) {
    lecture("L1", "Budget");
    // Seven rows; two share a time and keep their stored order.
    transcript("t7", "L1", "seventh", "2024-01-07 00:00:00");
    transcript("t1", "L1", "first", "2024-01-01 00:00:00");
    transcript("t3", "L1", "third", "2024-01-03 00:00:00");
    transcript("t2", "L1", "second", "2024-01-02 00:00:00");
    // The empty transcript takes one of the five places and keeps its separators, which is why
    // four newlines stand between "second" and "third" in the expected text.
    transcript("t2b", "L1", "", "2024-01-02 00:00:00");
    transcript("t6", "L1", "sixth", "2024-01-06 00:00:00");
    transcript("t4", "L1", "fourth", "2024-01-04 00:00:00");
    EXPECT_EQ(augment("L1"), R"("Expanded")");
    EXPECT_EQ(model_calls(), (Calls{{std::string(chat::kNotesSystemPrompt),
                                     notes_prompt_of("first\n\nsecond\n\n\n\nthird\n\nfourth", "- [5:30] budget")}}));

    // None, or only empty ones: the placeholder, and the model is still asked.
    lecture("L2", "Quiet");
    transcript("e1", "L2", "", "2024-01-01 00:00:00");
    transcript("e2", "L2", "", "2024-01-02 00:00:00");
    // L2 has two empty rows and the other id has no lecture at all; both lead to the same prompt,
    // and the unknown id is not an error.
    for (const char* id : {"L2", "no-such-lecture"}) {
        EXPECT_EQ(augment(id, ""), R"("Expanded")");
        EXPECT_EQ(model_calls().at(0).second, notes_prompt_of("No transcript available.", "")) << id;
    }
}

TEST(NotesContext, CutToSixThousandBytes) {
    struct Case {
        std::vector<std::string> transcripts;
        std::string context;
    };
    // One byte short of the limit, so that a two-byte character after it straddles the cut.
    const std::string a5999(5999, 'a');
    // The separator counts towards the limit: 2,999 + 2 + 2,999 is exactly 6,000 and stays whole.
    // A cut inside a character moves back to its start, so the four-byte one after 5,998 letters
    // disappears entirely. The placeholder depends on every transcript being empty, not on the
    // joined length: two empty ones would join to two newlines, yet they give the placeholder,
    // while an empty one before "x" keeps its separator.
    const Case cases[] = {
        {{std::string(10'000, 'x')}, std::string(6'000, 'x')},
        {{std::string(6'000, 'x')}, std::string(6'000, 'x')},
        {{std::string(2'999, 'x'), std::string(2'999, 'y')}, std::string(2'999, 'x') + "\n\n" + std::string(2'999, 'y')},
        // "é" would take bytes 5,999 and 6,000: the cut falls before it.
        {{a5999 + "\xC3\xA9" + "tail"}, a5999},
        // A four-byte character across the limit.
        {{std::string(5'998, 'a') + "\xF0\x9F\x98\x80"}, std::string(5'998, 'a')},
        {{}, "No transcript available."},
        {{"", ""}, "No transcript available."},
        {{"", "x"}, "\n\nx"},
        {{""}, "No transcript available."},
    };
    // Prints the expected size on failure, as the texts themselves can run to thousands of bytes.
    for (const auto& c : cases) EXPECT_EQ(chat::notes_context(c.transcripts), c.context) << c.context.size();
}

TEST(TutoringCommands, ScopedChatDecodingAndMissingDatabase) {
    // start_scoped_chat still answers null in this harness, so its argument decoding can be tested
    // alone; the other three commands report the missing state.
    test::CommandHarness h;  // no database
    struct Case {
        const char* args;
        const char* answer;  // the result's JSON, or the error text
    };
    // A scope may be a plain name or an object with that name as key and null as value, and extra
    // keys such as app and state are ignored. Names are case-sensitive, an empty lectureIds is
    // accepted, and a single wrong element rejects the whole list.
    const Case cases[] = {
        {R"({"scope":"Collection","lectureIds":[]})", "null"},
        {R"({"scope":"Library","lectureIds":["a","b"]})", "null"},
        {R"({"scope":{"Library":null},"lectureIds":[],"app":5,"state":"x"})", "null"},
        {R"({"scope":"lecture","lectureIds":[]})",
         "invalid args `scope` for command `start_scoped_chat`: unknown variant `lecture`, expected one of `Lecture`, "
         "`Folder`, `Collection`, `Subject`, `Semester`, `Library`"},
        {R"({"scope":"Semester","lectureIds":["a",1]})",
         "invalid args `lectureIds` for command `start_scoped_chat`: invalid type: integer `1`, expected a string"},
        {R"({"scope":"Folder"})",
         "invalid args `lectureIds` for command `start_scoped_chat`: command start_scoped_chat missing required key "
         "lectureIds"},
    };
    for (const auto& c : cases) {
        // One column serves both outcomes: the result's JSON on success, otherwise the error text.
        auto a = h.invoke("start_scoped_chat", c.args);
        EXPECT_EQ(a.ok ? a.json : a.error_text(), c.answer) << c.args;
    }
    // Shared ending of the three messages below; the leading space separates it from the sentence
    // naming the command.
    const std::string missing =
        " You must call `.manage()` before using this command";
    EXPECT_EQ(h.invoke("grill_me_interaction", R"({"lectureId":"l","userMessage":"m","history":[]})").error_text(),
              "state not managed for field `state` on command `grill_me_interaction`." + missing);
    EXPECT_EQ(h.invoke("notes_ai_augment", R"({"lectureId":"l","userDraft":"d"})").error_text(),
              "state not managed for field `state` on command `notes_ai_augment`." + missing);
    // The input has no targetText, yet the error reported is the missing state.
    EXPECT_EQ(h.invoke("send_tutor_action", R"({"input":{"lectureId":"l","actionType":"explain"}})").error_text(),
              "state not managed for field `state` on command `send_tutor_action`." + missing);
}

}  // namespace
}  // namespace lumora
