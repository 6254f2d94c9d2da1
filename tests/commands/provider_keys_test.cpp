// API keys, provider tokens and provider configurations: what each command answers, which
// settings rows it writes and which credential entries it leaves, read back through the store.
// This file also runs in the keyring suite against a real Secret Service.
#include <gtest/gtest.h>

#include <regex>

#include "json/codec.hpp"
#include "support/credentials.hpp"
#include "support/database_commands.hpp"

namespace lumora {
namespace {

// The commands reach the credential store through the global that SetUp installs, and the test
// keeps a pointer to the same object. That is how entry() sees what a command wrote without going
// through another command.
class ProviderKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = test::make_test_credential_store();
        // The store may be a real keyring that keeps its entries between runs, so leftovers are
        // cleared before the commands can see them.
        test::clear_test_credentials(*store);
        keyring::set_store(store);
    }
    void TearDown() override {
        test::clear_test_credentials(*store);
        // The store is global to the process. A fresh one is installed so that whatever runs next
        // does not work on the object this test used.
        keyring::set_store(test::make_test_credential_store());
    }

    // The secret of an account as the store gives it, or "<none>".
    std::string entry(std::string_view account) {
        auto r = store->get(account);
        if (!r.ok()) {
            EXPECT_EQ(r.error().display(), "Keyring error: No matching entry found in secure storage") << account;
            return "<none>";
        }
        return *r;
    }
    // Returns the raw JSON, so that null (no key) and a quoted string (a key, with its spaces) can
    // be told apart. The call itself must succeed.
    std::string token(const std::string& provider_id) {
        auto a =
            h.invoke("settings_get_provider_token", "{\"input\":{\"provider_id\":" + json::quote(provider_id) + "}}");
        EXPECT_TRUE(a.ok) << a.json;
        return a.json;
    }
    // Hands back the answer unchecked, because some callers expect a refusal. Both values are
    // quoted as JSON, which lets a test use spaces and control characters.
    test::Answer set_token(const std::string& provider_id, const std::string& token) {
        return h.invoke("settings_set_provider_token", "{\"input\":{\"provider_id\":" + json::quote(provider_id) +
                                                           ",\"token\":" + json::quote(token) + "}}");
    }
    // Takes the payload as JSON text so that a test can leave fields out, send null or write an
    // escape exactly as the page would.
    test::Answer save(const std::string& payload) {
        return h.invoke("save_provider_config", "{\"payload\":" + payload + "}");
    }

    std::shared_ptr<keyring::CredentialStore> store;
    test::DbHarness h;
};

TEST_F(ProviderKeysTest, TheGeminiKeyIsStoredByteForByteAndFlagged) {
    // The length is given because the key holds a zero byte; built from the literal alone, the
    // string would end after " AIza". The 13 bytes are a space, four letters, the zero byte,
    // "key", the three bytes of a Unicode space and a last space.
    const std::string key = std::string(" AIza\0key\xe2\x80\x87 ", 13);
    auto a = h.invoke("settings_set_api_key", "{\"input\":{\"key\":" + json::quote(key) + "}}");
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, "true");
    EXPECT_EQ(entry("gemini_api_key"), key);
    // Both rows hold the flag "true" and neither holds the key; the secret is in the credential
    // store.
    EXPECT_EQ(h.settings_rows(), (std::vector<std::string>{"gemini_api_key=true", "gemini_api_key_ref=true"}));
    EXPECT_NE(h.invoke("settings_get").json.find("\"geminiApiKeySet\":true"), std::string::npos);
    // The token command finds the key under gemini_api_key although it is asked for
    // "lumora.gemini", and returns it with the zero byte and the outer spaces intact.
    EXPECT_EQ(token("lumora.gemini"), json::quote(key));

    // An empty key is stored as it is, flagged, and read as no key.
    ASSERT_TRUE(h.invoke("settings_set_api_key", R"({"input":{"key":""}})").ok);
    EXPECT_EQ(entry("gemini_api_key"), "");
    EXPECT_EQ(token("lumora.gemini"), "null");
}

