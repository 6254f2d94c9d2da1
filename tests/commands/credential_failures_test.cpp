// What the key and provider commands do when the credential store or a settings statement
// fails (an in-memory store told to fail; a trigger that refuses a row).
#include <gtest/gtest.h>

#include "platform/keyring/credential_store.hpp"
#include "support/database_commands.hpp"

namespace lumora {
namespace {

class CredentialFailuresTest : public ::testing::Test {
protected:
    void SetUp() override { keyring::set_store(store); }
    void TearDown() override { keyring::set_store(std::make_shared<keyring::MemoryStore>()); }

    std::shared_ptr<keyring::MemoryStore> store = std::make_shared<keyring::MemoryStore>();
    test::DbHarness h;
};

TEST_F(CredentialFailuresTest, ARefusedSecretWritesNoFlag) {
    store->fail_with(AppError::keyring_access("Cannot autolaunch D-Bus without X11 $DISPLAY"));
    const char* locked =
        "Keyring error: Couldn't access platform secure storage: Cannot autolaunch D-Bus without X11 $DISPLAY";
    EXPECT_EQ(h.invoke("settings_set_api_key", R"({"input":{"key":"k"}})").error_text(), locked);
    EXPECT_EQ(h.invoke("settings_set_provider_token", R"({"input":{"provider_id":"lumora.openai","token":"t"}})")
                  .error_text(),
              locked);
    EXPECT_EQ(h.invoke("save_provider_config", R"({"payload":{"provider":"openai","enabled":true,"apiKey":"k"}})")
                  .error_text(),
              locked);
    EXPECT_TRUE(h.settings_rows().empty());
    EXPECT_EQ(h.count("SELECT count(*) FROM ai_provider_configs"), 0);
}

TEST_F(CredentialFailuresTest, StoreFailuresCountAsNoKeyWhenReading) {
    ASSERT_TRUE(h.invoke("list_providers").ok);
    ASSERT_TRUE(store->set("gemini_api_key", "k").ok());
    h.sql("INSERT INTO settings (key, value) VALUES ('lumora.openai', 'plain-token')");
    store->fail_with(AppError::keyring_failure("boom"));
    EXPECT_EQ(h.invoke("list_providers").json.find("\"hasKey\":true"), std::string::npos);
    EXPECT_EQ(h.invoke("settings_get_provider_token", R"({"input":{"provider_id":"lumora.openai"}})").json,
              "\"plain-token\"");
    EXPECT_EQ(h.invoke("settings_get_provider_token", R"({"input":{"provider_id":"lumora.gemini"}})").json, "null");
    // Removing ignores the store and still deletes the row.
    EXPECT_EQ(h.invoke("settings_remove_provider_token", R"({"input":{"provider_id":"lumora.openai"}})").json, "true");
    EXPECT_TRUE(h.settings_rows().empty());
    // Saving without a key does not need the store.
    EXPECT_TRUE(h.invoke("save_provider_config", R"({"payload":{"provider":"openai","enabled":true}})").ok);
}

TEST_F(CredentialFailuresTest, AFailingSettingsWrite) {
    h.sql(
        "CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key IN ('gemini_api_key', 'aiProvider', 'x') "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // settings_set_api_key: the secret stays, the second flag is not written.
    EXPECT_EQ(h.invoke("settings_set_api_key", R"({"input":{"key":"k"}})").error_text(),
              "Database error: error returned from database: (code: 1811) refused");
    EXPECT_EQ(*store->get("gemini_api_key"), "k");
    EXPECT_TRUE(h.settings_rows().empty());
    EXPECT_EQ(h.invoke("settings_set_provider_token", R"({"input":{"provider_id":"x","token":"t"}})").error_text(),
              "Database error: error returned from database: (code: 1811) refused");
    // save_provider_config goes on past failing flag writes.
    ASSERT_TRUE(
        h.invoke("save_provider_config", R"({"payload":{"provider":"gemini","enabled":true,"apiKey":"g"}})").ok);
    EXPECT_EQ(h.settings_rows(), std::vector<std::string>{"apiKey=true"});
    EXPECT_EQ(h.rows("SELECT provider || enabled FROM ai_provider_configs"), std::vector<std::string>{"gemini1"});
}

TEST_F(CredentialFailuresTest, ProviderTableFailuresAreInternalErrors) {
    h.sql("DROP TABLE ai_provider_configs");
    EXPECT_EQ(h.invoke("list_providers").error_text(),
              "Internal error: error returned from database: (code: 1) no such table: ai_provider_configs");
    EXPECT_EQ(h.invoke("save_provider_config", R"({"payload":{"provider":"openai","enabled":true,"apiKey":"k"}})")
                  .error_text(),
              "Internal error: error returned from database: (code: 1) no such table: ai_provider_configs");
    // What came before the failing step stays (the key and its flag); the preferred provider is
    // written only after every provider was switched off, which failed.
    EXPECT_EQ(*store->get("openai_api_key"), "k");
    EXPECT_EQ(h.settings_rows(), std::vector<std::string>{"openai_api_key=true"});
}

}  // namespace
}  // namespace lumora
