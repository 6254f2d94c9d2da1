// The preferred provider and the two credential lookups of the AI layer: which store account,
// variables and settings rows each provider reads, in which order, and what counts as missing.
#include <gtest/gtest.h>

#include <functional>

#include "services/ai/service.hpp"
#include "support/database.hpp"
#include "support/fake_services/fake_ai.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

// Inside the tests `ai` names two things: `ai::` is the namespace, because a lookup before `::`
// ignores variables, and `ai.` is the fake below. The lookups under test are passed only the pool,
// and are expected to see the fake's store and environment.
class AiKeysTest : public ::testing::Test {
public:  // the case table's lambdas reach in
    // Must stay above `pool`, which is built from its path. Members are destroyed in reverse
    // order, so the fixture lets go of the pool before the folder is removed.
    test::TempDir dir;
    std::shared_ptr<db::Pool> pool = test::migrated_pool(dir.path());
    fake::FakeAi ai;

    void setting(std::string_view key, std::string_view value) { fake::FakeAi::set_setting(*pool, key, value); }
    // Folds success and failure into one string, so a case table needs a single expected text for
    // either.
    std::string outcome(const AppResult<std::string>& r) { return r.ok() ? *r : "error: " + r.error().display(); }
};

TEST_F(AiKeysTest, PreferredProvider) {
    EXPECT_EQ(ai::get_preferred_provider(*pool), "lumora.gemini");  // no row
    // Short names are matched before white space is trimmed, and in exact case. "ollama" becomes
    // "lumora.ollama", but " ollama" misses the match and comes back trimmed as plain "ollama";
    // "GEMINI" is likewise returned as it stands. A value that is blank after trimming counts as
    // no row.
    const std::pair<const char*, const char*> cases[] = {
        {"", "lumora.gemini"},       {" \t", "lumora.gemini"}, {"gemini", "lumora.gemini"},
        {"ollama", "lumora.ollama"}, {" ollama", "ollama"},    {"lumora.grok", "lumora.grok"},
        {"GEMINI", "GEMINI"},        {"openai", "openai"},     {" lumora.openai\n", "lumora.openai"},
    };
    for (const auto& [stored, expected] : cases) {
        setting("aiProvider", stored);
        EXPECT_EQ(ai::get_preferred_provider(*pool), expected) << '"' << stored << '"';
    }
    // A failed query gives the default too, since this function has no error to return. It comes
    // last because the earlier steps need the table.
    test::exec(*pool->acquire().value(), "DROP TABLE settings");
    EXPECT_EQ(ai::get_preferred_provider(*pool), "lumora.gemini");
}