TEST_F(ProviderKeysTest, TokensLiveUnderTheAccountOfTheirProviderId) {
    // This command stores the token untrimmed, unlike save_provider_config, which strips white
    // space at both ends.
    EXPECT_EQ(set_token("lumora.openai", "  tok  ").json, "true");
    EXPECT_EQ(entry("lumora.openai"), "  tok  ");
    EXPECT_EQ(token("lumora.openai"), "\"  tok  \"");
    EXPECT_EQ(token("openai"), "null");  // a different account
    // One row, named after the provider id exactly as given, holding the flag and not the token.
    EXPECT_EQ(h.settings_rows(), std::vector<std::string>{"lumora.openai=true"});

    // "lumora.gemini" shares the Gemini key's account; the later write wins either way.
    ASSERT_TRUE(h.invoke("settings_set_api_key", R"({"input":{"key":"from-settings"}})").ok);
    EXPECT_EQ(set_token("lumora.gemini", "from-token").json, "true");
    EXPECT_EQ(entry("gemini_api_key"), "from-token");
    EXPECT_EQ(token("lumora.gemini"), "\"from-token\"");
    ASSERT_TRUE(h.invoke("settings_set_api_key", R"({"input":{"key":"from-settings"}})").ok);
    EXPECT_EQ(token("lumora.gemini"), "\"from-settings\"");
    // "gemini" without the prefix is an ordinary account.
    ASSERT_TRUE(set_token("gemini", "plain").ok);
    EXPECT_EQ(entry("gemini"), "plain");
    EXPECT_EQ(entry("gemini_api_key"), "from-settings");
}

// The settings row is consulted when the store has no usable secret. The value is trimmed just for
// the comparison with the flag: " true " still counts as the flag and gives null, while "
// gsk-plain " comes back with both its spaces.
TEST_F(ProviderKeysTest, ReadingFallsBackToAPlainSettingButNeverToTheFlag) {
    EXPECT_EQ(token("lumora.groq"), "null");
    h.sql("INSERT INTO settings (key, value) VALUES ('lumora.groq', 'true')");
    EXPECT_EQ(token("lumora.groq"), "null");
    h.sql("UPDATE settings SET value = ' true ' WHERE key = 'lumora.groq'");
    EXPECT_EQ(token("lumora.groq"), "null");
    h.sql("UPDATE settings SET value = ' gsk-plain ' WHERE key = 'lumora.groq'");
    EXPECT_EQ(token("lumora.groq"), "\" gsk-plain \"");
    // A blank secret in the store counts as absent: the plain row answers, and without it null.
    ASSERT_TRUE(store->set("lumora.groq", " \xc2\xa0\t").ok());
    EXPECT_EQ(token("lumora.groq"), "\" gsk-plain \"");
    h.sql("DELETE FROM settings");
    EXPECT_EQ(token("lumora.groq"), "null");
}

TEST_F(ProviderKeysTest, RemovingDeletesTheEntryAndItsRow) {
    // Removing an id that was never stored answers true as well, so a caller need not look first.
    EXPECT_EQ(h.invoke("settings_remove_provider_token", R"({"input":{"provider_id":"never"}})").json, "true");
    ASSERT_TRUE(set_token("lumora.openai", "tok").ok);
    EXPECT_EQ(h.invoke("settings_remove_provider_token", R"({"input":{"provider_id":"lumora.openai"}})").json, "true");
    EXPECT_EQ(entry("lumora.openai"), "<none>");
    EXPECT_TRUE(h.settings_rows().empty());

    // Removing "lumora.gemini" leaves the snapshot's flag row in place.
    ASSERT_TRUE(h.invoke("settings_set_api_key", R"({"input":{"key":"k"}})").ok);
    EXPECT_TRUE(h.invoke("settings_remove_provider_token", R"({"input":{"provider_id":"lumora.gemini"}})").ok);
    EXPECT_EQ(entry("gemini_api_key"), "<none>");
    // Setting the key wrote two rows. The removal takes gemini_api_key and leaves this one, and
    // geminiApiKeySet follows the row that is left, not the store.
    EXPECT_EQ(h.settings_rows(), std::vector<std::string>{"gemini_api_key_ref=true"});
    EXPECT_NE(h.invoke("settings_get").json.find("\"geminiApiKeySet\":true"), std::string::npos);
}

