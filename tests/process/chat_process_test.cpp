// The scoped chat in the real program: `lumora --headless` streaming from the standalone fake
// services (Ollama, reached through its address setting) to a page on the loopback bridge.
// Chunk events reach the page before the reply; two conversations streaming at once are told
// apart by conversationId; a program killed while the provider holds a stream open keeps the
// unanswered message and its bundle, and the next turn carries that message.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>

#include "json/codec.hpp"
#include "shell/bridge/client.hpp"
#include "shell/bridge/protocol.hpp"
#include "shell/bridge/token_file.hpp"
#include "support/fake_services/remote.hpp"
#include "support/headless.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A page signs in to the loopback bridge with the program's token file and exchanges JSON
// envelopes over one WebSocket, so a test sees replies and events in their order of arrival. The
// fixture keeps the fake services and the home alive for the whole test, while the program is
// started by each test and can be killed and started again on the same data. The order of calls is
// fixed: start the program, point it at the fake, open a page, listen for events, then send
// messages. This helper turns each received text into a value for the page.
json::Value parse(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    // Text that does not parse fails the test and comes back as null, which call() treats like a
    // timeout.
    return v.ok() ? *v : json::Value();
}

// A page on the bridge speaking the envelopes itself, so the order of what arrives is seen.
class Page {
public:
    // The program must be up already, since its token file gives the port and the token that is
    // exchanged for a cookie. Failures are thrown because the fatal assertions return from their
    // function, which a constructor does not allow; the test framework reports the exception as a
    // failure.
    explicit Page(const test::PrivateHome& home) {
        auto address = bridge::read_token_file(bridge::token_file_path(home.runtime / "com.lumora.assistant"));
        if (!address.ok()) throw std::runtime_error(address.error());
        auto cookie = bridge::exchange_token(address->port, address->token);
        if (!cookie.ok()) throw std::runtime_error(cookie.error());
        bridge::WsClient::Options o;
        o.port = address->port;
        o.target = "/bridge?window=main";
        o.headers = {{"Origin", "http://127.0.0.1:" + std::to_string(address->port)}, {"Cookie", *cookie}};
        auto ws = bridge::WsClient::connect(o);
        if (!ws.ok()) throw std::runtime_error(ws.error());
        ws_ = std::move(*ws);
    }
    // Does not wait for the reply, so several commands can be under way at once. The caller picks
    // the id and must keep it clear of those call() hands out, which count up from 1.
    void send(std::uint64_t id, std::string_view cmd, std::string_view args) {
        ASSERT_TRUE(ws_->send(bridge::invoke_envelope(id, cmd, args)).ok());
    }
    // The next message, parsed (null after the time limit).
    json::Value next(std::chrono::milliseconds limit = 20s) {
        auto m = ws_->receive(limit);
        return m.ok() ? parse(*m) : json::Value();
    }
    // Sends and waits for the reply, keeping the events read meanwhile.
    json::Value call(std::string_view cmd, std::string_view args, std::vector<json::Value>* events = nullptr) {
        const std::uint64_t id = next_id_++;
        send(id, cmd, args);
        for (;;) {
            auto m = next();
            // Null means that no message came within the limit. The limit applies to each message,
            // so a steady flow of events can keep the wait going longer.
            if (m.is_null()) return m;
            if (m.at("kind") == "reply" && m.at("id") == id) return m;
            // Everything that is not the awaited reply lands here, including replies to other ids,
            // and is dropped when no list was given. A test that needs those messages has to read
            // them with next().
            if (events) events->push_back(std::move(m));
        }
    }
    // Waits for the confirmation, so a test that sends a message afterwards is already subscribed
    // when its events start.
    void listen(std::string_view event) {
        auto r = call("plugin:event|listen", R"({"event":")" + std::string(event) + R"("})");
        ASSERT_EQ(r.at("ok"), true);
    }
    std::uint64_t next_id_ = 1;

private:
    std::unique_ptr<bridge::WsClient> ws_;
};