// Lookup A: each case starts from nothing configured.
TEST_F(AiKeysTest, ResolveProviderKeyReadsStoreThenEnvironmentThenSettings) {
    struct Case {
        const char* name;
        const char* id;
        // Receives the fixture as an argument, so the lambdas capture nothing and the table can be
        // const.
        std::function<void(AiKeysTest&)> given;
        const char* expected;
    };
    const Case cases[] = {
        {"gemini store account", "lumora.gemini", [](auto& t) { (void)t.ai.store->set("gemini_api_key", " k1 "); },
         "k1"},
        {"gemini ignores its id's account and row", "lumora.gemini",
         [](auto& t) {
             (void)t.ai.store->set("lumora.gemini", "k");
             t.setting("lumora.gemini", "k");
         },
         "error: Internal error: API Key not configured for lumora.gemini"},
        {"gemini settings in order, flag passed over", "lumora.gemini",
         [](auto& t) {
             // The flag "true" is passed over, "apiKey" answers with its value trimmed, and
             // "geminiApiKey" is not reached. If the order changed, "key3" would come back.
             t.setting("gemini_api_key", "true");
             t.setting("apiKey", " key2 ");
             t.setting("geminiApiKey", "key3");
         },
         "key2"},
        {"gemini_api_key_ref is read last", "lumora.gemini",
         [](auto& t) { t.setting("gemini_api_key_ref", "ref-key"); }, "ref-key"},
        {"blank store secret goes on to the environment", "lumora.openai",
         [](auto& t) {
             (void)t.ai.store->set("lumora.openai", "   ");
             // The store's three spaces trim to nothing and count as missing, so the variable is
             // read and trimmed in its turn.
             t.ai.env->set("OPENAI_API_KEY", " env-key ");
         },
         "env-key"},
        {"store before environment", "lumora.openai",
         [](auto& t) {
             (void)t.ai.store->set("lumora.openai", "stored");
             t.ai.env->set("OPENAI_API_KEY", "env-key");
         },
         "stored"},
        {"a failing store is passed over", "lumora.openrouter",
         [](auto& t) {
             (void)t.ai.store->set("lumora.openrouter", "stored");
             // The secret has to be set before the failure is switched on, because a failing store
             // would refuse it. The answer then shows that a store error does not end the lookup,
             // even with a secret in place.
             t.ai.store->fail_with(AppError::keyring_access("no bus"));
             t.setting("openrouterApiKey", "from-settings");
         },
         "from-settings"},
        {"store and environment values are taken even when they read true", "lumora.openai",
         [](auto& t) { t.ai.env->set("OPENAI_API_KEY", "true"); }, "true"},
        {"a capitalised flag is a key", "lumora.openai", [](auto& t) { t.setting("openai_api_key", "True"); }, "True"},
        {"grok reads no variable", "lumora.grok", [](auto& t) { t.ai.env->set("GROK_API_KEY", "g"); },
         "error: Internal error: API Key not configured for lumora.grok"},
        {"grok settings", "lumora.grok", [](auto& t) { t.setting("lumora.grok", "g3"); }, "g3"},
        {"anthropic token first", "lumora.anthropic",
         [](auto& t) {
             t.ai.env->set("ANTHROPIC_AUTH_TOKEN", "tok");
             t.ai.env->set("ANTHROPIC_API_KEY", "key");
         },
         "tok"},
        {"anthropic key when the token is unset", "lumora.anthropic",
         [](auto& t) { t.ai.env->set("ANTHROPIC_API_KEY", "key"); }, "key"},
        {"anthropic key when the token is not UTF-8", "lumora.anthropic",
         [](auto& t) {
             // A value that is not UTF-8 is treated like an unset variable, so the second variable
             // still gets its turn.
             t.ai.env->set("ANTHROPIC_AUTH_TOKEN", "\xff\xfe");
             t.ai.env->set("ANTHROPIC_API_KEY", "key");
         },
         "key"},
        {"a blank token goes to the settings, never to the key variable", "lumora.anthropic",
         [](auto& t) {
             // A blank token, unlike an unreadable one, is a set variable: it ends the environment
             // step, and "key" is skipped although it is usable.
             t.ai.env->set("ANTHROPIC_AUTH_TOKEN", "  ");
             t.ai.env->set("ANTHROPIC_API_KEY", "key");
             t.setting("anthropicApiKey", "from-settings");
         },
         "from-settings"},
        {"a blank token and no settings", "lumora.anthropic",
         [](auto& t) {
             t.ai.env->set("ANTHROPIC_AUTH_TOKEN", "");
             t.ai.env->set("ANTHROPIC_API_KEY", "key");
         },
         "error: Internal error: API Key not configured for lumora.anthropic"},
        {"ollama's address lives under its id", "lumora.ollama",
         [](auto& t) { t.setting("lumora.ollama", "http://gpu-box:11434/"); }, "http://gpu-box:11434/"},
        {"an unknown id is its own account and row", "custom provider",
         [](auto& t) { (void)t.ai.store->set("custom provider", "c1"); }, "c1"},
        {"an unknown id names itself in the error", "openai", [](auto& t) { t.ai.env->set("OPENAI_API_KEY", "x"); },
         "error: Internal error: API Key not configured for openai"},
    };
    for (const auto& c : cases) {
        test::exec(*pool->acquire().value(), "DELETE FROM settings");
        // The failure is lifted before the removals, which would otherwise fail and leave an
        // earlier case's secrets behind. A new case that uses another store account must add it to
        // the list below.
        ai.store->fail_with(std::nullopt);
        for (const char* account :
             {"gemini_api_key", "lumora.gemini", "lumora.openai", "lumora.openrouter", "custom provider"})
            (void)ai.store->remove(account);
        *ai.env = ai::MapEnvironment(ai.fake.env());
        c.given(*this);
        EXPECT_EQ(outcome(ai::resolve_provider_api_key(c.id, *pool)), c.expected) << c.name;
    }
}