// A provider id is the name of a credential account and of a settings row; an id that names a
// setting the program keeps for itself would let the token commands set, read or delete that
// setting. Such ids are refused and touch nothing; every other id works as before.
TEST_F(ProviderKeysTest, ProviderIdsThatNameASettingAreRefused) {
    ASSERT_TRUE(h.invoke("settings_update", R"({"input":{"theme":"light","markdownExportPath":"/home/u/md"}})").ok);
    h.sql("INSERT INTO settings (key, value) VALUES ('storage_root_path', '/lib'), ('aiProvider', 'lumora.openai')");
    // Taken after the set-up writes and compared after the loop, so a change to any row by any of
    // the refused calls would show.
    const auto before = h.settings_rows();
    // Settings appear in camel case and in snake case, as with aiProvider and ai_provider, so both
    // spellings have to be refused.
    const std::string ids[] = {"storage_root_path",  "theme",  "markdown_export_path", "aiProvider", "ai_provider",
                               "gemini_api_key_ref", "apiKey", "ai_max_retries"};
    for (const auto& id : ids) {
        const std::string input = "{\"input\":{\"provider_id\":" + json::quote(id) + "}}";
        const std::string refused =
            "Internal error: the provider id \"" + id + "\" names a setting of the program, not a provider";
        // The value "true" is what a token's flag row would hold, so a call that got through would
        // overwrite the setting with it.
        EXPECT_EQ(set_token(id, "true").error_text(), refused);
        EXPECT_EQ(h.invoke("settings_get_provider_token", input).error_text(), refused);
        EXPECT_EQ(h.invoke("settings_remove_provider_token", input).error_text(), refused);
        // The refusal has to come before the store is written as well; an entry under a setting's
        // name would be a trace of a half-done call.
        EXPECT_EQ(entry(id), "<none>") << id;
    }
    EXPECT_EQ(h.settings_rows(), before);
    EXPECT_NE(h.invoke("settings_get").json.find(R"("theme":"light")"), std::string::npos);
    // Secret rows of providers stay reachable: "lumora.gemini" and "gemini_api_key" share the
    // Gemini key's account and row.
    EXPECT_EQ(set_token("gemini_api_key", "g").json, "true");
    EXPECT_EQ(token("lumora.gemini"), "\"g\"");
}

// save_provider_config keeps a key under two accounts; removing the provider's token removes
// both, and list_providers stops reporting a key.
TEST_F(ProviderKeysTest, RemovingAProvidersTokenRemovesEveryCopy) {
    // Seeds the provider rows, so that the list checked below contains an "openai" row.
    ASSERT_TRUE(h.invoke("list_providers").ok);
    ASSERT_TRUE(save(R"({"provider":"openai","enabled":false,"apiKey":"sk-o"})").ok);
    // The key account is the given name plus "_api_key", and the second copy sits under the name
    // with the "lumora." prefix. "openai" therefore uses openai_api_key and lumora.openai, while
    // this already prefixed name uses lumora.openrouter_api_key and lumora.openrouter.
    ASSERT_TRUE(save(R"({"provider":"lumora.openrouter","enabled":false,"apiKey":"sk-r"})").ok);
    EXPECT_NE(
        h.invoke("list_providers")
            .json.find(R"("provider":"openai","enabled":false,"defaultModel":null,"configJson":null,"hasKey":true)"),
        std::string::npos);

    EXPECT_EQ(h.invoke("settings_remove_provider_token", R"({"input":{"provider_id":"lumora.openai"}})").json, "true");
    EXPECT_EQ(entry("lumora.openai"), "<none>");
    EXPECT_EQ(entry("openai_api_key"), "<none>");
    EXPECT_EQ(token("lumora.openai"), "null");
    EXPECT_NE(
        h.invoke("list_providers")
            .json.find(R"("provider":"openai","enabled":false,"defaultModel":null,"configJson":null,"hasKey":false)"),
        std::string::npos);

    EXPECT_EQ(h.invoke("settings_remove_provider_token", R"({"input":{"provider_id":"lumora.openrouter"}})").json,
              "true");
    EXPECT_EQ(entry("lumora.openrouter_api_key"), "<none>");
    EXPECT_EQ(entry("lumora.openrouter"), "<none>");
    // Both saves were made with enabled false, so no preferred provider was recorded, and the
    // removals took the flag rows. Nothing is left.
    EXPECT_EQ(h.settings_rows(), std::vector<std::string>{});
}

