// The extension commands without a connected extension, and the Google authorization address.
#include <gtest/gtest.h>

#include <regex>

#include "services/signin/google.hpp"
#include "services/signin/pending.hpp"
#include "support/command_harness.hpp"

namespace lumora {
namespace {

// Runs the extension and sign-in commands through the command harness without a browser or
// network. The recording commands are asked while nothing is connected. The sign-in test replaces
// the credential source, first shows the refusals, then checks the address as text and follows its
// state value back to the pending entry made by the same call.
TEST(ExtensionCommandsTest, NoExtensionConnected) {
    test::CommandHarness h;
    EXPECT_EQ(h.invoke("is_extension_connected").json, "false");
    auto a = h.invoke("trigger_extension_recording");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error_text(), "Internal error: Extension not connected");
}

// The client id this test gives, in place of the environment and the credential store.
class ScopedClientId {
public:
    // The callback captures this and reads id on each call, so assigning id later changes what the
    // command sees. For the same reason the object must stay where it was built.
    ScopedClientId() { signin::set_credential_source([this] { return signin::ClientCredentials{id, ""}; }); }
    // The source is shared by the whole process; left in place it would point to a destroyed
    // object.
    ~ScopedClientId() { signin::set_credential_source(nullptr); }
    std::string id;
};

TEST(ExtensionCommandsTest, GoogleAuthUrlStartsAPendingSignIn) {
    test::CommandHarness h;
    ScopedClientId client;
    // An empty id counts as not configured.
    EXPECT_EQ(h.invoke("google_auth_url", R"({"purpose":"signin"})").error_text(),
              "Internal error: Google sign-in is not configured: no client id");
    // Still no client id, yet the complaint is about the purpose: that is checked first, and with
    // regard to case.
    EXPECT_EQ(h.invoke("google_auth_url", R"({"purpose":"SignIn"})").error_text(),
              "Internal error: Unknown sign-in purpose: SignIn");
    EXPECT_EQ(h.invoke("google_auth_url", "{}").error_text(),
              "invalid args `purpose` for command `google_auth_url`: command google_auth_url missing required key "
              "purpose");

    client.id = "123-abc.apps.googleusercontent.com";
    // Other tests in the process may have left entries, so the count is compared with this start
    // value.
    const std::size_t before = signin::pending_sign_ins().size();
    auto a = h.invoke("google_auth_url", R"({"purpose":"signin"})");
    ASSERT_TRUE(a.ok) << a.json;
    // Both captured values are 43 characters of URL-safe base64, which is what 32 bytes make
    // without padding. Group 1 is the state, group 2 the challenge.
    const std::regex shape(
        R"re("https://accounts\.google\.com/o/oauth2/v2/auth\?client_id=123-abc\.apps\.googleusercontent\.com)re"
        R"re(&redirect_uri=http%3A%2F%2Flocalhost%3A1422%2Fauth%2Fcallback&response_type=code)re"
        R"re(&scope=openid%20email%20profile&prompt=select_account&state=([A-Za-z0-9_-]{43}))re"
        R"re(&code_challenge=([A-Za-z0-9_-]{43})&code_challenge_method=S256")re");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(a.json, m, shape)) << a.json;
    const std::string state = m[1];
    auto b = h.invoke("google_auth_url", R"({"purpose":"calendar"})");
    ASSERT_TRUE(b.ok) << b.json;
    EXPECT_NE(b.json.find("%20https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar.events&prompt=select_account"
                          "&access_type=offline&state="),
              std::string::npos)
        << b.json;
    EXPECT_EQ(b.json.find(state), std::string::npos);  // a fresh state each time
    EXPECT_EQ(signin::pending_sign_ins().size(), before + 2);
    // The state is the key to the entry. Its challenge must be the one sent in the address, or the
    // later code exchange could not match.
    auto taken = signin::pending_sign_ins().take(state);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->purpose, signin::Purpose::SignIn);
    EXPECT_EQ(std::string(m[2]), taken->challenge);
}

}  // namespace
}  // namespace lumora
