// The fake outside services' scripts, with libcurl as the client: which script answers, streams
// in the chunks and at the pace asked for, gates, the failure modes (status, reset, hang, cut,
// echoed credential, redirect), keep-alive, reset, and the control API's form of it all.
#include <gtest/gtest.h>

#include <future>

#include "json/codec.hpp"
#include "support/fake_services/fake_services.hpp"
#include "support/fake_services/http_client.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using fake::Match;
using fake::Route;
using fake::Service;
namespace reply = fake::reply;

// The system message goes in only when it is not empty, so chat("", "q") sends a single user
// message. The model is fixed to gpt-4o, which is why a test for another model has to write its
// body by hand.
std::string chat_body(const std::string& system, const std::string& prompt, bool stream = false) {
    json::Value messages = json::Value::array();
    if (!system.empty()) messages.push_back({{"role", "system"}, {"content", system}});
    messages.push_back({{"role", "user"}, {"content", prompt}});
    return json::Value{{"model", "gpt-4o"}, {"messages", messages}, {"stream", stream}}.dump();
}

// Each test gets a fresh fixture and with it a FakeServices of its own, so scripts, gates and
// records never carry over from one test to the next. Both suite names below are aliases, there to
// group the test output.
struct ScriptsFixture : ::testing::Test {
    fake::FakeServices fake;
    // Goes through a real HTTP request. A transport failure is found in the result's code and
    // error, an HTTP failure in its status, so callers check the one they mean. The 10 s limit
    // keeps an answer that never comes from blocking the run.
    fake::HttpResponse chat(const std::string& system, const std::string& prompt, bool stream = false,
                            std::chrono::milliseconds timeout = 10s) {
        fake::HttpRequest req{"POST",
                              fake.url(Service::OpenAi) + "/v1/chat/completions",
                              {{"Content-Type", "application/json"}},
                              chat_body(system, prompt, stream)};
        req.timeout = timeout;
        return fake::http_fetch(req);
    }
    // Falls back in two steps so that a failed comparison shows what came: a body that is not JSON
    // is returned as it is, and JSON without the content pointer gives "?".
    std::string answer(const fake::HttpResponse& res) {
        auto v = json::parse(res.body);
        return v.ok() ? v->value(json::Value::json_pointer("/choices/0/message/content"), std::string("?")) : res.body;
    }
};

using FakeServicesScriptTest = ScriptsFixture;
using FakeServicesFailureTest = ScriptsFixture;

TEST_F(FakeServicesScriptTest, QueuedScriptsAnswerInOrderBeforeStandingOnesThenTheDefault) {
    fake.always(Route::OpenAiChat, reply::openai_text("standing"));
    fake.script(Route::OpenAiChat, {reply::openai_text("first"), reply::openai_text("second")});
    // The last field is the number of answers the script is good for, here two, after which it is
    // used up.
    fake.add({Route::OpenAiChat, reply::openai_text("twice"), {}, 2});
    std::vector<std::string> got;
    // Calls 1 and 2 take the queued pair, 3 and 4 the counted script, 5 and 6 the standing one.
    // The standing script was added first and still answers last, so counted scripts go before it
    // whatever the order of adding.
    for (int i = 0; i < 6; ++i) got.push_back(answer(chat("", "q")));
    EXPECT_EQ(got, (std::vector<std::string>{"first", "second", "twice", "twice", "standing", "standing"}));

    // Reset has to drop the scripts as well as the records: had the standing one survived, the
    // next answer would be "standing" and not the built-in default.
    fake.reset();
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_EQ(answer(chat("", "q")), "fake reply");
    // Scripts of another route are not consulted.
    fake.script(Route::XaiChat, reply::openai_text("xai only"));
    EXPECT_EQ(answer(chat("", "q")), "fake reply");
}