TEST_F(ProviderKeysTest, ArgumentErrorsNeverEchoASecret) {
    // The arguments are raw JSON because most rows are malformed on purpose, and the error is
    // compared as a whole.
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    };
    // In a command that takes a secret, a string of the wrong type is hidden wherever it stands,
    // since a key may have landed in the wrong field: "enabled" given a string is redacted.
    // Numbers are hidden in the secret field alone, so "enabled":5 and "provider_id":7 are shown.
    // A record given as an array is read by position, which makes its first element the key.
    const Case cases[] = {
        {"settings_set_api_key", R"({"input":"AIza-secret"})",
         "invalid args `input` for command `settings_set_api_key`: invalid type: string \"<redacted>\", expected "
         "struct "
         "ApiKeyInput"},
        {"settings_set_api_key", R"({"input":{"key":5,"note":"AIza-secret"}})",
         "invalid args `input` for command `settings_set_api_key`: invalid type: integer `<redacted>`, expected a "
         "string"},
        // A key sent as a number of any kind is not echoed either.
        {"settings_set_api_key", R"({"input":{"key":987654321012}})",
         "invalid args `input` for command `settings_set_api_key`: invalid type: integer `<redacted>`, expected a "
         "string"},
        {"settings_set_api_key", R"({"input":[-98765.4321]})",
         "invalid args `input` for command `settings_set_api_key`: invalid type: floating point `<redacted>`, "
         "expected a string"},
        {"settings_set_provider_token", R"({"input":{"provider_id":"p","token":true}})",
         "invalid args `input` for command `settings_set_provider_token`: invalid type: boolean `<redacted>`, "
         "expected a string"},
        {"save_provider_config", R"({"payload":{"provider":"openai","enabled":true,"apiKey":123456789}})",
         "invalid args `payload` for command `save_provider_config`: invalid type: integer `<redacted>`, expected a "
         "string"},
        // Only the secret field's value is hidden: other fields read as usual.
        {"save_provider_config", R"({"payload":{"provider":"openai","enabled":5,"apiKey":"AIza-secret"}})",
         "invalid args `payload` for command `save_provider_config`: invalid type: integer `5`, expected a boolean"},
        {"settings_set_api_key", R"({"input":["AIza-secret", "x"]})",
         "invalid args `input` for command `settings_set_api_key`: invalid length 2, expected fewer elements in array"},
        {"settings_set_provider_token", R"({"input":{"provider_id":"p","token":["AIza-secret"]}})",
         "invalid args `input` for command `settings_set_provider_token`: invalid type: sequence, expected a string"},
        {"settings_set_provider_token", R"({"input":{"provider_id":7,"token":"AIza-secret"}})",
         "invalid args `input` for command `settings_set_provider_token`: invalid type: integer `7`, expected a "
         "string"},
        {"save_provider_config", R"({"payload":{"provider":"openai","enabled":"AIza-secret"}})",
         "invalid args `payload` for command `save_provider_config`: invalid type: string \"<redacted>\", expected a "
         "boolean"},
        {"save_provider_config", R"({"payload":{"enabled":true,"apiKey":"AIza-secret"}})",
         "invalid args `payload` for command `save_provider_config`: missing field `provider`"},
        // Records without a secret echo as usual.
        {"settings_get_provider_token", R"({"input":"openai"})",
         "invalid args `input` for command `settings_get_provider_token`: invalid type: string \"openai\", expected "
         "struct ProviderIdInput"},
    };
    for (const auto& c : cases) {
        auto a = h.invoke(c.command, c.args);
        EXPECT_EQ(a.error_text(), c.error) << c.command << " " << c.args;
        // Each fragment is searched in each answer, whatever the row sent. "98765" is the whole
        // part of the floating-point key, so that number would be found even if it were printed
        // with other decimals.
        for (const char* secret : {"AIza-secret", "987654321012", "98765", "123456789"})
            EXPECT_EQ(a.json.find(secret), std::string::npos) << c.args;
    }
    // The arguments are decoded before anything is written, so none of the rejected calls leaves a
    // flag row.
    EXPECT_TRUE(h.settings_rows().empty());
}

// --- provider configurations ---------------------------------------------------------------------

