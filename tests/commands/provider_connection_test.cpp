// settings_test_provider_token end to end: through the dispatcher, with the AI layer pointed at
// the fake services. Each provider is asked its cheapest request that needs the key, and the
// answer tells a good key from a refused one, a server out of reach and one that never answers,
// without the key in the answer or the log.
#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "support/database_commands.hpp"
#include "support/fake_services/fake_ai.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using fake::Route;
using fake::Service;
namespace reply = fake::reply;

// Both keys are plain literals so the tests can search the log and the messages for them. The
// fakes compare a request's credential with the whole good key, and any other value falls through
// to the refusal script.
constexpr std::string_view kGoodKey = "good-key-0123456789abcdef";
constexpr std::string_view kBadKey = "bad-key-9876543210fedcba";

// The defaults describe an answer that could not be read: not ok, no problem, no message. A case
// that expects success fails on ok, and one that expects a named problem fails on the empty text.
struct Outcome {
    bool ok = false;
    std::string problem;
    std::string message;
};

class ProviderConnectionTest : public test::DbCommandTest {
protected:
    // One instance serves a whole test, so scripts and recorded requests carry over from one table
    // row to the next until the loop clears them.
    fake::FakeAi ai;

    // The command's answer; `token` is sent when given.
    Outcome test_connection(std::string_view provider, std::optional<std::string_view> token = std::nullopt) {
        json::Value input = {{"provider_id", std::string(provider)}};
        // Without a token the field is left out altogether, so the command can tell "nothing
        // typed" from a typed blank, which is sent as it stands.
        if (token) input["token"] = std::string(*token);
        const json::Value answer = ok_value("settings_test_provider_token", json::Value{{"input", input}}.dump());
        if (!answer.is_object()) return {};
        return {answer.value("ok", false), answer.value("problem", ""), answer.value("message", "")};
    }

    // Nothing the test sent as a key appears in the log.
    void expect_no_key_in_log() {
        for (const auto& line : ai.log()) {
            EXPECT_EQ(line.find(kGoodKey), std::string::npos) << line;
            EXPECT_EQ(line.find(kBadKey), std::string::npos) << line;
        }
    }
};

// Every cloud provider: its request, the key where the provider takes it, a good key accepted
// and a bad one refused in the provider's own words (with the key cleared from them).
TEST_F(ProviderConnectionTest, EachProviderAcceptsTheGoodKeyAndRefusesAnother) {
    struct Case {
        const char* id;
        Route route;
        const char* path;
        const char* header;        // where the key goes
        const char* header_value;  // "{key}" stands for the key
        fake::Reply accepted;
        fake::Reply refused;
        // Empty for the two providers whose fake echoes the credential; their message is built
        // below from the echoed text. It must not be null, because the loop looks at its first
        // character.
        const char* refusal;  // the message for the bad key
    };
    const std::string bad(kBadKey);
    // The expected sentence has two cleared places: the masked form keeps the first three
    // characters of the bad key and loses what follows the stars, and the key quoted in full
    // disappears as a whole.
    const std::string masked = "bad***[redacted]";
    const std::string echoed = "It said: \"Incorrect API key provided: " + masked + ". The key you sent was [redacted].\"";
    const Case cases[] = {
        {"lumora.openai", Route::OpenAiModels, "/v1/models", "authorization", "Bearer {key}",
         reply::openai_models({"gpt-4o"}), reply::echo_credential(), ""},
        {"lumora.grok", Route::XaiModels, "/v1/models", "authorization", "Bearer {key}",
         reply::openai_models({"grok-2"}), reply::echo_credential(), ""},
        {"lumora.openrouter", Route::OpenRouterKey, "/api/v1/key", "authorization", "Bearer {key}",
         reply::openrouter_key("sk-or-v1-abc...xyz"), reply::openai_error(401, "No auth credentials found"),
         "OpenRouter did not accept this key. It said: \"No auth credentials found\""},
        {"lumora.anthropic", Route::AnthropicModels, "/v1/models", "x-api-key", "{key}",
         reply::anthropic_models({"claude-3-5-sonnet-20240620"}),
         reply::anthropic_error(401, "authentication_error", "invalid x-api-key"),
         "Anthropic Claude did not accept this key. It said: \"invalid x-api-key\""},
        {"lumora.gemini", Route::GeminiModels, "/v1beta/models", "x-goog-api-key", "{key}",
         reply::gemini_models({{"models/gemini-3.5-flash"}}),
         reply::gemini_error(400, "INVALID_ARGUMENT", "API key not valid. Please pass a valid API key."),
         "Google Gemini did not accept this key. It said: \"API key not valid. Please pass a valid API key.\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // The request counts below are per provider, so the requests of the previous one have to
        // be gone before the first call.
        ai.fake.reset();
        // The script that matches the good key goes in before the unconditional one. The good key
        // fits both, and the test needs the acceptance to win; the bad key fits the second alone.
        ai.fake.always(c.route, c.accepted, fake::Match::credential_is(std::string(kGoodKey)));
        ai.fake.always(c.route, c.refused);

        const Outcome good = test_connection(c.id, kGoodKey);
        EXPECT_TRUE(good.ok);
        EXPECT_EQ(good.problem, "");
        auto sent = ai.fake.requests(c.route);
        // An assertion rather than an expectation, because the lines below read the first element.
        // When it fails the test function returns, so later providers and the log check do not
        // run.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, "GET");
        EXPECT_EQ(sent[0].path, c.path);
        std::string expected = c.header_value;
        // Replaces the five characters of the placeholder: "Bearer {key}" becomes "Bearer
        // good-key-0123456789abcdef", and a bare "{key}" becomes the key alone. A row without the
        // placeholder would make replace throw, since find would return npos.
        expected.replace(expected.find("{key}"), 5, kGoodKey);
        EXPECT_EQ(sent[0].header(c.header), expected);
        if (c.route == Route::AnthropicModels) EXPECT_EQ(sent[0].header("anthropic-version"), "2023-06-01");

        const Outcome refused = test_connection(c.id, kBadKey);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.problem, "rejected");
        if (*c.refusal) {
            EXPECT_EQ(refused.message, c.refusal);
        } else {
            const std::string name = c.route == Route::OpenAiModels ? "OpenAI" : "Grok (xAI)";
            EXPECT_EQ(refused.message, name + " did not accept this key. " + echoed);
        }
        // The first four characters, "bad-", are left out of the search because the masked form
        // rightly begins with "bad". What must not appear is the rest, "key-9876543210fedcba".
        EXPECT_EQ(refused.message.find(bad.substr(4)), std::string::npos);
        // Nothing but the one request each.
        EXPECT_EQ(ai.fake.requests().size(), 2u);
    }
    expect_no_key_in_log();
}

