// send_message end to end: the real AI layer against the fake services over HTTP in each
// streaming dialect (Gemini SSE with citation markers, OpenAI-compatible SSE, Ollama NDJSON),
// the events on the application's hub, the rows written, the turn hashes checked against
// OpenSSL's SipHash, the follow-up rules, and the failures of the turn.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <mutex>

#include "json/codec.hpp"
#include "services/chat/turn.hpp"
#include "services/chat/turn_hash.hpp"
#include "support/database_commands.hpp"
#include "support/fake_services/fake_ai.hpp"

namespace lumora {
namespace {

using fake::Route;
using Lines = std::vector<std::string>;

// Bad JSON is recorded as a failure and a null value returned, so the calling test reports the
// text that did not parse.
json::Value parse(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? *v : json::Value();
}

// SipHash-1-3, keys zero, over text + 0xFF, as OpenSSL computes it (its 8 bytes little-endian).
std::string openssl_turn_hash(std::string_view text, int c_rounds = 1, int d_rounds = 3) {
    // Serves as an independent check on the application's own hash, so the two implementations
    // share no code. OpenSSL offers SipHash through its generic MAC interface, where the rounds
    // and output size are passed as named parameters.
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    // The parameter array stores pointers to these variables, not their values, so they must stay
    // alive until the init call has read them.
    unsigned int c = c_rounds, d = d_rounds;
    // The size has to be given, because OpenSSL's SipHash produces 16 bytes by default and the
    // turn hash is a 64-bit number.
    std::size_t size = 8;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_uint("c-rounds", &c), OSSL_PARAM_construct_uint("d-rounds", &d),
                           OSSL_PARAM_construct_size_t("size", &size), OSSL_PARAM_construct_end()};
    const unsigned char key[16] = {};
    std::string input(text);
    input += '\xFF';
    unsigned char out[8] = {};
    std::size_t out_len = 0;
    // The calls are chained so that a failed step skips the later ones. The outcome is checked
    // after both objects are freed, which keeps a failure from leaking them.
    const bool done = EVP_MAC_init(ctx, key, sizeof key, params) == 1 &&
                      EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1 &&
                      EVP_MAC_final(ctx, out, &out_len, sizeof out) == 1;
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    EXPECT_TRUE(done && out_len == 8);
    std::uint64_t value = 0;
    // Starts at the last byte because it is the most significant: bytes 01 02 followed by six
    // zeros give 0x0201, which is returned as the decimal text "513". The bundle rows store the
    // hash in that decimal form.
    for (int i = 7; i >= 0; --i) value = (value << 8) | out[i];
    return std::to_string(value);
}

// Ties together the fake provider, the event hub and the database, the three places where a turn
// leaves traces. A test picks a provider with use, creates a conversation, scripts a reply, sends,
// and then reads the recorded events and the rows.
class ChatTurnTest : public test::DbCommandTest {
protected:
    fake::FakeAi ai;
    // Guards events. The hub's callback may add to the list while a test reads it, so both the
    // callback and the readers take this lock.
    std::mutex mu;
    std::vector<std::pair<std::string, std::string>> events;
    std::uint64_t listener = 0;

    // The base set-up comes first, since the hub and the lectures need the context and pool it
    // prepares. L1 gets a summary and transcript; L2 is left without them, so its context block is
    // the title line alone.
    void SetUp() override {
        DbCommandTest::SetUp();
        listener = ctx().events().subscribe([this](std::string_view name, const std::string& payload) {
            std::lock_guard lock(mu);
            events.emplace_back(name, payload);
        });
        lecture("L1", "Photosynthesis basics");
        lecture("L2", "Cell walls");
        index("L1", "Plants make sugar", "Light drives the reaction");
    }
    // The callback holds a pointer to this fixture, so it is removed before the fixture's members
    // are destroyed.
    void TearDown() override { ctx().events().unsubscribe(listener); }