TEST_F(ProviderKeysTest, TheFirstListSeedsThreeProvidersOnce) {
    auto a = h.invoke("list_providers");
    ASSERT_TRUE(a.ok) << a.json;
    // The ids are not known beforehand, so they are captured while the rest is fixed, including
    // the order of providers and fields. The raw strings need their own delimiter because the
    // pattern itself contains a parenthesis followed by a quote, which would end a plain one
    // early.
    const std::regex form(
        R"re(\[\{"id":"([0-9a-f-]{36})","provider":"gemini","enabled":true,"defaultModel":"gemini-2\.0-flash-lite","configJson":null,"hasKey":false\},)re"
        R"re(\{"id":"([0-9a-f-]{36})","provider":"openai","enabled":false,"defaultModel":"gpt-4o","configJson":null,"hasKey":false\},)re"
        R"re(\{"id":"([0-9a-f-]{36})","provider":"openrouter","enabled":false,"defaultModel":"anthropic/claude-3-haiku","configJson":null,"hasKey":false\}\])re");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(a.json, m, form)) << a.json;
    EXPECT_NE(m[1], m[2]);
    // Equal text means equal ids too: the second call reads the stored rows and does not make new
    // ones.
    EXPECT_EQ(h.invoke("list_providers").json, a.json);  // no second seed
    EXPECT_EQ(h.count("SELECT count(*) FROM ai_provider_configs"), 3);
}

TEST_F(ProviderKeysTest, HasKeyProbesTheKeyAccountOnly) {
    ASSERT_TRUE(h.invoke("list_providers").ok);
    ASSERT_TRUE(h.invoke("settings_set_api_key", R"({"input":{"key":"k"}})").ok);
    // Stored under lumora.openai, which is not the account hasKey looks at. The list must
    // therefore still say false for openai, whose key account is openai_api_key.
    ASSERT_TRUE(set_token("lumora.openai", "tok").ok);
    ASSERT_TRUE(store->set("openrouter_api_key", "").ok());  // an entry, even empty, is a key
    const auto json = h.invoke("list_providers").json;
    EXPECT_NE(
        json.find(
            R"("provider":"gemini","enabled":true,"defaultModel":"gemini-2.0-flash-lite","configJson":null,"hasKey":true)"),
        std::string::npos);
    EXPECT_NE(
        json.find(R"("provider":"openai","enabled":false,"defaultModel":"gpt-4o","configJson":null,"hasKey":false)"),
        std::string::npos);
    // The closing bracket ties this match to the last element, which is openrouter in the order of
    // seeding.
    EXPECT_NE(json.find(R"("hasKey":true}])"), std::string::npos) << json;
    EXPECT_EQ(json.find("tok"), std::string::npos);
}

TEST_F(ProviderKeysTest, SavingAnEnabledProviderWithAKey) {
    ASSERT_TRUE(h.invoke("list_providers").ok);
    // The no-break space is a JSON escape that the command decodes and then trims with the
    // ordinary spaces, so both accounts receive "sk-o".
    auto a = save(
        R"({"provider":"openai","enabled":true,"defaultModel":"gpt-4.1","configJson":"{\"t\":1}","apiKey":"  sk-o \u00a0"})");
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, "null");
    EXPECT_EQ(entry("openai_api_key"), "sk-o");
    EXPECT_EQ(entry("lumora.openai"), "sk-o");
    // Enabling the provider records it as preferred under both spellings of the setting, always
    // with the prefix. The flag row exists for the key account, and the second copy under
    // lumora.openai gets none.
    EXPECT_EQ(h.settings_rows(),
              (std::vector<std::string>{"aiProvider=lumora.openai", "ai_provider=lumora.openai", "openai_api_key=true"}));
    // Enabling openai switches off gemini, which the seed had enabled. The coalesce calls are
    // needed because joining with NULL in SQL would turn the whole row into NULL.
    EXPECT_EQ(h.rows("SELECT provider || '|' || enabled || '|' || coalesce(default_model, 'NULL') || '|' || "
                     "coalesce(config_json, 'NULL') FROM ai_provider_configs"),
              (std::vector<std::string>{"gemini|0|gemini-2.0-flash-lite|NULL", "openai|1|gpt-4.1|{\"t\":1}",
                                        "openrouter|0|anthropic/claude-3-haiku|NULL"}));
    EXPECT_EQ(token("lumora.openai"), "\"sk-o\"");

    // Again without optional fields and with a blank key: the columns go NULL, the key stays.
    ASSERT_TRUE(save(R"({"provider":"openai","enabled":false,"apiKey":" "})").ok);
    EXPECT_EQ(entry("openai_api_key"), "sk-o");
    EXPECT_EQ(h.rows("SELECT enabled || '|' || coalesce(default_model, 'NULL') || '|' || coalesce(config_json, 'NULL') "
                     "FROM ai_provider_configs WHERE provider = 'openai'"),
              std::vector<std::string>{"0|NULL|NULL"});
    // Disabling touches no other row and keeps the preferred provider.
    EXPECT_EQ(h.count("SELECT count(*) FROM ai_provider_configs WHERE enabled = 1"), 0);
    EXPECT_EQ(h.rows("SELECT value FROM settings WHERE key = 'aiProvider'"), std::vector<std::string>{"lumora.openai"});
}

