// The lecture analyses' command tests: a migrated database managed as DbState and the AI
// layer pointed at the fake outside services. One-shot questions go to the fake's OpenAI
// chat (the preferred provider, with a key in the in-memory store); streamed ones to its
// Ollama chat.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/database_commands.hpp"
#include "support/fake_services/fake_ai.hpp"

namespace lumora::test {

class AnalysesTest : public DbCommandTest {
protected:
    fake::FakeAi ai;

    void SetUp() override {
        DbCommandTest::SetUp();
        fake::FakeAi::set_setting(pool(), "aiProvider", "lumora.openai");
        (void)ai.store->set("lumora.openai", "sk-test");
    }
    void model_says(std::string_view reply) {
        ai.fake.script(fake::Route::OpenAiChat, fake::reply::openai_text(reply));
    }
    // Every provider fails: no OpenAI key, and the local Ollama answers an error.
    void model_fails() {
        (void)ai.store->remove("lumora.openai");
        ai.use_local_servers(pool());
        ai.fake.always(fake::Route::OllamaGenerate, fake::reply::ollama_error(500, "model not loaded"));
    }
    static constexpr std::string_view kAllFailed =
        "Internal error: All AI providers failed or have no API key configured. Please add a valid API key in "
        "Settings.";
    // Streamed answers come from the fake's Ollama chat.
    void stream_from_ollama() {
        ai.use_local_servers(pool());
        fake::FakeAi::set_setting(pool(), "aiProvider", "lumora.ollama");
    }
    // The user and system texts of every one-shot question, in order.
    std::vector<std::string> prompts() const {
        std::vector<std::string> out;
        for (const auto& r : ai.fake.requests(fake::Route::OpenAiChat)) out.push_back(r.prompt);
        return out;
    }
    std::vector<std::string> systems() const {
        std::vector<std::string> out;
        for (const auto& r : ai.fake.requests(fake::Route::OpenAiChat)) out.push_back(r.system);
        return out;
    }
    static std::string args(std::string_view key, std::string_view value) {
        return "{" + json::to_compact(json::Value(std::string(key))) + ":" +
               json::to_compact(json::Value(std::string(value))) + "}";
    }
};

}  // namespace lumora::test
