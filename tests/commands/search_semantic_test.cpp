// semantic_search and summarize_search_results end to end: the real AI layer streaming from the
// fake outside services over HTTP (Ollama's dialect: no key needed), the events on the
// application's hub, the exact texts the model receives, the reading of its answer, failures.
#include <gtest/gtest.h>

#include <mutex>

#include "json/codec.hpp"
#include "services/search/semantic.hpp"
#include "support/database.hpp"
#include "support/database_commands.hpp"
#include "support/fake_services/fake_ai.hpp"

namespace lumora {
namespace {

using fake::Route;
using Lines = std::vector<std::string>;
namespace reply = fake::reply;

// Scripts a fake chat service, calls a search command and compares three results: the request the
// model received, the chunks published on the event hub and the command's own answer. SetUp
// selects the Ollama provider and subscribes a listener that stores each event under a mutex; the
// tests read copies through recorded and chunks. Requests and events pile up separately, so a test
// with several parts clears the fake with reset and the events with forget_events. The summary
// tests reuse the fixture and differ in their event name, their prompt and the wrapping of errors.
class SemanticSearchTest : public test::DbCommandTest {
protected:
    fake::FakeAi ai;
    // Guards events, which the listener appends to while a command streams, possibly on another
    // thread than the test's.
    std::mutex mu;
    // Pairs of event name and JSON payload, in order of arrival.
    std::vector<std::pair<std::string, std::string>> events;
    std::uint64_t listener = 0;

    // The base is set up before its context and pool are used here. The provider settings are
    // stored before any command runs, so no test needs an API key.
    void SetUp() override {
        DbCommandTest::SetUp();
        listener = ctx().events().subscribe([this](std::string_view name, const std::string& payload) {
            std::lock_guard lock(mu);
            events.emplace_back(name, payload);
        });
        fake::FakeAi::set_setting(pool(), "aiProvider", "ollama");
        ai.use_local_servers(pool());
    }
    // The listener captures this and writes into the fixture's members, so it has to leave the hub
    // before they are destroyed.
    void TearDown() override { ctx().events().unsubscribe(listener); }