TEST_F(ProviderKeysTest, GeminiKeysAndPrefixedNames) {
    ASSERT_TRUE(save(R"({"provider":"gemini","enabled":true,"apiKey":"g1"})").ok);
    EXPECT_EQ(entry("gemini_api_key"), "g1");
    // For gemini the prefixed name leads to gemini_api_key, so one entry serves for both copies
    // and no account called lumora.gemini appears.
    EXPECT_EQ(entry("lumora.gemini"), "<none>");
    // Gemini gets one flag row more than openai does, named apiKey.
    EXPECT_EQ(h.settings_rows(),
              (std::vector<std::string>{"aiProvider=lumora.gemini", "ai_provider=lumora.gemini", "apiKey=true",
                                        "gemini_api_key=true"}));

    // The prefixed id is a row of its own, saved after the others (table order, not name order).
    ASSERT_TRUE(
        save(R"({"provider":"lumora.gemini","enabled":true,"defaultModel":null,"configJson":null,"apiKey":"g2"})").ok);
    // The given name plus "_api_key" makes an account of its own, and the second copy goes to the
    // shared Gemini account, where "g2" replaces "g1".
    EXPECT_EQ(entry("lumora.gemini_api_key"), "g2");
    EXPECT_EQ(entry("gemini_api_key"), "g2");
    EXPECT_EQ(h.count("SELECT count(*) FROM settings WHERE key = 'gemini_api_key_ref'"), 0);
    auto list = h.invoke("list_providers").json;
    EXPECT_LT(list.find("\"provider\":\"gemini\""), list.find("\"provider\":\"lumora.gemini\""));
    // At most one provider stays enabled: saving the prefixed one turned off the row called
    // "gemini", although both use the same shared account.
    EXPECT_EQ(h.rows("SELECT provider FROM ai_provider_configs WHERE enabled = 1"),
              std::vector<std::string>{"lumora.gemini"});

    // Capitals make another provider: no Gemini rows, no Gemini account.
    h.sql("DELETE FROM settings");
    ASSERT_TRUE(save(R"({"provider":"Gemini","enabled":true,"apiKey":"G"})").ok);
    EXPECT_EQ(entry("Gemini_api_key"), "G");
    EXPECT_EQ(entry("lumora.Gemini"), "G");
    EXPECT_EQ(entry("gemini_api_key"), "g2");
    // The rows come in byte order: capitals sort before small letters, which puts "Gemini_api_key"
    // first and "aiProvider" ahead of "ai_provider".
    EXPECT_EQ(h.settings_rows(), (std::vector<std::string>{"Gemini_api_key=true", "aiProvider=lumora.Gemini", "ai_provider=lumora.Gemini"}));
}

TEST_F(ProviderKeysTest, ProviderCommandsWithoutADatabaseChangeNothing) {
    h.ctx().manage_db(nullptr);
    EXPECT_EQ(h.invoke("list_providers").error_text(),
              "state not managed for field `state` on command `list_providers`. You must call `.manage()` before using "
              "this command");
    EXPECT_EQ(save(R"({"provider":"openai","enabled":true,"apiKey":"sk"})").error_text(),
              "state not managed for field `state` on command `save_provider_config`. You must call `.manage()` before "
              "using this command");
    // The database is looked for before the keyring is touched, so a refused save leaves no secret
    // behind without a row that refers to it.
    EXPECT_EQ(entry("openai_api_key"), "<none>");
}

}  // namespace
}  // namespace lumora