// The key comes from the page or from the store; every way of failing has its own cause and
// sentence, and a failure before the request sends nothing.
TEST_F(ProviderConnectionTest, OutcomesOfOneProvider) {
    // Started just to obtain an address and then stopped, so nothing listens there. The address
    // has to be read before the stop.
    fake::FakeServices gone;
    const std::string unreachable = gone.url(Service::OpenAi);
    gone.stop();
    // Keeps the case that never gets an answer short. The expected message for that case speaks of
    // 1 second, so the 300 ms limit is not shown as a fraction or as zero.
    ai.set_interactive_timeout(300ms);

    // An absent stored key leaves the account empty, and an absent typed key leaves the field out
    // of the command's input.
    struct Case {
        const char* name;
        std::optional<std::string_view> stored;  // under "lumora.openai"
        std::optional<std::string_view> typed;
        std::optional<fake::Reply> reply;  // none: the good/bad scripts
        bool out_of_reach;
        bool ok;
        const char* problem;
        // Null where the wording is not pinned; the loop then asks just that some message is
        // there.
        const char* message;
        std::size_t requests;
    };
    // Has to outlive the table, whose typed field is a view into this string. It begins with the
    // good key, so the log check at the end covers this refused value too. Put into a header, the
    // line break would begin a second header line.
    const std::string newline_key = std::string(kGoodKey) + "\nX-Other: 1";
    // The stored and typed keys differ where the source matters. With the bad key stored and the
    // good one typed, acceptance proves that the typed key was sent; with three spaces typed,
    // acceptance proves that the stored one was.
    const Case cases[] = {
        {"stored good key", kGoodKey, std::nullopt, std::nullopt, false, true, "", "OpenAI accepted the key.", 1},
        {"blank typed: the stored one", kGoodKey, "   ", std::nullopt, false, true, "", "OpenAI accepted the key.", 1},
        {"typed wins over stored", kBadKey, kGoodKey, std::nullopt, false, true, "", "OpenAI accepted the key.", 1},
        {"stored bad key", kBadKey, std::nullopt, std::nullopt, false, false, "rejected", nullptr, 1},
        {"no key anywhere", std::nullopt, std::nullopt, std::nullopt, false, false, "noKey",
         "No key is saved for OpenAI. Paste your key and save it first.", 0},
        {"key with a line break", std::nullopt, newline_key, std::nullopt, false, false, "invalidKey",
         "This key holds a line break or another character no key has. Copy it again from OpenAI.", 0},
        {"server out of reach", kGoodKey, std::nullopt, std::nullopt, true, false, "unreachable",
         "Could not reach OpenAI. Check your internet connection and try again.", 0},
        {"no answer", kGoodKey, std::nullopt, reply::hang(), false, false, "timeout",
         "OpenAI did not answer within 1 second. Check your internet connection and try again.", 1},
        {"too many requests", kGoodKey, std::nullopt, reply::rate_limited(20), false, false, "failed", nullptr, 1},
        {"provider down", kGoodKey, std::nullopt, reply::openai_error(503, "The engine is overloaded"), false, false,
         "failed",
         "OpenAI has a problem of its own right now (HTTP 503). Try again later. It said: \"The engine is "
         "overloaded\"",
         1},
    };
    const std::string reachable = ai.fake.url(Service::OpenAi);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake and the credential store both outlive a case. "no key anywhere" follows a case
        // that stored the bad key, so without the removal it would be refused by the provider
        // instead of ending in noKey.
        ai.fake.reset();
        (void)ai.store->remove("lumora.openai");
        if (c.stored) (void)ai.store->set("lumora.openai", std::string(*c.stored));
        // Set in each round, not just for the unreachable case, so that the case after it talks to
        // the running fake again.
        ai.env->set("LUMORA_OPENAI_BASE_URL", c.out_of_reach ? unreachable : reachable);
        if (c.reply) {
            ai.fake.always(Route::OpenAiModels, *c.reply);
        } else {
            ai.fake.always(Route::OpenAiModels, reply::openai_models({"gpt-4o"}),
                           fake::Match::credential_is(std::string(kGoodKey)));
            ai.fake.always(Route::OpenAiModels, reply::echo_credential());
        }
        const Outcome out = test_connection("lumora.openai", c.typed);
        EXPECT_EQ(out.ok, c.ok);
        EXPECT_EQ(out.problem, c.problem);
        if (c.message) EXPECT_EQ(out.message, c.message);
        EXPECT_FALSE(out.message.empty());
        // The unreachable case sends its request to the stopped server, so the count on the
        // running fake would say nothing about it.
        if (!c.out_of_reach) EXPECT_EQ(ai.fake.requests().size(), c.requests);
    }
    expect_no_key_in_log();
}

