// settings_get and settings_update: the snapshot, how stored texts read, what each field
// writes, and the first failure ending a partial update.
#include <gtest/gtest.h>

#include "services/ai/service.hpp"

#include "support/database_commands.hpp"

namespace lumora {
namespace {

using test::DbHarness;

// Each test builds a fresh harness with its own settings table, seeds rows or a trigger, invokes a
// command by name and checks both the answer text and the rows left behind. Both commands answer
// with the full snapshot, so one expected text serves a read and an update. The comparison is byte
// for byte: member order counts, and so does writing the panel sizes as 20.0 rather than 20.
constexpr const char* kDefaults =
    R"({"theme":"dark","accentColor":"lime","language":"en","storageRootPath":"","geminiApiKeySet":false,)"
    R"("smartSearchEnabled":false,"aiProvider":"gemini","aiMaxRetries":5,"workspacePanelSizes":[20.0,55.0,25.0],)"
    R"("speakerMapping":{},"autoExportMarkdown":false,"markdownExportPath":""})";

TEST(SettingsCommandsTest, AnEmptyTableGivesTheDefaults) {
    DbHarness h;
    auto a = h.invoke("settings_get");
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, kDefaults);
    // An empty update writes nothing and answers the same snapshot.
    EXPECT_EQ(h.invoke("settings_update", R"({"input":{}})").json, kDefaults);
    // A null member counts as absent and the unknown member "other" is ignored, so neither leaves
    // a row behind.
    EXPECT_EQ(h.invoke("settings_update", R"({"input":{"theme":null,"other":1}})").json, kDefaults);
    EXPECT_TRUE(h.settings_rows().empty());
}

// A stored text that does not parse as its field's type never fails the command; that field alone
// falls back to its default.
TEST(SettingsCommandsTest, StoredTextsReadAsTheirTypesOrTheirDefaults) {
    struct Case {
        const char* key;
        const char* stored;
        const char* field;  // the member as it must appear in the answer
    };
    // Plain texts come back untrimmed, even when empty. A flag is true only for the exact text
    // "true", so "TRUE", "1" and "true " all read as false. The retry count takes a sign and the
    // whole i32 range but no spaces: "+7" gives 7, while 2147483648, one past the maximum, gives
    // 5. JSON fields allow outer spaces, and one bad element drops the entire value: [1,null]
    // yields the three default sizes, not [1.0]. An empty list is valid and stays empty.
    const Case cases[] = {
        {"theme", "", R"("theme":"")"},
        {"accent_color", " Teal ", R"("accentColor":" Teal ")"},
        {"storage_root_path", "/x/y", R"("storageRootPath":"/x/y")"},
        {"gemini_api_key_ref", "true", R"("geminiApiKeySet":true)"},
        {"gemini_api_key_ref", "TRUE", R"("geminiApiKeySet":false)"},
        {"smart_search_enabled", "true ", R"("smartSearchEnabled":false)"},
        {"smart_search_enabled", "1", R"("smartSearchEnabled":false)"},
        {"ai_provider", "ollama", R"("aiProvider":"ollama")"},
        {"ai_max_retries", "+7", R"("aiMaxRetries":7)"},
        {"ai_max_retries", "-2147483648", R"("aiMaxRetries":-2147483648)"},
        {"ai_max_retries", "2147483648", R"("aiMaxRetries":5)"},
        {"ai_max_retries", " 3", R"("aiMaxRetries":5)"},
        {"ai_max_retries", "", R"("aiMaxRetries":5)"},
        {"workspace_panel_sizes", " [1, 2.5, -0.125e1] ", R"("workspacePanelSizes":[1.0,2.5,-1.25])"},
        {"workspace_panel_sizes", "[]", R"("workspacePanelSizes":[])"},
        {"workspace_panel_sizes", "[1,null]", R"("workspacePanelSizes":[20.0,55.0,25.0])"},
        {"workspace_panel_sizes", "[1,\"2\"]", R"("workspacePanelSizes":[20.0,55.0,25.0])"},
        {"workspace_panel_sizes", "[1] x", R"("workspacePanelSizes":[20.0,55.0,25.0])"},
        {"workspace_panel_sizes", "{}", R"("workspacePanelSizes":[20.0,55.0,25.0])"},
        {"speaker_mapping", R"({"S2":"Bo","S1":"Ann"})", R"("speakerMapping":{"S1":"Ann","S2":"Bo"})"},
        {"speaker_mapping", R"({"S1":1})", R"("speakerMapping":{})"},
        {"speaker_mapping", "[]", R"("speakerMapping":{})"},
        {"auto_export_markdown", "true", R"("autoExportMarkdown":true)"},
        {"markdown_export_path", "/exports", R"("markdownExportPath":"/exports")"},
    };
    DbHarness h;
    for (const auto& c : cases) {
        // Several cases in a row use the same key, so the previous row must go before the plain
        // INSERT adds the next one.
        h.sql("DELETE FROM settings");
        {
            // The block destroys the statement and then the connection handle, so the insert is
            // finished before the command reads the table.
            auto conn = *h.pool().acquire();
            auto st = conn->prepare("INSERT INTO settings (key, value) VALUES (?, ?)");
            // Binding keeps quotes in texts such as [1,"2"] out of the SQL, so no case needs
            // escaping.
            st.bind(1, c.key).bind(2, c.stored);
            ASSERT_TRUE(st.execute().ok());
        }
        auto a = h.invoke("settings_get");
        // Only the one member is searched for, since the other fields show their defaults.
        EXPECT_NE(a.json.find(c.field), std::string::npos) << c.key << " = '" << c.stored << "' gave " << a.json;
    }
}

TEST(SettingsCommandsTest, EachGivenFieldWritesItsRowAsText) {
    DbHarness h;
    // The row under the camel-case key holds a different provider, so the update has to overwrite
    // it and not just add ai_provider.
    h.sql("INSERT INTO settings (key, value) VALUES ('aiProvider', 'lumora.openai')");
    auto a = h.invoke("settings_update", R"({"input":{
        "theme":"light","accentColor":"","language":"de","smartSearchEnabled":true,"aiProvider":"ollama",
        "aiMaxRetries":-1,"workspacePanelSizes":[20,55.5,1e2],"speakerMapping":{"S2":"Bo \"B\"","S1":"Ann"},
        "autoExportMarkdown":false,"markdownExportPath":"/tmp/md"}})");
    ASSERT_TRUE(a.ok) << a.json;
    // The answer shows values as they read back from the table: 20 becomes 20.0, 1e2 becomes
    // 100.0, and the speakers are sorted by key although S2 was sent first. storageRootPath was
    // not sent and keeps its default.
    EXPECT_EQ(
        a.json,
        R"({"theme":"light","accentColor":"","language":"de","storageRootPath":"","geminiApiKeySet":false,)"
        R"("smartSearchEnabled":true,"aiProvider":"ollama","aiMaxRetries":-1,"workspacePanelSizes":[20.0,55.5,100.0],)"
        R"("speakerMapping":{"S1":"Ann","S2":"Bo \"B\""},"autoExportMarkdown":false,"markdownExportPath":"/tmp/md"})");
    // Ten fields give eleven rows because the provider is written twice. An empty accentColor is
    // stored as an empty text, not treated as absent. The rows are in byte order, where 'P'
    // precedes '_', so aiProvider comes before ai_max_retries.
    EXPECT_EQ(h.settings_rows(), (std::vector<std::string>{
                                     "accent_color=",
                                     "aiProvider=ollama",  // one value under both keys
                                     "ai_max_retries=-1",
                                     "ai_provider=ollama",
                                     "auto_export_markdown=false",
                                     "language=de",
                                     "markdown_export_path=/tmp/md",
                                     "smart_search_enabled=true",
                                     "speaker_mapping={\"S1\":\"Ann\",\"S2\":\"Bo \\\"B\\\"\"}",
                                     "theme=light",
                                     "workspace_panel_sizes=[20.0,55.5,100.0]",
                                 }));
    // Absent fields leave their rows.
    ASSERT_TRUE(h.invoke("settings_update", R"({"input":{"language":"fr"}})").ok);
    // Sorted by key, language comes before theme, hence "fr" first.
    EXPECT_EQ(h.rows("SELECT value FROM settings WHERE key IN ('theme', 'language') ORDER BY key"),
              (std::vector<std::string>{"fr", "light"}));
    // The array form of the record, with its tail absent.
    ASSERT_TRUE(h.invoke("settings_update", R"({"input":["blue"]})").ok);
    // Array elements fill the fields by position, and theme is the first.
    EXPECT_EQ(h.rows("SELECT value FROM settings WHERE key = 'theme'"), std::vector<std::string>{"blue"});
}

