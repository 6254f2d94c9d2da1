// The fixture of the one-shot AI question and tutoring command tests: a migrated database
// managed as DbState, the AI layer pointed at the fake services (OpenAI as the preferred
// provider, so each model call is one request on its chat route), a Gemini key in the
// in-memory credential store, and the events of the application's hub recorded.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "json/codec.hpp"
#include "support/database_commands.hpp"
#include "support/fake_services/fake_ai.hpp"

namespace lumora::test {

class TutoringTest : public DbCommandTest {
protected:
    fake::FakeAi ai;

    void SetUp() override {
        DbCommandTest::SetUp();
        listener_ = ctx().events().subscribe([this](std::string_view name, const std::string& payload) {
            std::lock_guard lock(mu_);
            events_.emplace_back(name, payload);
        });
        fake::FakeAi::set_setting(pool(), "aiProvider", "lumora.openai");
        (void)ai.store->set("lumora.openai", "sk-test");
        (void)ai.store->set("gemini_api_key", "AIza-folder-key");
    }
    void TearDown() override { ctx().events().unsubscribe(listener_); }

    // Every recorded event as "name payload".
    std::vector<std::string> events() {
        std::lock_guard lock(mu_);
        std::vector<std::string> out;
        for (const auto& [name, payload] : events_) out.push_back(name + " " + payload);
        return out;
    }
    void clear_events() {
        std::lock_guard lock(mu_);
        events_.clear();
    }
    // The model answers `reply` to the next chat request.
    void model_answers(std::string_view reply) { ai.fake.script(fake::Route::OpenAiChat, fake::reply::openai_text(reply)); }
    // The (system, prompt) of every model request so far.
    std::vector<std::pair<std::string, std::string>> model_calls() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& r : ai.fake.requests(fake::Route::OpenAiChat)) out.emplace_back(r.system, r.prompt);
        return out;
    }
    static std::string chunk_event(std::string_view chunk, std::string_view references = "[]") {
        return "ai_chat_chunk {\"chunk\":" + json::quote(chunk) + ",\"references\":" + std::string(references) + "}";
    }

private:
    std::mutex mu_;
    std::vector<std::pair<std::string, std::string>> events_;
    std::uint64_t listener_ = 0;
};

}  // namespace lumora::test