TEST_F(FakeServicesScriptTest, MatchesOnPromptPrefixSystemFirstLineAndModel) {
    // Three single-use scripts wait on one route, each with its own condition. A request that
    // meets none of them gets the default and uses none of them up, so the order of the calls
    // below does not have to follow the order of adding.
    fake.script(Route::OpenAiChat, Match::prompt_prefix("Summarise"), reply::openai_text("summary"));
    fake.script(Route::OpenAiChat, Match::system_line("Stage two"), reply::openai_text("stage two"));
    fake.script(Route::OpenAiChat, Match::model_is("gpt-4o-mini"), reply::openai_text("mini"));

    EXPECT_EQ(answer(chat("Stage one\nStage two", "x")), "fake reply");  // only the first line counts
    // The first line goes on after "Stage two" and still matches, so the condition compares the
    // start of that line, not the whole of it.
    EXPECT_EQ(answer(chat("Stage two of three\nmore", "x")), "stage two");
    EXPECT_EQ(answer(chat("", "Please Summarise")), "fake reply");  // a prefix, not a substring
    EXPECT_EQ(answer(chat("", "Summarise this lecture")), "summary");
    EXPECT_EQ(answer(chat("", "Summarise again")), "fake reply");  // used up

    // Written out because chat_body always names gpt-4o. The empty message list shows that the
    // model condition needs no prompt or system text.
    fake::HttpRequest mini{
        "POST", fake.url(Service::OpenAi) + "/v1/chat/completions", {}, R"({"model":"gpt-4o-mini","messages":[]})"};
    EXPECT_EQ(answer(fake::http_fetch(mini)), "mini");

    // Gemini matches its last text part and systemInstruction; several features in one test.
    fake.always(Route::GeminiGenerate, reply::gemini_text("concepts"), Match::system_line("Extract concepts"));
    fake.always(Route::GeminiGenerate, reply::gemini_text("quiz"), Match::system_line("Write a quiz"));
    // Dumping the system text as a JSON value adds the quotes and escapes its line break. Pasted
    // in raw, the newline would make the body invalid JSON.
    auto gemini = [&](const std::string& system) {
        const std::string body =
            R"({"contents":[{"parts":[{"text":"transcript"}]}],"systemInstruction":{"parts":[{"text":)" +
            json::Value(system).dump() + "}]}}";
        auto res = fake::http_fetch({"POST", fake.url(Service::Gemini) + "/v1beta/models/m:generateContent", {}, body});
        return json::parse(res.body)->value(json::Value::json_pointer("/candidates/0/content/parts/0/text"),
                                            std::string());
    };
    EXPECT_EQ(gemini("Write a quiz.\nTen questions."), "quiz");
    EXPECT_EQ(gemini("Extract concepts as JSON."), "concepts");
    EXPECT_EQ(gemini("Something else"), "fake reply");

    // The credential, wherever the dialect carries it; through the control API too.
    const auto via_control = fake::script_from_json(
        fake::script_to_json({Route::OpenAiModels, reply::openai_models({"good"}), Match::credential_is("k-good"), 0}),
        nullptr);
    // The script has been through JSON and back, so the 200 below also proves that the credential
    // condition survives that trip.
    ASSERT_TRUE(via_control.has_value());
    fake.add(*via_control);
    // This standing script has no condition and would take every request of the route. It is added
    // after the one for k-good, so that one is tried first; the Anthropic pair depends on the same
    // order.
    fake.always(Route::OpenAiModels, reply::openai_error(401, "bad key"));
    fake.always(Route::AnthropicModels, reply::anthropic_models({"ok"}), Match::credential_is("k-good"));
    fake.always(Route::AnthropicModels, reply::anthropic_error(401, "authentication_error", "bad key"));
    const std::string openai = fake.url(Service::OpenAi) + "/v1/models";
    const std::string anthropic = fake.url(Service::Anthropic) + "/v1/models";
    // The scripts name the bare key, so the "Bearer " in front is taken off before comparing. A
    // request without any credential falls through to the 401.
    EXPECT_EQ(fake::http_fetch({"GET", openai, {{"Authorization", "Bearer k-good"}}}).status, 200);
    EXPECT_EQ(fake::http_fetch({"GET", openai, {{"Authorization", "Bearer k-other"}}}).status, 401);
    EXPECT_EQ(fake::http_fetch({"GET", openai}).status, 401);
    EXPECT_EQ(fake::http_fetch({"GET", anthropic, {{"x-api-key", "k-good"}}}).status, 200);
    // The whole credential is compared: k-good2 begins with k-good and is still refused.
    EXPECT_EQ(fake::http_fetch({"GET", anthropic, {{"x-api-key", "k-good2"}}}).status, 401);
}