// The provider picked on the settings page is the one the AI layer resolves, and the one the
// provider configuration saves is the one the page shows; rows stored under one key alone
// still read.
TEST(SettingsCommandsTest, ThePreferredProviderIsOneValueUnderBothKeys) {
    // When both keys hold a value, aiProvider wins: with lumora.openai there and lumora.ollama
    // under ai_provider, both readers give lumora.openai. Saving the configuration for "openai"
    // stores the prefixed id. With no row at all the two differ: the AI layer resolves
    // lumora.gemini, while the page shows plain gemini.
    struct Case {
        const char* stored;  // rows before the call
        const char* call;    // "" for none
        const char* args;
        const char* resolved;  // what the AI layer resolves
        const char* shown;     // settings_get's aiProvider
    } cases[] = {
        {"", "settings_update", R"({"input":{"aiProvider":"lumora.ollama"}})", "lumora.ollama", "lumora.ollama"},
        {"('aiProvider', 'lumora.gemini')", "settings_update", R"({"input":{"aiProvider":"lumora.openai"}})",
         "lumora.openai", "lumora.openai"},
        {"('ai_provider', 'lumora.ollama')", "save_provider_config",
         R"({"payload":{"provider":"openai","enabled":true}})", "lumora.openai", "lumora.openai"},
        {"('ai_provider', 'lumora.ollama')", "", "", "lumora.ollama", "lumora.ollama"},
        {"('aiProvider', 'lumora.openai')", "", "", "lumora.openai", "lumora.openai"},
        {"('aiProvider', 'lumora.openai'), ('ai_provider', 'lumora.ollama')", "", "", "lumora.openai",
         "lumora.openai"},
        {"", "", "", "lumora.gemini", "gemini"},
    };
    // A new database for each case keeps rows written by one call from deciding the next.
    for (const auto& c : cases) {
        DbHarness h;
        // The text is spliced in as a VALUES list, so an empty one would be a syntax error and is
        // skipped.
        if (*c.stored) h.sql(std::string("INSERT INTO settings (key, value) VALUES ") + c.stored);
        if (*c.call) {
            ASSERT_TRUE(h.invoke(c.call, c.args).ok) << c.call << " " << c.args;
        }
        EXPECT_EQ(ai::get_preferred_provider(h.pool()), c.resolved) << c.stored << " " << c.args;
        // The needle includes both quotes around the value, so gemini cannot match inside
        // lumora.gemini.
        EXPECT_NE(h.invoke("settings_get").json.find(std::string(R"("aiProvider":")") + c.shown + "\""),
                  std::string::npos)
            << c.stored << " " << c.args;
    }
}

