// chat_teaching_mode: the prompts assembled from knowledge nodes, visual analyses and the
// mastery profile, and the reading of the model's reply into a GroundedAnswer.
#include <gtest/gtest.h>

#include "services/chat/teaching.hpp"
#include "support/database.hpp"
#include "tutoring_fixture.hpp"

namespace lumora {
namespace {

using Lines = std::vector<std::string>;

// The end of the system prompt, shared by both prompt checks below. It is compared character for
// character, so a changed rule or schema key in the built prompt has to be changed here too.
const std::string kRules =
    "Rules for Response:\n1. Base your response STRICTLY on the provided Knowledge Base.\n2. If the requested "
    "information is NOT present in the lecture context, respond with: \"I couldn't find that information in this "
    "lecture.\"\n3. Format output as valid JSON matching this schema:\n{\n  \"answer\": \"Your detailed "
    "persona-adapted response in Markdown\",\n  \"confidence\": \"high\" | \"medium\" | \"low\" | \"uncertain\",\n  "
    "\"citations\": [\n    {\n      \"ref_type\": \"timestamp\" | \"screenshot\" | \"formula\" | \"code\" | "
    "\"concept\",\n      \"value\": \"Node title or timestamp string\",\n      \"excerpt\": \"Exact quotation or "
    "reference excerpt\",\n      \"timestamp_ms\": 12000\n    }\n  ]\n}\n4. No markdown block wrapping, raw JSON "
    "only.";

class TeachingTest : public test::TutoringTest {
protected:
    std::string teach(std::string_view persona, std::string_view lecture = "L1") {
        return ok("chat_teaching_mode", R"({"lectureId":)" + json::quote(lecture) +
                                            R"(,"prompt":"What is a limit?","persona":)" + json::quote(persona) + "}");
    }
};

// Both halves of the model request are checked: first holds the system prompt, second the user
// prompt.
TEST_F(TeachingTest, PromptsFromNodesVisualsAndProfile) {
    // An empty profile, no nodes, no analyses; a persona name in the wrong case gets the default.
    model_answers(R"({"answer":"A"})");
    // The reply holds only an answer, so confidence falls back to high and citations to an empty
    // list. The persona comes back as sent, although the default instruction was used for it.
    EXPECT_EQ(teach("Beginner"), R"({"answer":"A","confidence":"high","citations":[],"persona":"Beginner"})");
    auto calls = model_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first,
              "You are LUMORA AI, an intelligent lecture tutor.\nPersona: Deliver a comprehensive, clear, and "
              "well-structured answer.\nUser Knowledge Profile:\nNo prior profile history.\n\n" +
                  kRules);
    // Empty lists keep their headings: one newline ends the nodes heading, and the two after it
    // are the break before the next heading.
    EXPECT_EQ(calls[0].second,
              "User Question: What is a limit?\n\nLecture Knowledge Nodes:\n\n\nVisual Frame Analyses:\n");

