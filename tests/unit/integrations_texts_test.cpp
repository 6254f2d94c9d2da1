// The pure parts of the integrations: which webhook addresses lie under a prefix (the https
// rule, loopback http, look-alike hosts, user names, dot segments), the loopback hosts, and the
// Drive file name made from a title.
#include <gtest/gtest.h>

#include "services/integrations/service.hpp"
#include "services/integrations/webhook.hpp"

namespace lumora {
namespace {

using integrations::webhook_allowed;

TEST(IntegrationsWebhookTest, AddressesUnderTheDefaultPrefix) {
    const std::string_view prefix = "https://hooks.slack.com/";
    const std::pair<const char*, bool> cases[] = {
        {"https://hooks.slack.com/services/T0/B0/xyz", true},
        {"https://hooks.slack.com/", true},
        {"https://hooks.slack.com:443/services/x", false},   // the same port, but not the prefix's text
        {"https://hooks.slack.com/services/../../x", true},  // still under "/"
        {"http://hooks.slack.com/services/T0/B0/xyz", false},
        {"HTTPS://hooks.slack.com/services/x", false},
        {"https://hooks.slack.com.evil.test/services/x", false},
        {"https://hooks.slack.com@evil.test/services/x", false},
        {"https://user@hooks.slack.com/services/x", false},
        {"https://evil.test/https://hooks.slack.com/", false},
        {"hooks.slack.com/services/x", false},
        {"https://hooks.slack.com/services/x\r\nHost: evil", false},
        {"https://hooks.slack.com/services/x\n", false},
        {"https://hooks.slack.com/a b", false},
        {"https://hooks.slack.com/a\x7f", false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(webhook_allowed(url, prefix), allowed) << url;
    EXPECT_FALSE(webhook_allowed(std::string_view("https://hooks.slack.com/a\0b", 27), prefix));
}

TEST(IntegrationsWebhookTest, PlainHttpOnlyToLoopback) {
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:8080/slack/", true},
        {"http://127.0.0.1:8080/slack/T/B/x", true},
        {"http://127.0.0.1:8080/slack/../gemini/x", false},  // libcurl would send /gemini/x
        {"http://127.0.0.1:8080/slack", false},
        {"http://127.0.0.1:8081/slack/x", false},
        {"http://127.0.0.1/slack/x", false},
        {"http://127.0.0.1:8080@evil.test/slack/x", false},
        {"http://127.0.0.1:8080.evil.test/slack/x", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(webhook_allowed(url, "http://127.0.0.1:8080/slack/"), allowed) << url;

    EXPECT_TRUE(webhook_allowed("http://localhost:9/h/x", "http://localhost:9/h/"));
    EXPECT_TRUE(webhook_allowed("http://[::1]:9/h/x", "http://[::1]:9/h/"));
    EXPECT_TRUE(webhook_allowed("http://127.9.8.7/h/x", "http://127.9.8.7/h/"));
    // Plain http to any other host passes nothing, even under its own prefix.
    EXPECT_FALSE(webhook_allowed("http://example.com/h/x", "http://example.com/h/"));
    EXPECT_FALSE(webhook_allowed("http://10.0.0.1/h/x", "http://10.0.0.1/h/"));
    // A prefix without its final "/" takes nothing.
    EXPECT_FALSE(webhook_allowed("https://hooks.slack.com/x", "https://hooks.slack.com"));
}

TEST(IntegrationsWebhookTest, LoopbackHosts) {
    for (const char* host : {"127.0.0.1", "127.255.255.254", "127.0.0.0", "localhost", "[::1]"})
        EXPECT_TRUE(integrations::is_loopback_host(host)) << host;
    for (const char* host : {"128.0.0.1", "127.0.0", "127.0.0.1.", "127.0.0.256", "0127.0.0.1", "127.0.0.1.2",
                             "localhost.evil.test", "[::2]", "", "1.127.0.0"})
        EXPECT_FALSE(integrations::is_loopback_host(host)) << host;
}

TEST(IntegrationsWebhookTest, TheSecretPathIsWhatFollowsThePrefix) {
    EXPECT_EQ(integrations::webhook_secret_path("https://hooks.slack.com/services/T/B/x", "https://hooks.slack.com/"),
              "/services/T/B/x");
    EXPECT_EQ(integrations::webhook_secret_path("https://hooks.slack.com/", "https://hooks.slack.com/"), "");
}

TEST(IntegrationsDriveTest, SafeTitlesKeepLettersAndDigitsOfEveryScript) {
    const std::pair<const char*, const char*> cases[] = {
        {"Team Sync: Q3", "Team_Sync__Q3"},
        {"Q3 Review / Final", "Q3_Review___Final"},
        {"a\\b.c,d!e?f", "a_b_c_d_e_f"},
        {"snake_case-and-dash", "snake_case-and-dash"},
        {"Caf\xC3\xA9 na\xC3\xAFve", "Caf\xC3\xA9_na\xC3\xAFve"},             // Latin letters
        {"\xE0\xA4\x95\xE0\xA4\xBF\xE0\xA4\xA4\xE0\xA4\xBE\xE0\xA4\xAC",           // Devanagari with vowel signs
         "\xE0\xA4\x95\xE0\xA4\xBF\xE0\xA4\xA4\xE0\xA4\xBE\xE0\xA4\xAC"},
        {"\xD9\xA3 \xE2\x85\xAB \xC2\xBD", "\xD9\xA3_\xE2\x85\xAB_\xC2\xBD"},  // digits Nd, Nl, No
        {"\xE5\x8C\x97\xE4\xBA\xAC", "\xE5\x8C\x97\xE4\xBA\xAC"},                 // CJK
        {"a\xF0\x9F\x93\x9D" "b", "a_b"},                                         // one emoji
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "__"},                               // a flag: two code points
        {"x\xFFy", "x_y"},                                                        // invalid UTF-8
        {"", ""},
    };
    for (const auto& [title, safe] : cases) EXPECT_EQ(integrations::safe_title(title), safe) << title;
}

}  // namespace
}  // namespace lumora