    // Updates the index row that belongs to an existing lecture, so the lecture has to be inserted
    // first.
    void index(std::string_view id, std::string_view summary, std::string_view transcript) {
        auto conn = pool().acquire().value();
        auto st = conn->prepare(
            "UPDATE lectures_fts SET summary = ?, transcript = ? WHERE rowid = (SELECT rowid FROM lectures WHERE id = "
            "?)");
        st.bind(1, summary).bind(2, transcript).bind(3, id);
        ASSERT_TRUE(st.execute().ok());
    }
    // Takes the scope as raw JSON, quotes included for "library", and creates the conversation
    // through the real command, so its row has the form the application writes.
    std::string conversation(std::string_view scope_json) {
        return ok_value("create_conversation", std::string(R"({"scope":)") + std::string(scope_json) + "}")
            .at("id")
            .get<std::string>();
    }
    // Selects the provider and gives it what it needs to be reached: a stored key for the two
    // cloud dialects, local server settings for Ollama.
    void use(std::string_view provider) {
        fake::FakeAi::set_setting(pool(), "aiProvider", provider);
        if (provider == "gemini") (void)ai.store->set("gemini_api_key", "AIza-test");
        if (provider == "lumora.openai") (void)ai.store->set("lumora.openai", "sk-test");
        if (provider == "ollama") ai.use_local_servers(pool());
    }
    // Both values go through the JSON quoter, so a question with quotes or line breaks still makes
    // a valid argument.
    static std::string send_args(std::string_view id, std::string_view content) {
        std::string out = R"({"conversationId":)" + json::quote(id) + R"(,"content":)" + json::quote(content) + "}";
        return out;
    }
    // Returns a copy made under the lock, so callers can walk through it without holding the mutex
    // while more events arrive.
    std::vector<std::pair<std::string, std::string>> recorded() {
        std::lock_guard lock(mu);
        return events;
    }
    Lines payloads(std::string_view name) {
        Lines out;
        for (auto& [n, p] : recorded())
            if (n == name) out.push_back(p);
        return out;
    }
    // Rebuilds the answer as the page would see it, in order of arrival. An empty id takes the
    // chunks of every conversation.
    std::string chunks_joined(std::string_view conversation_id = "") {
        std::string out;
        for (const auto& p : payloads("ai_chat_chunk")) {
            auto v = parse(p);
            if (conversation_id.empty() || v.at("conversationId") == std::string(conversation_id))
                out += v.at("chunk").get<std::string>();
        }
        return out;
    }
    // Checks that the query finds exactly one row. Otherwise the result is a text such as "(0
    // rows)", which then appears in the failed comparison or matches nothing when used as an id in
    // a later query.
    std::string one(std::string_view query) {
        auto r = rows(query);
        return r.size() == 1 ? r.front() : "(" + std::to_string(r.size()) + " rows)";
    }
};

// Lets one test body run against three wire formats. Each reply function wraps the same answer
// pieces in its provider's stream, so the expectations differ only in the role name and in the
// references.
struct Dialect {
    const char* provider;
    Route route;
    std::function<fake::Reply(const Lines&)> reply;
    bool cites;  // only the Gemini stream yields references
};

const Dialect kDialects[] = {
    {"gemini", Route::GeminiStream, [](const Lines& t) { return fake::reply::gemini_stream(t); }, true},
    {"lumora.openai", Route::OpenAiChat, [](const Lines& t) { return fake::reply::openai_stream(t); }, false},
    {"ollama", Route::OllamaChat, [](const Lines& t) { return fake::reply::ollama_chat_stream(t); }, false},
};

// The turns the fake received, as (role, text), in the dialect's own form.
std::vector<std::pair<std::string, std::string>> sent_turns(const fake::Request& r, std::string* system) {
    // Brings the request bodies to one form for comparison. Gemini carries the system prompt in a
    // field of its own, while the other two send it as a message with role "system", which is
    // taken out of the turns here. The body is dereferenced at once, so the caller must first have
    // checked that the request holds JSON.
    std::vector<std::pair<std::string, std::string>> turns;
    const json::Value& body = *r.json;
    if (r.route == Route::GeminiStream) {
        *system = body.at("systemInstruction").at("parts")[0].at("text").get<std::string>();
        for (const auto& c : body.at("contents"))
            turns.emplace_back(c.at("role").get<std::string>(), c.at("parts")[0].at("text").get<std::string>());
        return turns;
    }
    for (const auto& m : body.at("messages")) {
        if (m.at("role") == "system") {
            *system = m.at("content").get<std::string>();
            continue;
        }
        turns.emplace_back(m.at("role").get<std::string>(), m.at("content").get<std::string>());
    }
    return turns;
}

// The three passes share one database and one fake, so each starts by resetting the fake, clearing
// the events and opening a new conversation. Queries name that conversation or its bundle, which
// keeps rows from earlier passes out of the results.
TEST_F(ChatTurnTest, OneTurnPerDialect) {
    for (const auto& d : kDialects) {
        SCOPED_TRACE(d.provider);
        ai.fake.reset();
        {
            std::lock_guard lock(mu);
            events.clear();
        }
        use(d.provider);
        const std::string id = conversation(R"({"lecture":"L1"})");
        // The message ids are built from the conversation id to stay unique across the passes. The
        // times in the year 2000 place both messages before anything the turn writes, so they come
        // first in the thread.
        sql("INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES "
            "('" +
            id + "-a', '" + id +
            "', 'user', 'Earlier question', '2000-01-01T00:00:01+00:00'), "
            "('" +
            id + "-b', '" + id + "', 'assistant', 'Earlier answer', '2000-01-01T00:00:02+00:00')");
        // Read before sending, so that the later comparison can show the turn moved it.
        const std::string created = one("SELECT updated_at FROM conversations WHERE id = '" + id + "'");
        // The first marker is split between two pieces, so it can be recognised only once they are
        // joined. The two blanks at the end reach the page in the chunks but are trimmed from the
        // stored answer, which is why the test compares two different texts.
        const Lines pieces = {"Light [REF:transcript:light drives", " it] is the key. Code",
                              " and maths [REF:ocr:6CO2]  "};
        ai.fake.script(d.route, d.reply(pieces));

        const std::string question = "What is photosynthesis?";
        // The command itself answers null; the reply text travels in the events and the rows.
        EXPECT_EQ(ok("send_message", send_args(id, question)), "null");

        // What the provider received: the tutor prompt with the context, the thread, the question once.
        const auto sent = ai.fake.requests(d.route);
        ASSERT_EQ(sent.size(), 1u);
        std::string system;
        ASSERT_TRUE(sent[0].json);
        const auto turns = sent_turns(sent[0], &system);
        const std::string context =
            "[LECTURE: Photosynthesis basics]\nSUMMARY: Plants make sugar\nTRANSCRIPT EXCERPT: Light drives the "
            "reaction\n";
        // The context follows the prompt directly, with no separator added between them.
        EXPECT_EQ(system, std::string(chat::kTutorSystemPrompt) + context);
        // The stored role is "assistant"; Gemini's format calls the same role "model", so the
        // history must be translated for it.
        const std::string model_role = d.route == Route::GeminiStream ? "model" : "assistant";
        EXPECT_EQ(turns, (std::vector<std::pair<std::string, std::string>>{
                             {"user", "Earlier question"}, {model_role, "Earlier answer"}, {"user", question}}));

        // Events: the chunks in order, each naming the conversation, then the follow-ups.
        const auto all = recorded();
        ASSERT_GE(all.size(), 2u);
        EXPECT_EQ(all.back().first, "ai_chat_followups");
        // Every event but the last must be a chunk. The payload is compared as text at its end,
        // which also pins conversationId as the last key, something a parsed comparison would
        // miss.
        for (std::size_t i = 0; i + 1 < all.size(); ++i) {
            EXPECT_EQ(all[i].first, "ai_chat_chunk");
            EXPECT_TRUE(all[i].second.ends_with(R"(,"conversationId":)" + json::quote(id) + "}")) << all[i].second;
            const auto keys = parse(all[i].second);
            EXPECT_TRUE(keys.contains("references"));
        }
        std::string joined;
        for (const auto& p : pieces) joined += p;
        EXPECT_EQ(chunks_joined(), joined);
        const std::string answer = "Light [REF:transcript:light drives it] is the key. Code and maths [REF:ocr:6CO2]";

        // Rows: the user message, the bundle, the answer pointing to it.
        const std::string user_time = one("SELECT created_at FROM messages WHERE conversation_id = '" + id +
                                          "' AND role = 'user' AND content = '" + question +
                                          "' AND context_bundle_id IS NULL AND token_usage_json IS NULL");
        // The answer row is looked up by its trimmed text, and its bundle id is the key to the
        // remaining checks. The question's row was required to have no bundle.
        const std::string bundle = one("SELECT context_bundle_id FROM messages WHERE conversation_id = '" + id +
                                       "' AND role = 'assistant' AND content = '" + answer + "'");
        // Joins the columns into one text so that a single comparison covers them. The scope hash
        // is taken over the compact JSON of the scope, the query hash over the question as typed,
        // and the bundle carries the same time as the user message.
        EXPECT_EQ(
            one("SELECT scope_hash || ' ' || query_hash || ' ' || truncated || ' ' || lecture_ids_json || ' ' || "
                "created_at FROM context_bundles WHERE id = '" +
                bundle + "'"),
            openssl_turn_hash(R"({"lecture":"L1"})") + " " + openssl_turn_hash(question) + " 0 [\"L1\"] " + user_time);
        EXPECT_EQ(one("SELECT assembled_context FROM context_bundles WHERE id = '" + bundle + "'"), context);
        EXPECT_EQ(one("SELECT expires_at >= created_at FROM context_bundles WHERE id = '" + bundle + "'"), "1");
        const std::string answer_time =
            one("SELECT created_at FROM messages WHERE context_bundle_id = '" + bundle + "'");
        // The times are compared as text, which relies on a format whose text order is also its
        // time order.
        EXPECT_GE(answer_time, user_time);
        // The conversation takes the answer's time, not the question's, so a turn that ends
        // without an answer leaves it where it was.
        EXPECT_EQ(one("SELECT updated_at FROM conversations WHERE id = '" + id + "'"), answer_time);
        EXPECT_NE(answer_time, created);

        // References from the citation markers, on the context's first lecture.
        const Lines refs = rows(
            "SELECT r.lecture_id || '|' || r.ref_type || '|' || r.excerpt || '|' || r.sort_order || '|' || "
            "coalesce(r.timestamp_seconds, 'null') FROM message_references r JOIN messages m ON m.id = r.message_id "
            "WHERE m.context_bundle_id = '" +
            bundle + "' ORDER BY r.sort_order");
        // Both references belong to L1, the first lecture of the context, since a marker names a
        // kind and an excerpt but no lecture. Their order follows the answer. The missing
        // timestamp is NULL, and the query has to coalesce it because joining NULL would make the
        // whole line NULL.
        const Lines cited = {"L1|transcript|light drives it|0|null", "L1|ocr|6CO2|1|null"};
        EXPECT_EQ(refs, d.cites ? cited : Lines{});

        // Follow-ups: "Code" and "maths" keys, naming the stored answer.
        const std::string answer_id = one("SELECT id FROM messages WHERE context_bundle_id = '" + bundle + "'");
        // "Code" brings the first suggestion and "maths" the second. Comparing the raw text also
        // fixes the order of the keys.
        EXPECT_EQ(payloads("ai_chat_followups").at(0),
                  R"({"messageId":)" + json::quote(answer_id) +
                      R"(,"suggestions":["Can you explain how this code works in more detail?",)"
                      R"("Can you walk me through an example using this formula?"],"conversationId":)" +
                      json::quote(id) + "}");
        // The history shows the turn.
        const auto history = ok_value("get_conversation_history", R"({"conversationId":")" + id + R"("})");
        // Two earlier messages, the question and the answer; index 3 is therefore the new answer.
        ASSERT_EQ(history.size(), 4u);
        EXPECT_EQ(history[3].at("content"), answer);
        EXPECT_EQ(history[3].at("references").size(), d.cites ? 2u : 0u);
    }
}

// Keywords count as substrings without regard to case: "barcode" contains "code", "MATHEMATICAL"
// contains "math". A code fence counts as well, since the Python example holds no keyword. The
// questions come in a fixed order whatever the order in the text: "Overall, the formula and the
// Code" still puts code first. Without a hit, three general questions are returned.
TEST(ChatTurnRules, FollowUpQuestions) {
    const std::string code = "Can you explain how this code works in more detail?";
    const std::string formula = "Can you walk me through an example using this formula?";
    const std::string takeaways = "What are the key takeaways I should memorize?";
    struct Case {
        const char* answer;
        Lines questions;
    };
    const Case cases[] = {
        {"```python\nprint(1)\n```", {code}},
        {"The barcode scanner", {code}},
        {"A MATHEMATICAL idea", {formula}},
        {"The Equation holds", {formula}},
        {"In SUMMARY", {takeaways}},
        {"Overall, the formula and the Code agree", {code, formula, takeaways}},
        {"ΣUMMARY in Greek letters does not count",
         {"Can you elaborate on that?", "How does this relate to the broader topic?",
          "Can you give me a real-world example?"}},
        {"",
         {"Can you elaborate on that?", "How does this relate to the broader topic?",
          "Can you give me a real-world example?"}},
    };
    for (const auto& c : cases) EXPECT_EQ(chat::follow_up_questions(c.answer), c.questions) << c.answer;
}

TEST(ChatTurnRules, TurnHashMatchesOpenSslAndSipHashVectors) {
    // SipHash reads eight bytes at a time, so the lengths around a word matter. With the added
    // 0xFF, "seven b" fills exactly one word and "exactly7" runs one byte into the next; the empty
    // text hashes that single byte.
    for (std::string text : std::vector<std::string>{"", "a", "\"library\"", "{\"lecture\":\"L1\"}", "exactly7",
                                                     "seven b", "ünïcødé text", std::string(1000, 'x')})
        EXPECT_EQ(chat::turn_hash(text), openssl_turn_hash(text)) << text;
    // The same code with 2 and 4 rounds is the published SipHash-2-4 (key 00..0f).
    const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    // This calls the inner function, which hashes the input as given; the extra 0xFF belongs to
    // turn_hash. The known values would not match otherwise.
    EXPECT_EQ(chat::siphash("", k0, k1, 2, 4), 0x726fdb47dd0e0e31ULL);
    std::string fifteen;
    // Bytes 00 to 0e: one full word and a tail of seven, the longest tail there is.
    for (int i = 0; i < 15; ++i) fifteen += static_cast<char>(i);
    EXPECT_EQ(chat::siphash(fifteen, k0, k1, 2, 4), 0xa129ca6149be45e5ULL);
}

// Follows the stored scope through the turn: how it is read, which text is hashed, and what
// context and ids come out. The scope is put into the row directly, so forms that differ from what
// the command writes can be tested as well.
TEST_F(ChatTurnTest, ScopeOfTheTurn) {
    use("lumora.openai");
    // Set once for all the cases, where a scripted reply would have to be queued for each turn.
    ai.fake.always(Route::OpenAiChat, fake::reply::openai_stream({"Fine [REF:transcript:x]"}));
    struct Case {
        const char* what;
        const char* stored_scope;  // written straight into the row
        const char* question;
        // Differs from the stored text where the scope is normalised first: the hash is taken over
        // the parsed scope written out again, so blanks do not change it and unreadable text
        // hashes as "library".
        const char* hashed;  // the scope text whose hash the bundle holds
        const char* context;
        const char* ids;
    };
    const Case cases[] = {
        {"an unparseable scope is the library", "not json", "How many lectures?", R"("library")",
         "There are 2 lectures in this scope.", R"(["L1","L2"])"},
        {"blanks in the stored scope hash like its compact form", R"({ "lecture" : "L2" })", "hello",
         R"({"lecture":"L2"})", "[LECTURE: Cell walls]\n", R"(["L2"])"},
        {"an unknown lecture gives an empty context", R"({"lecture":"ghost"})", "hello", R"({"lecture":"ghost"})", "",
         "[]"},
        {"the count answer lists the ghost first: no reference stored", R"({"multi_lecture":["ghost","L1"]})",
         "how many lectures?", R"({"multi_lecture":["ghost","L1"]})", "There are 2 lectures in this scope.",
         R"(["ghost","L1"])"},
    };
    for (const auto& c : cases) {
        const std::string id = conversation(R"("library")");
        // The stored scope is placed between single quotes in the statement, so a case must not
        // contain one.
        sql(std::string("UPDATE conversations SET scope_ref_json = '") + c.stored_scope + "' WHERE id = '" + id + "'");
        // Drops the previous case's request, so that exactly one is expected below and index 0 is
        // this turn's.
        ai.fake.clear_requests();
        EXPECT_EQ(ok("send_message", send_args(id, c.question)), "null") << c.what;
        const std::string bundle =
            one("SELECT context_bundle_id FROM messages WHERE conversation_id = '" + id + "' AND role = 'assistant'");
        EXPECT_EQ(one("SELECT scope_hash FROM context_bundles WHERE id = '" + bundle + "'"),
                  openssl_turn_hash(c.hashed))
            << c.what;
        EXPECT_EQ(
            one("SELECT assembled_context || '|' || lecture_ids_json FROM context_bundles WHERE id = '" + bundle + "'"),
            std::string(c.context) + "|" + c.ids)
            << c.what;
        const auto sent = ai.fake.requests(Route::OpenAiChat);
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0].json->at("messages")[0].at("content"), std::string(chat::kTutorSystemPrompt) + c.context)
            << c.what;
        EXPECT_EQ(count("SELECT count(*) FROM message_references r JOIN messages m ON m.id = r.message_id WHERE "
                        "m.conversation_id = '" +
                        id + "'"),
                  0)
            << c.what;  // the OpenAI stream yields no references
    }
}

