// Fake outside services for tests: one HTTP server on 127.0.0.1 (ephemeral port) that speaks
// Gemini, the OpenAI-compatible chat services, Anthropic, Ollama, Whisper-style transcription,
// Google sign-in, Slack webhooks, Drive and Notion, each under its own path prefix; answers what
// the test scripted (or a plain success in the dialect) and records every request.
//
//   fake::FakeServices fake;                                   // listening when constructed
//   fake.script(fake::Route::OpenAiChat, fake::reply::openai_text("Hello"));
//   fake.script(fake::Route::GeminiGenerate, fake::Match::prompt_prefix("Summarise"),
//               fake::reply::gemini_text("A summary"));
//   fake.script(fake::Route::OllamaChat, fake::reply::ollama_chat_stream({"Hel", "lo"}).paced(10ms));
//   fake.script(fake::Route::AnthropicMessages, fake::reply::hang());
//   fake.always(fake::Route::XaiChat, fake::reply::openai_error(500, "down"));
//
//   // Point the code under test at it: the cloud services through the environment overrides,
//   // Ollama and LM Studio through their address settings.
//   for (auto& [name, value] : fake.env()) ...    // LUMORA_GEMINI_BASE_URL=http://127.0.0.1:P/gemini, …
//   fake.url(fake::Service::Ollama);              // "lumora.ollama" and "lumora.ollama_api_key"
//   fake.url(fake::Service::LmStudio) + "/v1";    // "lumora.lmstudio"
//
//   ASSERT_TRUE(fake.wait_for(fake::Route::AnthropicMessages, 1, 5s));
//   auto sent = fake.requests(fake::Route::OpenAiChat);
//   EXPECT_EQ(sent.at(0).header("authorization"), "Bearer sk-test");
//   EXPECT_EQ(sent.at(0).json->at("model"), "gpt-4o");
//
// Choosing a reply: the request's route is found from its path (script.hpp lists them); then
// the scripts of that route that are not used up are tried in the order they were added,
// counted ones (`times` > 0) before standing ones (`times` == 0); the first whose Match holds
// answers, and a counted script is used up after `times` answers. Without one, the dialect's
// default (replies.hpp). With a PKCE challenge registered, a token request whose code_verifier
// does not hash to it is answered 400 invalid_grant before any script.
//
// Every request is recorded before it is answered (so a test can wait for a request that hangs
// or is reset). Keep-alive is honoured; "Expect: 100-continue" is answered. Bodies up to 256 MiB
// are kept; the media upload route counts and hashes its bytes instead, without a limit.
//
// The control API (used by the standalone program `fake-services`, see remote.hpp) lives under
// /_fake/, which no dialect uses:
//   POST /_fake/scripts         a script in the form of script_to_json
//   GET  /_fake/requests        every recorded request (request_to_json), ?route=NAME for one route
//   POST /_fake/gates/NAME      opens a gate;  GET /_fake/gates/NAME: {"open","waiting"}
//   POST /_fake/pkce            {"challenge": "..."} registers the S256 challenge
//   POST /_fake/reset           forgets scripts, requests, gates and the challenge
//
// Threads: every member may be called from any thread. The server runs on its own io threads;
// stop() (also run by the destructor) closes every connection, hung ones included, cancels the
// delays and gate waits and joins the threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_services/replies.hpp"
#include "support/fake_services/request.hpp"
#include "support/fake_services/script.hpp"

namespace lumora::fake {

// The environment overrides (src/core/endpoints.hpp) naming the fake's services, for a server
// at 127.0.0.1:port.
std::map<std::string, std::string> endpoint_env(std::uint16_t port);
// http://127.0.0.1:port/<service prefix>
std::string service_url(std::uint16_t port, Service service);

struct Options {
    std::uint16_t port = 0;  // 0: a free port (never 1420 to 1422)
    int io_threads = 2;
};

class FakeServices {
public:
    explicit FakeServices(Options options = {});  // throws std::runtime_error when it cannot listen
    ~FakeServices();
    FakeServices(const FakeServices&) = delete;
    FakeServices& operator=(const FakeServices&) = delete;

    std::uint16_t port() const;
    std::string url(Service service) const;
    std::map<std::string, std::string> env() const;

    // Scripts: one answer for the next matching request of the route (see above).
    void script(Route route, Reply reply);
    void script(Route route, Match match, Reply reply);
    // One script per reply, answered in this order.
    void script(Route route, std::vector<Reply> replies);
    // Answers every matching request of the route (after the counted scripts).
    void always(Route route, Reply reply, Match match = {});
    void add(Script script);

    // Opens a gate: pieces and replies held by it go out now, later ones pass at once.
    void open_gate(const std::string& name);
    // Waits until `count` answers are waiting at the gate (false on time-out).
    bool wait_at_gate(const std::string& name, int count, std::chrono::milliseconds limit) const;
    // A token request must carry a code_verifier whose S256 challenge is this.
    void require_pkce(std::string challenge);

    std::vector<Request> requests() const;
    std::vector<Request> requests(Route route) const;
    // Waits until at least `count` requests (of the route) were recorded (false on time-out).
    bool wait_for(std::size_t count, std::chrono::milliseconds limit) const;
    bool wait_for(Route route, std::size_t count, std::chrono::milliseconds limit) const;
    // Whether any recorded request carries `text` (Request::carries).
    bool any_request_carries(std::string_view text) const;

    void clear_requests();
    // Forgets scripts, requests, gates and the PKCE challenge.
    void reset();
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::fake