    lecture("L1", "Calculus");
    lecture("L2", "Other");
    sql("INSERT INTO screenshots (id, lecture_id, file_path, captured_at) VALUES ('s1', 'L1', 'a.png', 1), "
        "('s2', 'L2', 'b.png', 2)");
    // Nodes are listed by start_ms, not in insertion order: n2 is NULL, which SQLite sorts first,
    // then n3 at 1000 and n1 at 90500. A NULL start prints as None before the ms suffix, hence
    // Nonems; a NULL excerpt prints as nothing and leaves the space after the colon.
    sql("INSERT INTO knowledge_nodes (id, lecture_id, node_type, title, start_ms, transcript_excerpt, created_at) "
        "VALUES ('n1', 'L1', 'concept', 'Limits', 90500, NULL, 0), ('n2', 'L1', 'formula', 'Epsilon', NULL, "
        "'for every e', 0), ('n3', 'L1', 'example', 'Squeeze', 1000, 'sin x / x', 0), ('n4', 'L2', 'concept', "
        "'Elsewhere', 5, 'x', 0)");
    // The higher importance_score comes first, so v2 (0.9) precedes v1 (0.2). v3 scores highest
    // but belongs to L2 and must not appear. A NULL purpose prints as None.
    sql("INSERT INTO visual_analyses (id, screenshot_id, lecture_id, visual_type, description, purpose, "
        "importance_score) VALUES ('v1', 's1', 'L1', 'graph', 'A curve', NULL, 0.2), ('v2', 's1', 'L1', 'slide', "
        "'Definition', 'define the limit', 0.9), ('v3', 's2', 'L2', 'graph', 'Elsewhere', NULL, 1.0)");
    // Topics are listed latest review first, from Series (4) down to Logic (1). The scores pin
    // down the rounding: 12.5 gives 12 and 13.5 gives 14, so a half goes to the even neighbour,
    // and 66.6 gives 67, so nothing is cut off.
    sql("INSERT INTO user_knowledge_profile (topic_id, topic_name, mastery_score, last_reviewed_at) VALUES "
        "('t1', 'Algebra', 0.5, 3), ('t2', 'Sets', 0.125, 2), ('t3', 'Logic', 0.666, 1), ('t4', 'Series', 0.135, 4)");
    // Forgets the first run's request, so that the size check below counts the second run alone.
    ai.fake.clear_requests();
    model_answers(R"({"answer":"B"})");
    (void)teach("exam_prep");
    calls = model_calls();
    ASSERT_EQ(calls.size(), 1u);
    // Each topic line ends with its own newline before the blank-line break, which makes three
    // newlines ahead of the rules here and two for an empty profile.
    EXPECT_EQ(calls[0].first,
              "You are LUMORA AI, an intelligent lecture tutor.\nPersona: Focus strictly on exam high-yield facts, "
              "common exam traps, key equations, and step-by-step problem solutions.\nUser Knowledge Profile:\n- "
              "Series: mastery 14%\n- Algebra: mastery 50%\n- Sets: mastery 12%\n- Logic: mastery 67%\n\n\n" +
                  kRules);
    EXPECT_EQ(calls[0].second,
              "User Question: What is a limit?\n\nLecture Knowledge Nodes:\n[formula] Epsilon (Nonems): for every "
              "e\n[example] Squeeze (1000ms): sin x / x\n[concept] Limits (90500ms): \n\nVisual Frame Analyses:\n"
              "[slide] Description: Definition (Purpose: define the limit)\n[graph] Description: A curve (Purpose: "
              "None)");