TEST_F(FakeServicesScriptTest, StreamsArriveInTheChunksAndAtThePaceAsked) {
    // "naïve": the "ï" (two bytes) is cut in half by the first boundary.
    const std::string text =
        "na\xc3\xaf"
        "ve";
    auto whole = reply::ollama_chat_stream({text});
    const std::string body = whole.full_body();
    // find gives the index of the byte C3; one more puts the boundary between C3 and AF, in the
    // middle of the character.
    const std::size_t inside = body.find("\xc3\xaf") + 1;
    // Two boundaries make three pieces: everything before inside, the five bytes from there, and
    // the rest. The 80 ms between them also keep the client from reading two pieces at once.
    fake.script(Route::OllamaChat, reply::split(whole, {inside, inside + 5}).paced(80ms));
    const auto res = fake::http_fetch({"POST", fake.url(Service::Ollama) + "/api/chat", {}, R"({"messages":[]})"});
    ASSERT_EQ(res.code, CURLE_OK) << res.error;
    EXPECT_EQ(res.body, body);
    // One read per piece. This has to stop the test when it fails, since the lines below index
    // into reads.
    ASSERT_EQ(res.reads.size(), 3u);
    EXPECT_EQ(res.reads[0].bytes, body.substr(0, inside));
    EXPECT_EQ(res.reads[1].bytes, body.substr(inside, 5));
    // The times are taken at the client, where a late first read shortens the gap, so the bound is
    // 10 ms below the 80 ms asked for.
    EXPECT_GE(res.reads[1].at - res.reads[0].at, 70ms);
    EXPECT_GE(res.reads[2].at - res.reads[1].at, 70ms);
    EXPECT_NE(std::find(res.headers.begin(), res.headers.end(),
                        std::pair<std::string, std::string>("Transfer-Encoding", "chunked")),
              res.headers.end());

    // SSE styles: CRLF line ends, comments and event lines pass through untouched.
    const std::string crlf = fake::sse::comment("keep-alive", fake::sse::LineEnd::CrLf) +
                             fake::sse::event("message", fake::sse::LineEnd::CrLf) +
                             fake::sse::data(fake::item::gemini_chunk("A"), fake::sse::LineEnd::CrLf);
    // The second piece is written by hand without the space after "data:", a form the event-stream
    // format allows and a client must cope with.
    fake.script(Route::GeminiStream, reply::stream({crlf, "data:" + fake::item::gemini_chunk("no blank") + "\n\n"}));
    const auto sse = fake::http_fetch(
        {"POST", fake.url(Service::Gemini) + "/v1beta/models/m:streamGenerateContent?alt=sse", {}, "{}"});
    EXPECT_TRUE(sse.body.starts_with(": keep-alive\r\nevent: message\r\ndata: {")) << sse.body;
    // Only the second piece can match, as the first has a space between the colon and the brace.
    EXPECT_NE(sse.body.find("\ndata:{"), std::string::npos);
    EXPECT_EQ(fake.requests(Route::GeminiStream).at(0).query_value("alt"), "sse");

    // The OpenAI stream: role-only delta, the texts, a finish-reason chunk, [DONE].
    fake.script(Route::OpenAiChat, reply::openai_stream({"Hel", "lo"}));
    const auto openai = chat("", "q", true);
    std::vector<std::string> datas;
    // "data: " is six characters long: the payload starts at at + 6 and runs to the line end, and
    // stepping by six keeps find from returning the same hit again.
    for (std::size_t at = 0; (at = openai.body.find("data: ", at)) != std::string::npos; at += 6)
        datas.push_back(openai.body.substr(at + 6, openai.body.find('\n', at) - at - 6));
    // Two texts give five events: the role, "Hel", "lo", the finish reason and the end mark. The
    // fixed indexes below rest on this count.
    ASSERT_EQ(datas.size(), 5u);
    EXPECT_EQ(json::parse(datas[0])->at("choices")[0]["delta"], json::Value({{"role", "assistant"}}));
    EXPECT_EQ(json::parse(datas[1])->at("choices")[0]["delta"]["content"], "Hel");
    EXPECT_EQ(json::parse(datas[3])->at("choices")[0]["finish_reason"], "stop");
    EXPECT_EQ(datas[4], "[DONE]");
}