// The count answer keeps the scope's ids as they stand, so "ghost" is the first lecture of the
// context and both markers point to it. It has no lecture row, so neither reference is stored, and
// they are not moved to L1. The answer and the follow-ups go through regardless.
TEST_F(ChatTurnTest, ReferencesToAMissingLectureAreSkipped) {
    use("gemini");
    ai.fake.script(Route::GeminiStream, fake::reply::gemini_stream({"See [REF:transcript:a] and [REF:code:b]"}));
    const std::string id = conversation(R"({"multi_lecture":["ghost","L1"]})");
    EXPECT_EQ(ok("send_message", send_args(id, "How many lectures are here?")), "null");
    EXPECT_EQ(count("SELECT count(*) FROM messages WHERE conversation_id = '" + id + "' AND role = 'assistant'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM message_references"), 0);
    EXPECT_EQ(payloads("ai_chat_followups").size(), 1u);
}

// Covers failures at three points: before anything is stored, before the stream begins, and in the
// middle of it. All turns after the first use one conversation, so what a failed turn leaves
// behind builds up and is checked at the end.
TEST_F(ChatTurnTest, Failures) {
    use("lumora.openai");
    const std::string id = conversation(R"({"lecture":"L1"})");
    const std::string updated = one("SELECT updated_at FROM conversations WHERE id = '" + id + "'");

    // An unknown conversation: nothing stored, nothing asked.
    EXPECT_EQ(fails("send_message", send_args("no-such-conversation", "hi")),
              "no rows returned by a query that expected to return at least one row");
    EXPECT_EQ(count("SELECT count(*) FROM messages"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM context_bundles"), 0);
    EXPECT_EQ(ai.fake.requests().size(), 0u);

    struct Case {
        const char* what;
        fake::Reply reply;
        const char* error_prefix;
        const char* chunks;  // what the page saw before the failure
    };
    // Both replies fail the command, but they differ in what has already been sent out. Chunks are
    // published as they arrive, so the cut stream has shown "partial answer" although no answer is
    // stored.
    const Case cases[] = {
        {"an error status before streaming", fake::reply::openai_error(401, "bad key"),
         "Internal error: API Error 401 Unauthorized: ", ""},
        {"a provider failing mid-stream", fake::reply::cut(fake::reply::openai_stream({"partial ", "answer"})),
         "Internal error: ", "partial answer"},
    };
    // Numbers the question and is also the expected count of user messages and bundles, as each
    // failed turn adds one of each.
    int turn = 0;
    for (const auto& c : cases) {
        ++turn;
        {
            std::lock_guard lock(mu);
            events.clear();
        }
        ai.fake.script(Route::OpenAiChat, c.reply);
        const std::string error = fails("send_message", send_args(id, "question " + std::to_string(turn)));
        EXPECT_TRUE(error.starts_with(c.error_prefix)) << c.what << ": " << error;
        EXPECT_EQ(chunks_joined(), c.chunks) << c.what;
        EXPECT_TRUE(payloads("ai_chat_followups").empty()) << c.what;
        // The user message and its bundle stay; no answer; the conversation did not move.
        EXPECT_EQ(count("SELECT count(*) FROM messages WHERE conversation_id = '" + id + "' AND role = 'user'"), turn)
            << c.what;
        EXPECT_EQ(count("SELECT count(*) FROM context_bundles"), turn) << c.what;
        EXPECT_EQ(count("SELECT count(*) FROM messages WHERE role = 'assistant'"), 0) << c.what;
        // Compared with the time read before the first failure, so neither failed turn may have
        // touched the conversation.
        EXPECT_EQ(one("SELECT updated_at FROM conversations WHERE id = '" + id + "'"), updated) << c.what;
    }
    // The error body of the status reply is the provider's own.
    ai.fake.script(Route::OpenAiChat, fake::reply::openai_error(500, "overloaded"));
    // This turn fails too, and its question "again" joins the unanswered messages expected below.
    EXPECT_NE(fails("send_message", send_args(id, "again")).find("overloaded"), std::string::npos);

    // The next turn carries the unanswered messages in its thread.
    ai.fake.clear_requests();
    ai.fake.script(Route::OpenAiChat, fake::reply::openai_stream({"Now it works"}));
    EXPECT_EQ(ok("send_message", send_args(id, "last")), "null");
    const auto sent = ai.fake.requests(Route::OpenAiChat);
    ASSERT_EQ(sent.size(), 1u);
    Lines contents;
    for (const auto& m : sent[0].json->at("messages")) contents.push_back(m.at("content").get<std::string>());
    contents.erase(contents.begin());  // the system prompt
    // Failed questions stay in the thread and are sent with the next one, so the provider receives
    // four user messages in a row with no answers between them.
    EXPECT_EQ(contents, (Lines{"question 1", "question 2", "again", "last"}));
}

// The letters with marks take two bytes each and the check mark three, so at one byte per network
// chunk each of them is incomplete for a while. The stream reader has to hold back partial data
// until it is whole; both the events and the stored answer must show the original text.
TEST_F(ChatTurnTest, AStreamSplitInsideACharacter) {
    use("ollama");
    // One byte per network chunk: every multi-byte character arrives in pieces.
    ai.fake.script(Route::OllamaChat,
                   fake::reply::split_every(fake::reply::ollama_chat_stream({"naïve ", "café ✓"}), 1));
    const std::string id = conversation(R"("library")");
    EXPECT_EQ(ok("send_message", send_args(id, "hi")), "null");
    EXPECT_EQ(chunks_joined(), "naïve café ✓");
    EXPECT_EQ(one("SELECT content FROM messages WHERE role = 'assistant'"), "naïve café ✓");
}

TEST_F(ChatTurnTest, ContextFailureIsTheDatabaseDisplayText) {
    use("lumora.openai");
    const std::string id = conversation(R"({"folder":"F"})");
    // Dropped after the conversation exists, so that the error arises while the turn resolves its
    // folder scope. It comes back with "Database error: " in front, where the resolve command
    // gives the same text bare.
    sql("DROP TABLE folders");
    EXPECT_EQ(fails("send_message", send_args(id, "hi")),
              "Database error: error returned from database: (code: 1) no such table: folders");
    // Step 3 already ran: the user message stays, without a bundle.
    EXPECT_EQ(count("SELECT count(*) FROM messages WHERE role = 'user'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM context_bundles"), 0);
}

}  // namespace
}  // namespace lumora