// Setup starts only the fake services. The program is left to the tests because one of them needs
// two runs of it against the same fake, whose record of requests spans both.
class ChatProcessTest : public ::testing::Test {
protected:
    test::TempDir dir{"lumora-chat-process"};
    test::PrivateHome home{dir.path()};
    std::unique_ptr<test::Child> server;
    std::unique_ptr<fake::RemoteFakeServices> fake;

    void SetUp() override {
        server = std::make_unique<test::Child>(std::vector<std::string>{test::build_binary("fake-services"),
                                                                        "--port-file", (dir.path() / "port").string()},
                                               std::map<std::string, std::string>{});
        fake = fake::RemoteFakeServices::from_port_file(dir.path() / "port", 10s);
        ASSERT_TRUE(fake);
    }
    fs::path database() const { return home.documents() / "LUMORA" / "Data" / "lumora.sqlite"; }
    test::RunResult sql(const std::string& statement) {
        return test::run_program({"/usr/bin/sqlite3", "-batch", "-cmd", ".timeout 5000", database().string(), statement}, {});
    }
    // Each call uses the same home, so a second start finds the conversations and settings of the
    // first.
    std::unique_ptr<test::HeadlessProgram> start() {
        auto p = std::make_unique<test::HeadlessProgram>(home);
        p->wait_started();
        return p;
    }
    // Ollama is the preferred provider, at the fake's address.
    void use_fake_ollama() {
        // Called after the start, since the home is new and nothing here creates the settings
        // table. Both tests go on without a restart.
        const std::string url = fake->url(fake::Service::Ollama);
        auto r =
            sql("INSERT OR REPLACE INTO settings (key, value) VALUES ('aiProvider', 'ollama'), "
                "('lumora.ollama_api_key', '" +
                url + "')");
        ASSERT_EQ(r.code, 0) << r.err;
    }
    // The values are pasted in without escaping, so they must not contain quotes or backslashes.
    static std::string send_args(const std::string& id, const std::string& content) {
        return R"({"conversationId":")" + id + R"(","content":")" + content + R"("})";
    }
};

TEST_F(ChatProcessTest, ChunksBeforeTheReplyAndTwoConversationsApart) {
    auto program = start();
    use_fake_ollama();
    Page page(home);
    page.listen("ai_chat_chunk");
    page.listen("ai_chat_followups");
    std::string ids[2];
    for (auto& id : ids)
        id = page.call("create_conversation", R"({"scope":"library"})").at("result").at("id").get<std::string>();

    // Two answers paced so that their chunks interleave.
    fake->script(fake::Route::OllamaChat,
                 fake::reply::ollama_chat_stream({"Alpha ", "one ", "two ", "three"}).paced(30ms),
                 fake::Match::prompt_prefix("first"));
    // Matched by the start of the prompt, so each conversation gets its own answer whichever
    // request reaches the fake first.
    fake->script(fake::Route::OllamaChat,
                 fake::reply::ollama_chat_stream({"Beta ", "uno ", "dos ", "tres"}).paced(30ms),
                 fake::Match::prompt_prefix("second"));
    // Both go out before anything is read, so the two answers overlap. By now call() has used ids
    // 1 to 4, and 100 and 101 stay clear of those it uses later.
    page.send(100, "send_message", send_args(ids[0], "first question"));
    page.send(101, "send_message", send_args(ids[1], "second question"));

    std::map<std::string, std::string> joined;  // conversation → chunks joined
    std::map<std::string, int> chunks_after;    // chunks that came after their conversation's reply
    std::set<std::string> replied;
    std::map<std::string, bool> followups_before_reply;
    while (replied.size() < 2) {
        auto m = page.next();
        ASSERT_FALSE(m.is_null()) << "timed out";
        if (m.at("kind") == "reply") {
            ASSERT_EQ(m.at("ok"), true) << json::to_json(m);
            // The reply only marks the end; the text of the answer travels in the chunk events.
            EXPECT_TRUE(m.at("result").is_null());
            replied.insert(m.at("id") == 100 ? ids[0] : ids[1]);
            continue;
        }
        const auto& payload = m.at("payload");
        const std::string conversation = payload.at("conversationId").get<std::string>();
        if (m.at("event") == "ai_chat_chunk") {
            joined[conversation] += payload.at("chunk").get<std::string>();
            // An entry is created only for a late chunk, so the empty map checked below means that
            // none was read after its conversation's reply.
            if (replied.count(conversation)) ++chunks_after[conversation];
        } else {
            // Only two events were subscribed, so this one is the follow-ups. Without it the
            // lookup below would yield false, so the check also proves that the event came.
            followups_before_reply[conversation] = !replied.count(conversation);
        }
    }
    EXPECT_EQ(joined[ids[0]], "Alpha one two three");
    EXPECT_EQ(joined[ids[1]], "Beta uno dos tres");
    EXPECT_TRUE(chunks_after.empty());
    EXPECT_TRUE(followups_before_reply[ids[0]]);
    EXPECT_TRUE(followups_before_reply[ids[1]]);
    for (int i = 0; i < 2; ++i) {
        auto history = page.call("get_conversation_history", R"({"conversationId":")" + ids[i] + R"("})").at("result");
        ASSERT_EQ(history.size(), 2u);
        // Entry 0 is the question and entry 1 the answer, which must equal the chunks joined in
        // the order they came.
        EXPECT_EQ(history[1].at("content").get<std::string>(), joined[ids[i]]);
    }
    EXPECT_EQ(program->stop(), 0);
}