    // Returns a copy, so that callers can loop over the events without holding the lock.
    std::vector<std::pair<std::string, std::string>> recorded() {
        std::lock_guard lock(mu);
        return events;
    }
    void forget_events() {
        std::lock_guard lock(mu);
        events.clear();
    }
    // The chunks of the recorded events, each checked to carry the event's name.
    Lines chunks(std::string_view name) {
        Lines out;
        for (const auto& [n, p] : recorded()) {
            EXPECT_EQ(n, name);
            auto v = json::parse(p);
            // A payload that is not JSON adds no chunk, so the caller's comparison with the
            // expected list comes out one short.
            if (v.ok()) out.push_back(v->at("chunk").get<std::string>());
        }
        return out;
    }
    // The chunks an Ollama stream of these pieces gives: one per piece, then the empty chunk of
    // its closing line.
    static Lines with_done(Lines pieces) {
        pieces.emplace_back();
        return pieces;
    }
    // The one chat request the fake received: (system, [user turns...]).
    std::pair<std::string, Lines> sent() {
        // The count uses EXPECT because ASSERT cannot be used in a function that returns a value.
        // Without a request, or with a body that is not JSON, the pair comes back empty and the
        // caller's comparisons fail.
        const auto requests = ai.fake.requests(Route::OllamaChat);
        EXPECT_EQ(requests.size(), 1u);
        if (requests.empty() || !requests.back().json) return {};
        std::string system;
        Lines turns;
        for (const auto& m : requests.back().json->at("messages")) {
            if (m.at("role") == "system")
                system = m.at("content").get<std::string>();
            else
                turns.push_back(m.at("role").get<std::string>() + ": " + m.at("content").get<std::string>());
        }
        return {system, turns};
    }
    // The defaults describe a row that semantic_search does read, a finished transcript; a test
    // overrides them to make rows that must be passed over.
    void artifact(std::string_view id, std::string_view lecture, std::string_view content,
                  std::string_view status = "done", std::string_view type = "transcript_blocks") {
        sql("INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used, "
            "status) VALUES (" +
            test::quote_sql(id) + ", " + test::quote_sql(lecture) + ", " + test::quote_sql(type) + ", " +
            test::quote_sql(content) + ", 1, 'm', " + test::quote_sql(status) + ")");
    }
    std::string semantic(std::string_view query) { return ok("semantic_search", R"({"query":)" + json::quote(query) + "}"); }
};

TEST_F(SemanticSearchTest, AsksTheModelWithTheTranscriptsAndStreams) {
    lecture("L1", "Thermodynamics lecture");
    lecture("L2", "Optics");
    artifact("a1", "L1", R"({"blocks":[{"t":0,"text":"entropy rises"}]})");
    artifact("a2", "L1", R"({"blocks":["v2"]})");
    artifact("a3", "L1", R"({"blocks":["v3"]})");
    artifact("a4", "L1", R"({"pending":true})", "pending");
    artifact("a5", "L1", R"({"summary":1})", "done", "summary");
    artifact("a6", "L2", R"({"blocks":["light"]})");
    // The model's JSON is cut in the middle of a string and between keys, so no piece can be
    // parsed alone; the answer has to be read from the joined text.
    const Lines pieces = {"{\"answer\": \"Entropy", " rises\", \"lecture_id\": \"L1\",", " \"timestamp_ms\": 4000}"};
    // Queued before the first call, which sends nothing, so the reply is still waiting for the
    // second one.
    ai.fake.script(Route::OllamaChat, reply::ollama_chat_stream(pieces));

    // Without its quotes this still has to match as one phrase, and no title or transcript holds
    // "What does thermodynamics lecture say".
    const std::string query = R"(What does "thermodynamics' lecture" say?)";
    // Quotes are removed from the phrase only; nothing of it matches: the fixed answer, no request.
    EXPECT_EQ(semantic(query),
              R"({"answer":"No relevant meetings found for your query.","lecture_id":null,"timestamp_ms":null})");
    EXPECT_TRUE(ai.fake.requests().empty());
    EXPECT_TRUE(recorded().empty());

    // Three done versions of L1's transcript fill three slots; the pending one, the other type
    // and L2 (no match) do not.
    EXPECT_EQ(semantic(R"("Thermodynamics' lecture)"),
              R"({"answer":"Entropy rises","lecture_id":"L1","timestamp_ms":4000})");
    const auto [system, turns] = sent();
    EXPECT_EQ(system, search::kSemanticSearchSystemPrompt);
    // The comparison above would follow any edit of the constant; the fixed length makes most
    // changes of the wording show up here too.
    EXPECT_EQ(system.size(), 237u);
    // Each version gets its own heading, even under the same lecture, and ends with a blank line.
    // The two further line breaks before "Query:" make four in a row there.
    std::string context;
    for (const char* content : {R"({"blocks":[{"t":0,"text":"entropy rises"}]})", R"({"blocks":["v2"]})",
                                R"({"blocks":["v3"]})"})
        context += std::string("--- Meeting: Thermodynamics lecture (ID: L1) ---\n") + content + "\n\n";
    // The user's message carries the query as received; the task label follows it.
    EXPECT_EQ(turns, (Lines{"user: Transcripts:\n" + context + "\n\nQuery: \"Thermodynamics' lecture",
                            "user: Extract answer"}));
    // The chunks are the model's raw pieces, JSON syntax included, not the extracted answer.
    EXPECT_EQ(chunks("semantic_search_chunk"), with_done(pieces));

    // A query made only of quotes: the phrase is empty and nothing is asked.
    ai.fake.reset();
    forget_events();
    EXPECT_EQ(semantic(R"("'"')"),
              R"({"answer":"No relevant meetings found for your query.","lecture_id":null,"timestamp_ms":null})");
    EXPECT_TRUE(ai.fake.requests().empty());
    EXPECT_TRUE(recorded().empty());
}

TEST_F(SemanticSearchTest, ReadsTheAnswerOrKeepsItWhole) {
    lecture("L1", "Graph theory");
    // An empty list is enough as content, since the title provides the match.
    artifact("a1", "L1", "[]");
    struct Case {
        const char* reply;
        const char* expected;  // null: the reply comes back whole in `answer`
    };
    // `answer` must be a string; the other two may be missing or null, and unknown keys are
    // dropped. The timestamp has to fit 32 unsigned bits: 4294967295 is accepted, while
    // 4294967296, -1 and 1.5 turn the whole reply into plain text. A code fence is not stripped.
    const Case cases[] = {
        {R"({"answer":"A","lecture_id":"L9","timestamp_ms":4294967295,"extra":1})",
         R"({"answer":"A","lecture_id":"L9","timestamp_ms":4294967295})"},
        {R"({"answer":"only"})", R"({"answer":"only","lecture_id":null,"timestamp_ms":null})"},
        {R"({"answer":"n","lecture_id":null,"timestamp_ms":null})", R"({"answer":"n","lecture_id":null,"timestamp_ms":null})"},
        {"```json\n{\"answer\":\"fenced\"}\n```", nullptr},
        {"The lecture says nothing about it.", nullptr},
        {R"({"answer":"x","timestamp_ms":1.5})", nullptr},
        {R"({"answer":"x","timestamp_ms":-1})", nullptr},
        {R"({"answer":"x","timestamp_ms":4294967296})", nullptr},
        {R"({"lecture_id":"L1"})", nullptr},
        {R"({"answer":7})", nullptr},
    };
    for (const auto& c : cases) {
        // Clears the previous case's reply and request, so that each case is answered by its own
        // script.
        ai.fake.reset();
        ai.fake.script(Route::OllamaChat, reply::ollama_chat_stream({c.reply}));
        const std::string whole = R"({"answer":)" + json::quote(c.reply) + R"(,"lecture_id":null,"timestamp_ms":null})";
        // The first case names L9, which does not exist in the database: the lecture id is passed
        // on as the model wrote it.
        EXPECT_EQ(semantic("graph"), c.expected ? std::string(c.expected) : whole) << c.reply;
    }
}

TEST_F(SemanticSearchTest, ProviderFailures) {
    lecture("L1", "Graph theory");
    artifact("a1", "L1", "[]");
    // Before any event: the AI layer's display text, wrapped once more as Internal.
    ai.fake.script(Route::OllamaChat, reply::ollama_error(500, "model gone"));
    // Only the start is compared, because the service's own error text follows it.
    const std::string before = fails("semantic_search", R"({"query":"graph"})");
    EXPECT_TRUE(before.starts_with("Internal error: Internal error: Ollama API Error 500 Internal Server Error: "))
        << before;
    EXPECT_TRUE(recorded().empty());

    // After some events: they stay sent, the call fails.
    ai.fake.reset();
    // The connection breaks partway through the stream, after the status has already signalled
    // success.
    ai.fake.script(Route::OllamaChat, reply::cut(reply::ollama_chat_stream({"par", "tial", "never"})));
    const std::string after = fails("semantic_search", R"({"query":"graph"})");
    EXPECT_TRUE(after.starts_with("Internal error: Internal error: ")) << after;
    // How many chunks get through before the break is not fixed, so only the first one is
    // compared.
    const Lines got = chunks("semantic_search_chunk");
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(got.front(), "par");

    // The full-text statement's failure is the plain Database error.
    sql("DROP TABLE lecture_artifacts");
    // The lookup fails before the model is involved, so the text carries neither of the Internal
    // prefixes.
    EXPECT_EQ(fails("semantic_search", R"({"query":"graph"})"),
              "Database error: error returned from database: (code: 1) no such table: lecture_artifacts");
}

class SummarizeResultsTest : public SemanticSearchTest {
protected:
    // A null title or snippet leaves its key out of the JSON altogether, which is how the tests
    // reach the fallback texts.
    static std::string result(const char* title, const char* snippet) {
        std::string out = R"({"entityType":"lecture","entityId":"e","score":1.5,"updatedAt":"u")";
        if (title) out += R"(,"title":)" + json::quote(title);
        if (snippet) out += R"(,"bodySnippet":)" + json::quote(snippet);
        return out + "}";
    }
};

TEST_F(SummarizeResultsTest, FirstFiveWithoutBoldMarks) {
    const Lines pieces = {"Both lectures", " cover entropy."};
    ai.fake.script(Route::OllamaChat, reply::ollama_chat_stream(pieces));
    // The entries cover nested marks, a missing title, a missing snippet, marks in reverse order,
    // and two things that must survive: the upper-case <B> and the unfinished </b. Six and Seven
    // lie beyond the limit of five.
    std::string list = "[" + result("One", "an <b>entropy</b> rise") + "," + result(nullptr, "<b><b>x</b></b>") + "," +
                       result("Three", nullptr) + "," + result("Four", "<B>kept</B> <b>gone</b") + "," +
                       result("Five", "</b>end<b>") + "," + result("Six", "six") + "," + result("Seven", "seven") + "]";
    // The command itself answers null; the summary reaches the caller only through the events.
    EXPECT_EQ(ok("summarize_search_results", R"({"query":"What about entropy?","results":)" + list + "}"), "null");
    const auto [system, turns] = sent();
    EXPECT_EQ(system, search::kSummarySystemPrompt);
    // Numbering starts at 1. A missing title becomes "Untitled", while a missing snippet leaves
    // nothing after the colon.
    EXPECT_EQ(turns, (Lines{"user: Search Context:\n[1] One: an entropy rise\n[2] Untitled: x\n[3] Three: \n"
                            "[4] Four: <B>kept</B> gone</b\n[5] Five: end\n\n\nAnswer my query: What about entropy?",
                            "user: Generate summary"}));
    EXPECT_EQ(chunks("search://summary-chunk"), with_done(pieces));
}

TEST_F(SummarizeResultsTest, EmptyListStillAsksAndFailuresAreBare) {
    ai.fake.script(Route::OllamaChat, reply::ollama_chat_stream({"Nothing to go on."}));
    EXPECT_EQ(ok("summarize_search_results", R"({"query":"q","results":[]})"), "null");
    // With no entries, the line break after the heading meets the two before "Answer", which gives
    // three in a row.
    EXPECT_EQ(sent().second, (Lines{"user: Search Context:\n\n\nAnswer my query: q", "user: Generate summary"}));

    // Both are cleared: sent accepts exactly one request, and the chunks read below must come from
    // the broken stream alone.
    ai.fake.reset();
    forget_events();
    ai.fake.script(Route::OllamaChat, reply::ollama_error(500, "model gone"));
    const std::string before = fails("summarize_search_results", R"({"query":"q","results":[]})");
    EXPECT_TRUE(before.starts_with("Internal error: Ollama API Error 500 Internal Server Error: ")) << before;

    ai.fake.reset();
    ai.fake.script(Route::OllamaChat, reply::cut(reply::ollama_chat_stream({"par", "tial", "never"})));
    // A break in mid-stream is wrapped once here, where semantic_search wraps it twice; the second
    // condition keeps the two apart.
    const std::string after = fails("summarize_search_results", R"({"query":"q","results":[]})");
    EXPECT_TRUE(after.starts_with("Internal error: ") && !after.starts_with("Internal error: Internal error: "))
        << after;
    EXPECT_EQ(chunks("search://summary-chunk").at(0), "par");
}

// The arguments are complete, so the missing state is the only thing that can fail.
TEST(SummarizeResultsNoDatabase, AnswersTheMissingStateText) {
    test::CommandHarness h;
    const auto a = h.invoke("summarize_search_results", R"({"query":"q","results":[]})");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error_text(),
              "state not managed for field `state` on command `summarize_search_results`. You must call `.manage()` "
              "before using this command");
}

}  // namespace
}  // namespace lumora