    // Every named persona has its own instruction.
    const std::pair<const char*, const char*> personas[] = {
        {"deep", "Provide exhaustive, mathematically and algorithmically rigorous explanations. Dive into mechanics "
                 "and underlying principles."},
        {"derivation", "Provide explicit step-by-step mathematical or logical derivation, showing every equation "
                       "transform."},
        {"proof", "Provide formal mathematical proof or logical verification of theorems and properties."},
        {"interview_prep", "Structure response like a technical interview answer. Emphasize algorithmic complexity, "
                           "trade-offs, and optimal design patterns."},
        {"visual", "Provide detailed spatial/visual walkthroughs of diagrams, graphs, and architecture flows."},
        {"beginner", "Explain concepts gently with simple analogies, avoiding excessive jargon. Break down complex "
                     "steps clearly."},
        {"exam_prep ", "Deliver a comprehensive, clear, and well-structured answer."},
    };
    // The name with a trailing space gets the default text: names are matched exactly, without
    // trimming. exam_prep itself is covered by the prompt above.
    for (const auto& [name, instruction] : personas)
        EXPECT_EQ(chat::persona_instruction(name), instruction) << name;
}

TEST(TeachingReply, ReadIntoAGroundedAnswer) {
    struct Case {
        std::string reply;
        std::string expected;  // the GroundedAnswer's JSON without persona
    };
    // Left without its closing brace, like the other expected texts; the loop adds the persona and
    // the brace. A reply with the refusal phrase, in whatever letter case, is replaced by this
    // answer, and its own confidence of high drops to low.
    const std::string not_found =
        R"({"answer":"I couldn't find that information in this lecture.","confidence":"low","citations":[])";
    // A JSON object with a string answer is read field by field once its fences are stripped, even
    // doubled ones. Other JSON, such as ["a"], becomes the answer as text with confidence high.
    // Text that is not JSON becomes the answer unchanged, outer spaces included, with confidence
    // medium. The typographic apostrophe does not match the refusal phrase, so that reply stays
    // prose.
    const Case cases[] = {
        {"```json\n{\"answer\":\"A\",\"confidence\":\"medium\"}\n```", R"({"answer":"A","confidence":"medium","citations":[])"},
        {"```json```json\n{\"answer\":\"A\"}``````", R"({"answer":"A","confidence":"high","citations":[])"},
        {"```\n{\"answer\":\"A\",\"confidence\":\"uncertain\"}```", R"({"answer":"A","confidence":"uncertain","citations":[])"},
        // A fence marked "JSON" stays: the reply is prose.
        {"```JSON\n{\"answer\":\"A\"}", R"({"answer":"```JSON\n{\"answer\":\"A\"}","confidence":"medium","citations":[])"},
        {"I couldn't find that information in this lecture.", not_found},
        {R"({"answer":"We COULDN'T FIND THAT INFORMATION here","confidence":"high"})", not_found},
        {"I couldn\xE2\x80\x99t find that information", R"({"answer":"I couldn’t find that information","confidence":"medium","citations":[])"},
        {"  Plain prose answer.\n", R"({"answer":"  Plain prose answer.\n","confidence":"medium","citations":[])"},
        {R"({"confidence":5,"citations":{}})", R"({"answer":"{\"confidence\":5,\"citations\":{}}","confidence":"high","citations":[])"},
        {R"(["a"])", R"({"answer":"[\"a\"]","confidence":"high","citations":[])"},
        {R"({"answer":"A","citations":[{"value":"v","excerpt":"e","timestamp_ms":12000},7,)"
         R"({"ref_type":"code","value":1,"timestamp_ms":12000.5},{"ref_type":"formula","timestamp_ms":-5},)"
         R"({"timestamp_ms":1e3},{"timestamp_ms":"5"},{"timestamp_ms":9223372036854775807},)"
         R"({"timestamp_ms":9223372036854775808}]})",
         R"({"answer":"A","confidence":"high","citations":[)"
         R"({"refType":"concept","value":"v","excerpt":"e","timestampMs":12000},)"
         R"({"refType":"concept","value":"","excerpt":"","timestampMs":null},)"
         R"({"refType":"code","value":"","excerpt":"","timestampMs":null},)"
         R"({"refType":"formula","value":"","excerpt":"","timestampMs":-5},)"
         R"({"refType":"concept","value":"","excerpt":"","timestampMs":null},)"
         R"({"refType":"concept","value":"","excerpt":"","timestampMs":null},)"
         R"({"refType":"concept","value":"","excerpt":"","timestampMs":9223372036854775807},)"
         R"({"refType":"concept","value":"","excerpt":"","timestampMs":null}])"},
    };
    // In the last case eight citations go in and eight come out: a malformed entry is kept with
    // defaults, so 7 becomes an empty concept. Only an integer within the signed 64-bit range
    // counts as a timestamp: -5 stays, while 12000.5, 1e3, "5" and 9223372036854775808 give null.
    for (const auto& c : cases) {
        const auto answer = chat::read_teaching_reply(c.reply, "deep");
        EXPECT_EQ(json::to_json(answer), c.expected + R"(,"persona":"deep"})") << c.reply;
    }
}

TEST_F(TeachingTest, FailuresOfTheReadsAndTheModel) {
    // The general failure message needs every provider to fail, so the OpenAI route and both
    // Ollama routes return 500 and the Gemini key is removed.
    ai.fake.always(fake::Route::OpenAiChat, fake::reply::openai_error(500, "down"));
    (void)ai.store->remove("gemini_api_key");
    ai.use_local_servers(pool());
    ai.fake.always(fake::Route::OllamaGenerate, fake::reply::ollama_error(500, "down"));
    ai.fake.always(fake::Route::OllamaChat, fake::reply::ollama_error(500, "down"));
    EXPECT_EQ(fails("chat_teaching_mode", R"({"lectureId":"L1","prompt":"q","persona":"deep"})"),
              "Internal error: All AI providers failed or have no API key configured. Please add a valid API key in "
              "Settings.");
    // The providers still fail, yet the answer is now the database error: a failed profile read
    // ends the command and is not taken for an empty profile.
    sql("DROP TABLE user_knowledge_profile");
    EXPECT_EQ(fails("chat_teaching_mode", R"({"lectureId":"L1","prompt":"q","persona":"deep"})"),
              "Database error: error returned from database: (code: 1) no such table: "
              "user_knowledge_profile");
}

}  // namespace
}  // namespace lumora