TEST_F(FakeServicesScriptTest, GatesHoldAPieceOrAWholeAnswerUntilOpened) {
    // Pieces count from 0, so "first" goes out at once and "second" waits.
    fake.script(Route::GeminiStream, reply::gemini_stream({"first", "second"}).gate_piece(1, "rest"));
    // The fetch blocks until the gate opens, so it needs a thread of its own; on the test's thread
    // nobody would be left to open the gate.
    auto streaming = std::async(std::launch::async, [&] {
        return fake::http_fetch(
            {"POST", fake.url(Service::Gemini) + "/v1beta/models/m:streamGenerateContent", {}, "{}"});
    });
    // Wait until the answer has really reached the gate. Without this, the fetch could be
    // unfinished below merely because it had not started yet.
    ASSERT_TRUE(fake.wait_at_gate("rest", 1, 5s));
    EXPECT_EQ(streaming.wait_for(100ms), std::future_status::timeout);
    fake.open_gate("rest");
    const auto res = streaming.get();
    ASSERT_EQ(res.code, CURLE_OK) << res.error;
    // The gate kept the pieces apart, so they arrive as two reads even though no pace was set.
    ASSERT_EQ(res.reads.size(), 2u);
    EXPECT_NE(res.reads[0].bytes.find("first"), std::string::npos);
    EXPECT_NE(res.reads[1].bytes.find("second"), std::string::npos);

    // A whole answer held; an open gate lets later answers through at once.
    fake.script(Route::OllamaGenerate, reply::ollama_generate("late").held("model"));
    auto held = std::async(std::launch::async, [&] {
        return fake::http_fetch({"POST", fake.url(Service::Ollama) + "/api/generate", {}, R"({"stream":false})"});
    });
    ASSERT_TRUE(fake.wait_at_gate("model", 1, 5s));
    ASSERT_TRUE(fake.wait_for(Route::OllamaGenerate, 1, 5s));  // recorded while held
    EXPECT_EQ(held.wait_for(100ms), std::future_status::timeout);
    fake.open_gate("model");
    EXPECT_NE(held.get().body.find("late"), std::string::npos);
    // Same gate name as before, still open. This fetch runs on the test's own thread, where a gate
    // that had closed again would hold it up to the client's timeout.
    fake.script(Route::OllamaGenerate, reply::ollama_generate("through").held("model"));
    EXPECT_NE(fake::http_fetch({"POST", fake.url(Service::Ollama) + "/api/generate", {}, R"({"stream":false})"})
                  .body.find("through"),
              std::string::npos);
}

TEST_F(FakeServicesFailureTest, StatusRateLimitRedirectAndEchoedCredential) {
    // One queue for the three calls that follow, so their order matters.
    fake.script(Route::OpenAiChat, {reply::status(503, "upstream down", "text/plain"), reply::rate_limited(7),
                                    reply::anthropic_error(400, "invalid_request_error", "bad")});
    auto down = chat("", "q");
    EXPECT_EQ(down.status, 503);
    EXPECT_EQ(down.body, "upstream down");
    auto limited = chat("", "q");
    EXPECT_EQ(limited.status, 429);
    EXPECT_NE(std::find(limited.headers.begin(), limited.headers.end(),
                        std::pair<std::string, std::string>("Retry-After", "7")),
              limited.headers.end());
    // An Anthropic error on the OpenAI route: a scripted reply is sent as written, whichever route
    // it is queued on.
    EXPECT_EQ(chat("", "q").body, R"({"error":{"message":"bad","type":"invalid_request_error"},"type":"error"})");

    // The target is never contacted: the client does not follow redirects, so the test sees the
    // 302 and its Location.
    fake.script(Route::Web, reply::redirect(302, "http://127.0.0.1:9/elsewhere"));
    const auto moved = fake::http_fetch({"GET", fake.url(Service::Web) + "/feed.ics"});
    EXPECT_EQ(moved.status, 302);
    EXPECT_NE(std::find(moved.headers.begin(), moved.headers.end(),
                        std::pair<std::string, std::string>("Location", "http://127.0.0.1:9/elsewhere")),
              moved.headers.end());

    const std::string key = "sk-proj-abcdefghijklmnop1234";
    // A long key keeps its first three and last four characters, while a short one is hidden
    // whole, as so much of it would show otherwise.
    EXPECT_EQ(reply::mask_credential(key), "sk-***1234");
    EXPECT_EQ(reply::mask_credential("short"), "***");
    // A reply that repeats the caller's credential, both in full and masked. It lets tests of the
    // real clients prove that they remove it from errors and logs.
    fake.always(Route::AnthropicMessages, reply::echo_credential());
    const auto refused =
        fake::http_fetch({"POST", fake.url(Service::Anthropic) + "/v1/messages", {{"x-api-key", key}}, "{}"});
    EXPECT_EQ(refused.status, 401);
    EXPECT_NE(refused.body.find(key), std::string::npos) << refused.body;
    EXPECT_NE(refused.body.find("sk-***1234"), std::string::npos) << refused.body;
    // The same echo for a credential sent as a bearer token instead of in x-api-key.
    const auto bearer = fake::http_fetch(
        {"POST", fake.url(Service::Anthropic) + "/v1/messages", {{"Authorization", "Bearer ya29.token-value"}}, "{}"});
    EXPECT_NE(bearer.body.find("ya29.token-value"), std::string::npos) << bearer.body;
}

