// global_memory_chat_send, send_global_memory_chat and execute_agentic_action: the memory
// message from lexical hits and ranked stored chunks (the question's embedding served by the
// fake Gemini), the failures that only drop the semantic block, the workspace assistant's
// prompt, and action links returned as text only.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "services/ai/service.hpp"
#include "support/database.hpp"
#include "services/chat/memory.hpp"
#include "services/gemini/service.hpp"
#include "shell/headless/headless_shell.hpp"
#include "tutoring_fixture.hpp"

namespace lumora {
namespace {

using fake::Route;
using Lines = std::vector<std::string>;

// Each test seeds search_index and vector_chunks directly, sends one question through ask() and
// reads the resulting prompt back with sent_message(). The database rows and the scripted replies
// have to be in place before ask(), because the command has already finished when it returns.
class MemoryTest : public test::TutoringTest {
protected:
    // The vector goes in as raw text, so a test can store malformed or unusual JSON as easily as a
    // valid array. The order of calls is the stored order, which decides between chunks of equal
    // score.
    void chunk(std::string_view text, std::string_view vector) {
        // The counter is static, so ids run on from one test to the next in the same process; no
        // expectation may rely on a particular id.
        static int n = 0;
        sql("INSERT INTO vector_chunks (id, lecture_id, chunk_text, embedding_json) VALUES ('c" + std::to_string(++n) +
            "', 'L', " + test::quote_sql(text) + ", " + test::quote_sql(vector) + ")");
    }
    // Writes the index row itself, without creating a lecture, so the lexical hit depends on this
    // row alone.
    void indexed(std::string_view lecture, std::string_view content, std::string_view source) {
        sql("INSERT INTO search_index (lecture_id, content, source_type) VALUES (" + test::quote_sql(lecture) + ", " +
            test::quote_sql(content) + ", " + test::quote_sql(source) + ")");
    }
    // The message the memory chat asked the model (its conversation prompt without history).
    std::string sent_message() {
        // A wrong count is reported and then returns early, since calls[0] does not exist when no
        // request was made.
        const auto calls = model_calls();
        EXPECT_EQ(calls.size(), 1u);
        if (calls.size() != 1) return "";
        EXPECT_EQ(calls[0].first, chat::kMemorySystemPrompt);
        std::string prompt = calls[0].second;
        // Strips the conversation frame: "User: X\nAssistant:" becomes X. With an empty history
        // nothing else surrounds the message, so a comparison with the result covers the whole
        // text.
        const std::string head = "User: ", tail = "\nAssistant:";
        EXPECT_TRUE(prompt.starts_with(head) && prompt.ends_with(tail)) << prompt;
        return prompt.substr(head.size(), prompt.size() - head.size() - tail.size());
    }
    // Clearing first leaves exactly one chat request for sent_message() to find. Replies scripted
    // before the call are still needed afterwards, so this relies on clear_requests() dropping
    // only the recorded requests. The command itself returns null; the answer travels in the
    // event.
    void ask(std::string_view question) {
        ai.fake.clear_requests();
        model_answers("From memory");
        EXPECT_EQ(ok("global_memory_chat_send",
                      R"({"input":{"prompt":)" + json::quote(question) + R"(,"history":[]}})"),
                  "null");
    }
};

TEST(MemoryContext, MessageFromLexicalAndSemanticBlocks) {
    using records::SearchHit;
    // The second text holds broken markup: the complete "</b>" is removed, while "<b" without its
    // closing bracket stays, which gives "x<b".
    const std::vector<SearchHit> two = {{"L1", "the <b>budget</b> plan", "ocr"}, {"L2", "</b>x<b", "transcript"}};
    std::vector<SearchHit> twelve;
    // Twelve hits go in and the last case expects only the first five, in their given order, so
    // the cap lies in building the context and not just in the search.
    for (int i = 1; i <= 12; ++i) twelve.push_back({"L", "hit " + std::to_string(i), "ocr"});
    const std::vector<chat::SemanticMatch> matches = {{"first chunk", 0.9f}, {"second chunk", 0.1f}};
    struct Case {
        std::vector<SearchHit> hits;
        std::vector<chat::SemanticMatch> matches;
        std::string message;
    };
    // The semantic block brings its own leading newline. After lexical hits it forms the blank
    // line between the blocks, and without them it leaves an empty line right after "System
    // Context:". Scores do not appear in the text, and a low one such as 0.1 does not exclude a
    // chunk.
    const Case cases[] = {
        {{}, {},
         "System Context:\nNo relevant past context found. Answer from general knowledge.\n\n\nUser Question:\nQ"},
        {two, {},
         "System Context:\nLexical Matches:\n[Lex-1] (Source: ocr): the budget plan\n[Lex-2] (Source: transcript): "
         "x<b\n\n\nUser Question:\nQ"},
        {{}, matches,
         "System Context:\n\nSemantic Matches:\n[Sem-1] first chunk\n[Sem-2] second chunk\n\n\nUser Question:\nQ"},
        {two, matches,
         "System Context:\nLexical Matches:\n[Lex-1] (Source: ocr): the budget plan\n[Lex-2] (Source: transcript): "
         "x<b\n\nSemantic Matches:\n[Sem-1] first chunk\n[Sem-2] second chunk\n\n\nUser Question:\nQ"},
        {twelve, {},
         "System Context:\nLexical Matches:\n[Lex-1] (Source: ocr): hit 1\n[Lex-2] (Source: ocr): hit 2\n[Lex-3] "
         "(Source: ocr): hit 3\n[Lex-4] (Source: ocr): hit 4\n[Lex-5] (Source: ocr): hit 5\n\n\nUser Question:\nQ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chat::memory_message(chat::memory_context(c.hits, c.matches), "Q"), c.message);
}

// Nine chunks are stored against the query [1,0,0]. Three cannot be compared (one of another
// length, two unreadable) and are skipped; six get a cosine score, and the message keeps the best
// five.
TEST_F(MemoryTest, RankingAgainstTheServedQueryVector) {
    indexed("L9", "The budget was approved", "transcript");
    ai.fake.always(Route::GeminiEmbed, fake::reply::gemini_embedding({1, 0, 0}));
    // Cosine ignores length: [2,0,0] gives 2 / (2 * 1) = 1, the same score as the [3,0,0] stored
    // later, so the two tie and the stored order has to decide.
    chunk("equal, stored first", "[2,0,0]");
    chunk("other length", "[1,0]");
    chunk("beyond float range", "[1e39, 0, 0]");  // ±inf: the score is NaN and ranks last
    chunk("zero vector", "[0,0,0]");
    chunk("not numbers", R"([1,0,"x"])");
    chunk("not json", "[1,0,");
    // Spaces, a newline and the exponent form 0e5 are valid JSON, so this row must be read and not
    // skipped like the malformed ones.
    chunk("equal, stored second", "[ 3 ,\n0.0, 0e5 ]");
    chunk("diagonal", "[1,1,0]");
    chunk("opposite", "[-1,0,0]");
    ask("budget?");
    // The order is 1, 1, 0.707, 0, -1. The chunk beyond float range is sixth because of its NaN
    // score and falls outside the five, while the opposite vector stays in, as a negative score is
    // still ranked.
    EXPECT_EQ(sent_message(),
              "System Context:\nLexical Matches:\n[Lex-1] (Source: transcript): The budget was approved\n\nSemantic "
              "Matches:\n[Sem-1] equal, stored first\n[Sem-2] equal, stored second\n[Sem-3] diagonal\n[Sem-4] zero "
              "vector\n[Sem-5] opposite\n\n\nUser Question:\nbudget?");
    // The embedding request carries the bare question, not the assembled message, and the key
    // travels in a header.
    const auto embed = ai.fake.requests(Route::GeminiEmbed);
    ASSERT_EQ(embed.size(), 1u);
    EXPECT_EQ(embed[0].path, "/v1beta/models/text-embedding-004:embedContent");
    EXPECT_EQ(embed[0].header("x-goog-api-key"), "AIza-folder-key");
    EXPECT_EQ(embed[0].json->at("content").at("parts")[0].at("text"), "budget?");
    EXPECT_EQ(events(), (Lines{R"(ai_chat_chunk {"chunk":"From memory"})"}));

    // Scores themselves: zero gives 0, NaN sorts after everything.
    auto ranked = chat::semantic_matches(pool(), std::vector<float>{1, 0, 0});
    // The same ranking is called directly, because the message shows only the order and not the
    // scores.
    ASSERT_TRUE(ranked.ok());
    ASSERT_EQ(ranked->size(), 5u);
    EXPECT_EQ((*ranked)[0].score, 1.0f);
    // The diagonal scores 1 / sqrt(2), which is rounded, so it is compared with a tolerance; the
    // other scores come out exact.
    EXPECT_FLOAT_EQ((*ranked)[2].score, 0.70710677f);
    EXPECT_EQ((*ranked)[3].score, 0.0f);
    EXPECT_EQ((*ranked)[4].score, -1.0f);
    const std::vector<float> q = {1, 0, 0};
    chat::MatchRanking ranking(q);
    // inf / inf gives NaN. It is added first so that insertion order cannot produce the expected
    // result: only ranking by score puts it behind -1.
    ranking.add("nan", "[1e39,0,0]");
    ranking.add("low", "[-1,0,0]");
    const auto two = ranking.take();
    // With just two entries nothing is cut off, which shows that a NaN chunk is ranked last and
    // not discarded.
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].text, "low");
    EXPECT_TRUE(std::isnan(two[1].score));
}

TEST_F(MemoryTest, EmbeddingFailuresOnlyDropTheSemanticBlock) {
    // With a working embedding this chunk would be listed, so its absence from the message shows
    // that the semantic block was dropped.
    chunk("a chunk", "[1,0,0]");
    // Nothing is indexed either, so both blocks are empty and the placeholder takes their place.
    // The constant ends in a newline of its own, which is why only two more follow here where the
    // full message has three.
    const std::string without = "System Context:\n" + std::string(chat::kNoMemoryContext) + "\n\nUser Question:\nq";
    struct Case {
        const char* name;
        std::function<void()> setup;
    };
    // The cases share one fixture and run in this order. The one without a key comes last because
    // it removes the key and does not put it back.
    const Case cases[] = {
        {"error status", [&] { ai.fake.script(Route::GeminiEmbed, fake::reply::gemini_error(500, "INTERNAL", "x")); }},
        {"not JSON", [&] { ai.fake.script(Route::GeminiEmbed, fake::reply::text("oops")); }},
        {"hang",
         [&] {
             // The short time-out ends the stalled request after 300 ms instead of holding up the
             // test.
             ai.set_timeout(std::chrono::milliseconds(300));
             ai.fake.script(Route::GeminiEmbed, fake::reply::hang());
         }},
        {"no key",
         [&] {
             // Lifts the 300 ms limit left by the previous case, which would otherwise still apply
             // to this case's chat request.
             ai.set_timeout(std::chrono::milliseconds(5000));
             (void)ai.store->remove("gemini_api_key");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Events pile up across the cases, so they are cleared to let the check below expect
        // exactly one.
        clear_events();
        c.setup();
        ask("q");
        EXPECT_EQ(sent_message(), without);
        EXPECT_EQ(events(), (Lines{R"(ai_chat_chunk {"chunk":"From memory"})"}));
    }
    EXPECT_EQ(ai.fake.requests(Route::GeminiEmbed).size(), 0u);  // cleared by ask(); none with no key
}

// Unlike a failed embedding, a failed lexical search is fatal: the database error reaches the
// caller and no answer is produced.
TEST_F(MemoryTest, LexicalSearchFailureEndsTheCommand) {
    sql("DROP TABLE search_index");
    // This reply is ready in case the model is asked, so the empty request list below cannot be
    // due to a missing script.
    model_answers("never");
    const std::string error = fails("global_memory_chat_send", R"({"input":{"prompt":"q","history":[]}})");
    EXPECT_EQ(error, "Database error: error returned from database: (code: 1) no such table: search_index");
    // Without a route the list covers all of them, so the embedding request was not sent either:
    // the lexical search has to come first.
    EXPECT_TRUE(ai.fake.requests().empty());
    EXPECT_TRUE(events().empty());
}

TEST_F(MemoryTest, LexicalQueryIsQuotedAndHistoryPrefixed) {
    indexed("L1", "alpha beta", "ocr");
    // Holds each word of the question, including those that look like search operators. Were they
    // read as syntax, the unclosed parenthesis would make the query invalid instead of finding
    // this row.
    indexed("L2", "NEAR title:x OR", "ocr");
    ai.fake.always(Route::GeminiEmbed, fake::reply::gemini_embedding({}));
    // Operators and punctuation typed by the user stay words.
    ai.fake.clear_requests();
    model_answers("ok");
    EXPECT_EQ(ok("global_memory_chat_send",
                  R"({"input":{"prompt":"title:x OR (NEAR","history":[{"role":"user","content":"earlier"}]}})"),
              "null");
    const auto calls = model_calls();
    ASSERT_EQ(calls.size(), 1u);
    // Only the search query is quoted; the question appears in the message as typed. The earlier
    // turn stands before the context, which is attached to the last user turn alone.
    EXPECT_EQ(calls[0].second,
              "User: earlier\nUser: System Context:\nLexical Matches:\n[Lex-1] (Source: ocr): NEAR title:x OR\n\n\nUser "
              "Question:\ntitle:x OR (NEAR\nAssistant:");
}

TEST_F(MemoryTest, WorkspaceAssistantSendsThePromptAsReceived) {
    const std::string system =
        "You are an expert AI assistant designed to help organize, summarize, and analyze the user's workspace "
        "notes. \nIf the user asks you to perform a real-world action (like scheduling a meeting, setting an alarm, "
        "or creating a task), you must respond with a JSON object wrapped in <action> tags containing the action "
        "details.\nExample: \n<action>{\"type\": \"composio\", \"task\": \"Schedule Q3 planning for next Tuesday\", "
        "\"destination\": \"google-calendar\"}</action>\nOtherwise, respond with helpful markdown text as normal.";
    // The leading spaces and the action tag must both come back unchanged, so the command neither
    // trims the answer nor interprets the tag.
    const std::string answer = R"(  Sure <action>{"type":"composio","task":"t","destination":"https://x"}</action>)";
    // An absent history, null and an array with ill-typed elements all produce the same request:
    // the elements are neither checked nor sent.
    for (const char* history : {"", R"(,"history":null)", R"(,"history":[1,{"role":"user"},"x"])"}) {
        ai.fake.clear_requests();
        model_answers(answer);
        EXPECT_EQ(ok("send_global_memory_chat", std::string(R"({"prompt":"  plan Q3 ")") + history + "}"),
                  json::quote(answer));
        // The prompt keeps its outer spaces and gets no "User:" and "Assistant:" frame, unlike the
        // one from global_memory_chat_send.
        EXPECT_EQ(model_calls(), (std::vector<std::pair<std::string, std::string>>{{system, "  plan Q3 "}}));
    }
    // An object fails while the arguments are decoded, before any model call, so no reply is
    // scripted for it.
    EXPECT_EQ(fails("send_global_memory_chat", R"({"prompt":"p","history":{"0":"x"}})"),
              "invalid args `history` for command `send_global_memory_chat`: invalid type: map, expected a sequence");
    // The answer named a destination, yet nothing was opened, and the text came back as the
    // command's result without an event.
    EXPECT_TRUE(shell().opened_urls().empty());
    EXPECT_TRUE(events().empty());
}

TEST_F(MemoryTest, ActionLinksAreTrimmedTextOnly) {
    struct Case {
        const char* answer;
        const char* result;
    };
    // Only the ends are trimmed, and by Unicode white space: a trim limited to ASCII would leave
    // the two- and three-byte spaces of the second case. The result is not checked for being a
    // URL, so a plain sentence or an empty answer is returned as it is.
    const Case cases[] = {
        {"  \n mailto:alex@example.com?subject=Report&body=Hi \t\n", "mailto:alex@example.com?subject=Report&body=Hi"},
        {"\xC2\xA0javascript:alert(1)\xE3\x80\x80", "javascript:alert(1)"},  // U+00A0, U+3000
        {"I cannot make a link for that.", "I cannot make a link for that."},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Each case counts its own requests, so those of the previous one have to go first.
        ai.fake.clear_requests();
        model_answers(c.answer);
        EXPECT_EQ(ok("execute_agentic_action", R"({"task":"email alex the report","context":"Q3 review"})"),
                  json::quote(c.result));
        const auto calls = model_calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].first,
                  "You are an expert at generating execution URLs. Only output the raw URL string, nothing else.");
        EXPECT_EQ(calls[0].second,
                  "You are an AI Action Executor. Analyze the following Action Item and its Context, and generate a "
                  "URL scheme to execute it.\nAction Item: email alex the report\nContext: Q3 review\n\nRules:\n1. If "
                  "it's an email (e.g., 'email alex the report'), generate a mailto: link "
                  "(mailto:alex@example.com?subject=...&body=...).\n2. If it's a meeting/event (e.g., 'schedule a "
                  "follow up next week'), generate a Google Calendar template link: "
                  "https://calendar.google.com/calendar/render?action=TEMPLATE&text=[Event+Title]&details=[Details]\n3. "
                  "Only return the raw URL string. Do not include any markdown, explanation, or quotes.");
        // Only the model request went out; nothing was opened or fetched.
        EXPECT_EQ(ai.fake.requests().size(), 1u);
    }
    EXPECT_TRUE(shell().opened_urls().empty());
    EXPECT_TRUE(shell().opened_paths().empty());
}

// Two readers exist for the same stored text, and each case holds both to one expected value. A
// change to what one of them accepts must be made in the other too, or ranking would depend on
// which one read the row.
TEST(StoredVector, DirectReaderAgreesWithTheStrictOne) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* text;
        std::optional<std::vector<float>> vector;
    };
    // Numbers beyond float range become infinities and do not reject the array; 3.4028235e38 is
    // the largest finite float and stays finite. "[]" is a readable vector of length zero, whereas
    // an empty text is no vector at all. The rejected number forms, such as 01, 1. and .5, are
    // those JSON forbids.
    const Case cases[] = {
        {"[1,-2.5,0.1]", std::vector<float>{1.0f, -2.5f, 0.1f}},
        {" \t[ 1 ,\r\n2e0 ]\n", std::vector<float>{1.0f, 2.0f}},
        {"[]", std::vector<float>{}},
        {"[1e39,-1e39,3.4028235e38]", std::vector<float>{inf, -inf, 3.4028235e38f}},
        {"[123456789012345678901234]", std::vector<float>{1.2345679e23f}},  // beyond 64 bits: the strict reader
        {"[1,2", std::nullopt},
        {"[1,]", std::nullopt},
        {"[01]", std::nullopt},
        {"[1.]", std::nullopt},
        {"[.5]", std::nullopt},
        {"[+1]", std::nullopt},
        {"[NaN]", std::nullopt},
        {"[1,null]", std::nullopt},
        {"[[1]]", std::nullopt},
        {"{\"values\":[1]}", std::nullopt},
        {"[1] x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chat::read_stored_vector(c.text), c.vector) << c.text;
        EXPECT_EQ(chat::read_stored_vector_strict(c.text), c.vector) << c.text;
    }
    // The writer's own form reads back exactly.
    const std::vector<float> v = {0.1f, -1e-7f, 3.0f, 1.17549435e-38f};
    // The values are hard to write: 0.1 has no exact binary form, and the last is the smallest
    // normal float. Equality here is exact, so the writer has to emit enough digits to restore the
    // same float.
    EXPECT_EQ(chat::read_stored_vector(gemini::f32_vector_json(v)), v);
}

}  // namespace
}  // namespace lumora