TEST(SettingsCommandsTest, TheFirstFailingWriteEndsTheUpdate) {
    DbHarness h;
    // The trigger refuses just the ai_provider key, which places the failure in the middle of the
    // update.
    h.sql(
        "CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = 'ai_provider' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto a = h.invoke("settings_update", R"({"input":{"theme":"t","language":"l","aiProvider":"p","aiMaxRetries":2}})");
    // 1811 is SQLite's extended code for a constraint raised by a trigger.
    EXPECT_EQ(a.error_text(), "Database error: error returned from database: (code: 1811) refused");
    // The writes share no transaction: theme and language were written before the failure and
    // stay. No ai_max_retries row exists, because the update stopped before reaching it.
    EXPECT_EQ(h.settings_rows(), (std::vector<std::string>{"language=l", "theme=t"}));
}

TEST(SettingsCommandsTest, ArgumentAndStateErrors) {
    DbHarness h;
    // The value is one above the i32 maximum, so decoding the arguments fails before the command
    // body runs.
    EXPECT_EQ(h.invoke("settings_update", R"({"input":{"aiMaxRetries":2147483648}})").error_text(),
              "invalid args `input` for command `settings_update`: invalid value: integer `2147483648`, expected i32");
    EXPECT_EQ(h.invoke("settings_update", R"({"input":{"workspacePanelSizes":[1,"2"]}})").error_text(),
              "invalid args `input` for command `settings_update`: invalid type: string \"2\", expected f64");
    EXPECT_EQ(h.invoke("settings_update", "{}").error_text(),
              "invalid args `input` for command `settings_update`: command settings_update missing required key input");
    // None of the three rejected calls wrote anything, not even part of its input.
    EXPECT_TRUE(h.settings_rows().empty());
    // This comes last because commands invoked on the harness afterwards find no database state.
    h.ctx().manage_db(nullptr);
    EXPECT_EQ(h.invoke("settings_get").error_text(),
              "state not managed for field `state` on command `settings_get`. You must call `.manage()` before using "
              "this command");
}

}  // namespace
}  // namespace lumora