TEST_F(FakeServicesFailureTest, ResetHangAndCutAreRecordedAndSeenByTheClient) {
    fake.script(Route::OpenAiChat, reply::reset());
    const auto reset = chat("", "reset me");
    // libcurl reports a dropped connection in either way, depending on how it notices the end, so
    // both codes count.
    EXPECT_TRUE(reset.code == CURLE_RECV_ERROR || reset.code == CURLE_GOT_NOTHING) << reset.code << " " << reset.error;
    // The request is recorded although it never got an answer.
    EXPECT_EQ(fake.requests(Route::OpenAiChat).at(0).prompt, "reset me");

    fake.script(Route::OpenAiChat, reply::hang());
    // A short limit of its own, since the hang lasts until the client gives up.
    const auto hung = chat("", "hang", false, 300ms);
    EXPECT_EQ(hung.code, CURLE_OPERATION_TIMEDOUT);
    // The reset request and the hanging one.
    EXPECT_EQ(fake.requests(Route::OpenAiChat).size(), 2u);

    // Cut mid-stream: the pieces arrive, the last chunk never does.
    const std::string piece = fake::sse::data(fake::item::openai_delta("partial"));
    fake.script(Route::OpenAiChat, reply::cut(reply::stream({piece})));
    const auto cut = chat("", "q", true);
    // The piece was delivered whole, but the chunked body lacks its closing chunk, which libcurl
    // reports as a partial transfer.
    EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE) << cut.error;
    EXPECT_EQ(cut.body, piece);

    // The same failure for a body that is not streamed: the client gets fewer bytes than the full
    // reply has.
    fake.script(Route::OpenAiChat, reply::cut(reply::openai_text("a plain body cut in half")));
    const auto half = chat("", "q");
    EXPECT_EQ(half.code, CURLE_PARTIAL_FILE) << half.error;
    EXPECT_LT(half.body.size(), reply::openai_text("a plain body cut in half").body.size());
}

TEST(FakeServicesStopTest, StopClosesHungConnectionsAndHeldAnswers) {
    // Declared outside the block on purpose. The destructor of a future from std::async waits for
    // its task, so inside the block, declared after fake, they would wait for both clients before
    // fake could be stopped.
    std::future<fake::HttpResponse> hung, held;
    {
        fake::FakeServices fake;
        fake.script(Route::OpenAiChat, reply::hang());
        fake.script(Route::XaiChat, reply::openai_text("x").held("never-opened"));
        // The url is built and captured by value before the thread starts, so the thread never
        // touches fake, which is destroyed while the call is still running.
        hung = std::async(std::launch::async, [url = fake.url(Service::OpenAi)] {
            return fake::http_fetch({"POST", url + "/v1/chat/completions", {}, "{}", 60s});
        });
        held = std::async(std::launch::async, [url = fake.url(Service::Xai)] {
            return fake::http_fetch({"POST", url + "/v1/chat/completions", {}, "{}", 60s});
        });
        // Both requests must have arrived before the block ends. The hanging one is at no gate and
        // can only be seen by counting records.
        ASSERT_TRUE(fake.wait_for(2, 5s));
        ASSERT_TRUE(fake.wait_at_gate("never-opened", 1, 5s));
    }  // stop(): must not wait for the clients
    // The clients' own limit is 60 s, so being ready within 5 s means that the server ended the
    // calls.
    ASSERT_EQ(hung.wait_for(5s), std::future_status::ready);
    ASSERT_EQ(held.wait_for(5s), std::future_status::ready);
    EXPECT_NE(hung.get().code, CURLE_OK);
    EXPECT_NE(held.get().code, CURLE_OK);
}

TEST_F(FakeServicesScriptTest, KeepAliveReusesTheConnectionUntilAReplyCloses) {
    // One client for all the calls, as a connection can only be reused within it. connects is the
    // number of new connections a call had to open.
    fake::HttpClient client;
    auto call = [&] {
        return client.perform({"POST", fake.url(Service::Ollama) + "/api/generate", {}, R"({"stream":false})"});
    };
    EXPECT_EQ(call().connects, 1);
    EXPECT_EQ(call().connects, 0);
    // The closing reply still travels over the kept connection, hence 0 new ones for it and 1 for
    // the call after it.
    fake.script(Route::OllamaGenerate, reply::ollama_generate("bye").closing());
    EXPECT_EQ(call().connects, 0);
    EXPECT_EQ(call().connects, 1);
    const auto sent = fake.requests();
    ASSERT_EQ(sent.size(), 4u);
    // The server's view of the same thing: the first three requests share a connection and the
    // fourth has another. index counts from 0.
    EXPECT_EQ(sent[0].connection, sent[2].connection);
    EXPECT_NE(sent[2].connection, sent[3].connection);
    EXPECT_EQ(sent[3].index, 3u);
}

