// build/fake-services as process tests start it: the port file, scripts and records through
// the control API, a gated stream, and a clean stop on SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>

#include <future>

#include "support/fake_services/http_client.hpp"
#include "support/fake_services/remote.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using fake::Route;
using fake::Service;
namespace fs = std::filesystem;

// Drives the fake server from outside through one held stream, from script to record to reset,
// then checks how the process ends.
TEST(FakeServicesProgramTest, ServesScriptsOverItsControlApiAndStopsOnSigterm) {
    test::TempDir dir;
    const fs::path port_file = dir / "port";
    test::Child server({test::build_binary("fake-services"), "--port-file", port_file.string()}, {});
    auto remote = fake::RemoteFakeServices::from_port_file(port_file, 20s);
    EXPECT_TRUE(remote->port() < 1420 || remote->port() > 1422);
    EXPECT_EQ(test::read_file(port_file), std::to_string(remote->port()) + "\n");
    EXPECT_FALSE(fs::exists(port_file.string() + ".tmp"));
    EXPECT_EQ(remote->env().at("LUMORA_OPENAI_BASE_URL"), remote->url(Service::OpenAi));

    // The script has to be in place before the request goes out; it applies to prompts that begin
    // with "Stream".
    remote->script(Route::OllamaChat, fake::reply::ollama_chat_stream({"one", "two"}).gate_piece(1, "go"),
                   fake::Match::prompt_prefix("Stream"));
    // The fetch blocks until the whole body has come, so it needs its own thread; on this one,
    // open_gate would never be reached.
    auto streaming = std::async(std::launch::async, [&] {
        return fake::http_fetch({"POST",
                                 remote->url(Service::Ollama) + "/api/chat",
                                 {{"Content-Type", "application/json"}},
                                 R"({"model":"llama3","messages":[{"role":"user","content":"Stream please"}]})"});
    });
    // Once the request is known to have arrived, the timeout on the next line means that the gate
    // holds the reply, not that the request is late.
    ASSERT_TRUE(remote->wait_for(Route::OllamaChat, 1, 10s));
    EXPECT_EQ(streaming.wait_for(100ms), std::future_status::timeout);
    remote->open_gate("go");
    const auto res = streaming.get();
    ASSERT_EQ(res.code, CURLE_OK) << res.error;
    // The expected body is built without a gate: holding a stream delays its bytes but does not
    // change them.
    EXPECT_EQ(res.body, fake::reply::ollama_chat_stream({"one", "two"}).full_body());

    const auto sent = remote->requests(Route::OllamaChat);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].prompt, "Stream please");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    // The request names no stream field, so this checks that leaving it out counts as streaming.
    EXPECT_TRUE(sent[0].stream);

    remote->reset();
    EXPECT_TRUE(remote->requests().empty());

    server.signal(SIGTERM);
    // An exit code of 0 means the program ended by itself after SIGTERM and was not killed by it.
    EXPECT_EQ(server.wait(10s), 0) << server.err();
}

TEST(FakeServicesProgramTest, RefusesAMissingPortFile) {
    const auto run = test::run_program({test::build_binary("fake-services")}, {});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, "usage: fake-services --port-file FILE [--port N]\n");
}

}  // namespace
}  // namespace lumora