TEST_F(ChatProcessTest, KilledWhileStreamingKeepsTheQuestionForTheNextTurn) {
    auto program = start();
    use_fake_ollama();
    std::string id;
    {
        Page page(home);
        page.listen("ai_chat_chunk");
        id = page.call("create_conversation", R"({"scope":"library"})").at("result").at("id").get<std::string>();
        // Pieces count from 0, so "Half an " is sent and "answer" waits at a gate this test does
        // not open. The stream cannot finish before the kill.
        fake->script(fake::Route::OllamaChat,
                     fake::reply::ollama_chat_stream({"Half an ", "answer"}).gate_piece(1, "never"));
        page.send(7, "send_message", send_args(id, "unanswered question"));
        // Reading the first chunk before the signal places the kill in the middle of the answer
        // and not ahead of the request.
        auto first = page.next();
        ASSERT_EQ(first.at("kind"), "event") << json::to_json(first);
        EXPECT_EQ(first.at("payload").at("chunk"), "Half an ");
        program->child().signal(SIGKILL);
        EXPECT_FALSE(program->child().wait(10s).has_value());  // killed: no exit code
    }
    // Read while no program runs, so the count comes from what the killed one left on disk.
    auto bundles = sql("SELECT count(*) FROM context_bundles");
    EXPECT_EQ(bundles.out, "1\n");

    // The new program is fully started before the assignment destroys the object of the killed
    // one.
    program = start();
    Page page(home);
    auto history = page.call("get_conversation_history", R"({"conversationId":")" + id + R"("})").at("result");
    // Just the question: the part of the answer that had already reached the page was not stored
    // as a message.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].at("role"), "user");
    EXPECT_EQ(history[0].at("content"), "unanswered question");

    fake->script(fake::Route::OllamaChat, fake::reply::ollama_chat_stream({"Now answered"}));
    auto reply = page.call("send_message", send_args(id, "asked again"));
    ASSERT_EQ(reply.at("ok"), true) << json::to_json(reply);
    const auto sent = fake->requests(fake::Route::OllamaChat);
    // The fake is a process of its own and outlives the kill, so entry 0 is the interrupted
    // request and entry 1 the new turn.
    ASSERT_EQ(sent.size(), 2u);
    std::vector<std::string> turns;
    // System messages are left out, so the comparison covers just the turns of the conversation
    // and their order.
    for (const auto& m : sent[1].json->at("messages"))
        if (m.at("role") != "system") turns.push_back(m.at("content").get<std::string>());
    EXPECT_EQ(turns, (std::vector<std::string>{"unanswered question", "asked again"}));
    // The interrupted turn left one bundle and the answered one adds another: 1 + 1 = 2.
    EXPECT_EQ(sql("SELECT count(*) FROM context_bundles").out, "2\n");
    EXPECT_EQ(program->stop(), 0);
}

}  // namespace
}  // namespace lumora