TEST_F(FakeServicesScriptTest, ControlApiTakesTheSameScriptsAndGivesBackTheRecords) {
    const std::string control = "http://127.0.0.1:" + std::to_string(fake.port()) + "/_fake/";
    // Sets as many fields as it can, so that one lost on the way through JSON shows up. The
    // boundaries 12 and 13 leave piece 1 a single byte long, and that piece has the gate.
    auto piece_reply = reply::split(reply::gemini_stream({"caf\xc3\xa9"}), {12, 13}).paced(5ms).gate_piece(1, "g");
    piece_reply.failure = fake::Failure::Cut;
    const fake::Script script{Route::GeminiStream, piece_reply, Match::system_line("Sys"), 3};
    const auto back = fake::script_from_json(fake::script_to_json(script), nullptr);
    ASSERT_TRUE(back.has_value());
    // Comparing the two JSON forms would miss a field that the writer leaves out, so the body and
    // the gate are also checked on the rebuilt script itself.
    EXPECT_EQ(fake::script_to_json(*back), fake::script_to_json(script));
    EXPECT_EQ(back->reply.full_body(), piece_reply.full_body());
    EXPECT_EQ(back->reply.pieces[1].gate, "g");

    // A script through the control API answers like one added in process.
    const auto added =
        fake::http_fetch({"POST",
                          control + "scripts",
                          {},
                          fake::script_to_json({Route::OpenAiChat, reply::openai_text("remote"), {}, 1}).dump()});
    EXPECT_EQ(added.status, 200) << added.body;
    EXPECT_EQ(answer(chat("sys", "hello")), "remote");
    std::string error;
    // Here the reason is asked for through the pointer; the calls above pass nullptr and look only
    // at whether a script came back.
    EXPECT_FALSE(
        fake::script_from_json(json::Value{{"route", "nope"}, {"reply", json::Value::object()}}, &error).has_value());
    EXPECT_EQ(error, "unknown route nope");
    // A script without a reply is a bad request, and an unknown control path is not found.
    EXPECT_EQ(fake::http_fetch({"POST", control + "scripts", {}, R"({"route":"openai.chat"})"}).status, 400);
    EXPECT_EQ(fake::http_fetch({"POST", control + "nothing", {}, "{}"}).status, 404);

    // The records: what the in-process list holds, control requests themselves not among them.
    const auto listed = json::parse(fake::http_fetch({"GET", control + "requests?route=openai.chat"}).body);
    ASSERT_TRUE(listed.ok());
    // Must hold before the element below is read: only the one chat call used this route.
    ASSERT_EQ(listed->size(), 1u);
    const auto remote = fake::request_from_json((*listed)[0]);
    ASSERT_TRUE(remote.has_value());
    const auto local = fake.requests().at(0);
    // Several control requests were sent by now, yet the chat call is still the only record.
    EXPECT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(remote->headers, local.headers);
    EXPECT_EQ(remote->body, local.body);
    EXPECT_EQ(remote->prompt, "hello");
    EXPECT_EQ(remote->system, "sys");
    EXPECT_EQ(remote->connection, local.connection);

    fake.script(Route::OllamaGenerate, reply::ollama_generate("gated").held("ctl"));
    auto gated = std::async(std::launch::async, [&] {
        return fake::http_fetch({"POST", fake.url(Service::Ollama) + "/api/generate", {}, R"({"stream":false})"});
    });
    ASSERT_TRUE(fake.wait_at_gate("ctl", 1, 5s));
    EXPECT_EQ(json::parse(fake::http_fetch({"GET", control + "gates/ctl"}).body)->at("waiting"), 1);
    // Posting to the gate opens it. If it stayed shut, get() below would block until the client's
    // timeout.
    fake::http_fetch({"POST", control + "gates/ctl", {}, ""});
    EXPECT_EQ(gated.get().status, 200);

    // Run over HTTP, the reset also empties the list that the test reads in process.
    EXPECT_EQ(fake::http_fetch({"POST", control + "reset", {}, ""}).status, 200);
    EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace lumora