TEST_F(AiKeysTest, StreamingLookupCopiesASettingsKeyIntoTheStore) {
    setting("gemini_api_key", "  AIza-settings  ");
    // The key is returned and stored without its outer spaces, while the settings row keeps them,
    // so the copy does not move or clean the original.
    EXPECT_EQ(outcome(ai::get_provider_api_key(*pool, "gemini")), "AIza-settings");
    EXPECT_EQ(ai.store->get("gemini_api_key").value_or(""), "AIza-settings");
    EXPECT_EQ(test::query_rows(*pool->acquire().value(), "SELECT value FROM settings WHERE key = 'gemini_api_key'"),
              std::vector<std::string>{"  AIza-settings  "});

    // The next lookup ends at the store; a blank secret there goes on to the variable.
    (void)ai.store->set("gemini_api_key", " ");
    // The settings row still holds a usable key here, so getting "env" also shows that the
    // variable is read before the settings.
    ai.env->set("GEMINI_API_KEY", " env ");
    EXPECT_EQ(outcome(ai::get_provider_api_key(*pool, "gemini")), "env");
}

TEST_F(AiKeysTest, StreamingLookupNamesAndFailures) {
    // One pattern for every name: lumora.ollama reads LUMORA.OLLAMA_API_KEY and the account
    // lumora.ollama_api_key, not OLLAMA_API_KEY nor the account lumora.ollama.
    ai.env->set("OLLAMA_API_KEY", "wrong");
    (void)ai.store->set("lumora.ollama", "wrong");
    // Both decoys are in place, so reading either would return "wrong" instead of the error.
    EXPECT_EQ(outcome(ai::get_provider_api_key(*pool, "lumora.ollama")),
              "error: Internal error: No API key found for provider: lumora.ollama");
    ai.env->set("LUMORA.OLLAMA_API_KEY", "http://127.0.0.1:11434");
    EXPECT_EQ(outcome(ai::get_provider_api_key(*pool, "lumora.ollama")), "http://127.0.0.1:11434");
    // Unicode upper-casing of the name.
    ai.env->set("STRASSE_API_KEY", "s");
    // The capital form of "ß" is "SS", so the name becomes STRASSE. Upper-casing only ASCII
    // letters would look for a different variable and find nothing.
    EXPECT_EQ(outcome(ai::get_provider_api_key(*pool, "straße")), "s");

    // The flag "true" is no key and is not copied.
    setting("gemini_api_key", "true");
    EXPECT_EQ(outcome(ai::get_provider_api_key(*pool, "gemini")),
              "error: Internal error: No API key found for provider: gemini");
    // The one entry is the decoy stored under "lumora.ollama" above. A copied "true" would make it
    // two, and so would a copy of a key found in a variable.
    EXPECT_EQ(ai.store->size(), 1u);

    // A store that fails every call is passed over, and its failed copy is ignored.
    setting("gemini_api_key", "k");
    ai.store->fail_with(AppError::keyring_access("no bus"));
    EXPECT_EQ(outcome(ai::get_provider_api_key(*pool, "gemini")), "k");
    ai.store->fail_with(std::nullopt);

    // A failed settings query ends the lookup with the database's text.
    test::exec(*pool->acquire().value(), "DROP TABLE settings");
    // The lookup gets as far as the settings only because the store has no "gemini_api_key": the
    // copy just before failed. Had it succeeded, the store would answer and the missing table
    // would go unnoticed. Unlike the preferred provider, this lookup passes the database error on.
    EXPECT_EQ(outcome(ai::get_provider_api_key(*pool, "gemini")),
              "error: Internal error: error returned from database: (code: 1) no such table: settings");
}

}  // namespace
}  // namespace lumora