// Ollama and LM Studio take no key: their model list must answer at the address stored or typed.
TEST_F(ProviderConnectionTest, LocalServersAnswerAtTheirAddress) {
    // The first two cases type no address, so they depend on the ones set up here.
    ai.use_local_servers(pool());
    fake::FakeServices gone;
    const std::string unreachable = gone.url(Service::Ollama);
    gone.stop();
    // A fake service that is running but is not a model server: it answers, yet the answer must
    // not pass for LM Studio's.
    const std::string web = ai.fake.url(Service::Web);
    struct Case {
        const char* id;
        // Owns its text, because one row builds the address by concatenation and a view would be
        // left dangling.
        std::optional<std::string> typed;
        Route route;
        bool ok;
        std::string message;
    };
    // The unreachable address is typed with a trailing slash and the message shows it without. LM
    // Studio's stored address ends in /v1, whereas the typed one is repeated without that suffix
    // being added.
    const Case cases[] = {
        {"lumora.ollama", std::nullopt, Route::OllamaTags, true,
         "Ollama answered at " + ai.fake.url(Service::Ollama) + "."},
        {"lumora.lmstudio", std::nullopt, Route::LmStudioModels, true,
         "LM Studio answered at " + ai.fake.url(Service::LmStudio) + "/v1."},
        {"lumora.ollama", unreachable + "/", Route::OllamaTags, false,
         "Could not reach Ollama at " + unreachable + ". Check that Ollama is running there."},
        {"lumora.lmstudio", web, Route::Web, false, "Something answered at " + web + ", but it is not LM Studio."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // No case here scripts a reply, so clearing the recorded requests is enough to make the
        // count below belong to this case.
        ai.fake.clear_requests();
        const Outcome out = test_connection(c.id, c.typed ? std::optional<std::string_view>(*c.typed) : std::nullopt);
        EXPECT_EQ(out.ok, c.ok);
        EXPECT_EQ(out.message, c.message);
        const auto sent = ai.fake.requests();
        // An absent typed address compares unequal to the string, so the two cases with stored
        // addresses expect one request. The stopped server records none, and the wrong service
        // records one under its own route.
        EXPECT_EQ(sent.size(), c.typed == unreachable + "/" ? 0u : 1u);
        for (const auto& r : sent) {
            EXPECT_EQ(r.route, c.route);
            EXPECT_FALSE(r.header("authorization").has_value());
        }
    }
}

// The refusal is an error of the command itself, not an answer with ok set to false, and it comes
// before any request even though a token is given.
TEST_F(ProviderConnectionTest, OnlyProvidersCanBeTested) {
    EXPECT_EQ(fails("settings_test_provider_token", R"({"input":{"provider_id":"lumora.notion","token":"secret_x"}})"),
              "Internal error: There is no connection test for lumora.notion");
    EXPECT_TRUE(ai.fake.requests().empty());
}

}  // namespace
}  // namespace lumora
