// The integrations in the real program: `lumora --headless` with its Slack, Drive and Notion
// addresses pointing at the standalone fake services, every command driven through
// lumora-invoke with a planted webhook path, Drive token and Notion secret, in succeeding and
// failing exchanges (one failure body echoes the credential). The secrets reach the fake, and
// appear nowhere else: not in an answer, on standard output or error, in the application log
// or in the database files.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <map>

#include "support/fake_services/remote.hpp"
#include "support/headless.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using fake::Route;
using fake::Service;

// These three values hold no character that JSON would need escaped, so the helpers below can
// splice them straight into raw JSON. The final search looks for the whole strings and also for
// their middle parts, so a change here needs the same change in that list.
constexpr const char* kHookPath = "T0PLANTED/B0PLANTED/hookPlanted7f3a9c";
constexpr const char* kDriveToken = "ya29.plantedDriveToken4d2e";
constexpr const char* kNotionSecret = "secret_plantedNotion9b1c";

// Binary mode keeps the database bytes as they are, zero bytes included. A file that can't be
// opened gives an empty string, in which any search finds nothing, so the caller checks that the
// file exists first.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Members are destroyed in reverse order: the program goes first, then the client of the fake
// services and their server, and the home and temporary directory last. Keep this order, so that
// no process outlives the directory it works in.
class IntegrationsProcessTest : public ::testing::Test {
protected:
    test::TempDir dir{"lumora-integrations-process"};
    test::PrivateHome home{dir.path()};
    std::unique_ptr<test::Child> server;
    std::unique_ptr<fake::RemoteFakeServices> fake;
    std::unique_ptr<test::Child> program;
    std::string answers;  // everything lumora-invoke printed

    void SetUp() override {
        // The server gets an empty environment and reports its port through the file, which the
        // next statement waits for, up to ten seconds.
        server = std::make_unique<test::Child>(std::vector<std::string>{test::build_binary("fake-services"),
                                                                        "--port-file", (dir.path() / "port").string()},
                                               std::map<std::string, std::string>{});
        fake = fake::RemoteFakeServices::from_port_file(dir.path() / "port", 10s);
        ASSERT_TRUE(fake);
        auto env = home.env();
        // The fake's addresses are laid over the private home's variables, and a name present in
        // both takes the fake's value. This must happen before the program is started, as a child
        // receives its environment at launch.
        for (const auto& [name, value] : fake->env()) env[name] = value;
        program = std::make_unique<test::Child>(std::vector<std::string>{test::build_binary("lumora"), "--headless"},
                                                env);
        program->read_out_until("\n", 30s);
        // The wait is bounded and its result is not used here. The assertion below searches
        // everything collected on standard error, so a timeout fails with the text that did
        // arrive.
        program->read_err_until(std::string(test::kDatabaseReadyLine), 30s);
        ASSERT_NE(program->err().find(test::kDatabaseReadyLine), std::string::npos) << program->err();
    }

    test::RunResult invoke(const std::string& cmd, const std::string& args) {
        auto r = test::run_program({test::build_binary("lumora-invoke"), cmd, args}, home.env());
        // Both streams are kept for failed commands too, since the last check searches this text
        // for the secrets.
        answers += r.out + r.err;
        return r;
    }
    // Slack's credential is the webhook address itself, so the full URL goes in as the token. It
    // is padded with a space on each side, while the test expects the request path to be exactly
    // "/" plus the planted path, with no trace of the padding.
    test::RunResult slack() {
        return invoke("execute_integration",
                      R"({"input":{"plugin_id":"lumora.slack","action":"export","payload":{"title":"T","summary":"S"},)"
                      R"("auth_token":" )" + fake->url(Service::Slack) + "/" + kHookPath + R"( "}})");
    }
    // Only the token is passed here. The address of the fake Drive comes from the environment set
    // up at launch.
    test::RunResult drive() {
        return invoke("execute_integration",
                      R"({"input":{"plugin_id":"lumora.google-drive","action":"export","payload":{"title":"T"},)"
                      R"("auth_token":")" + std::string(kDriveToken) + R"("}})");
    }
    // Notion goes through a command of its own, with the secret in "token" and a bare "true" as
    // its answer, unlike the two exports above.
    test::RunResult notion() {
        return invoke("push_task_to_notion", R"({"input":{"token":")" + std::string(kNotionSecret) +
                                                 R"(","pageId":"p","title":"T","content":"C"}})");
    }
};

TEST_F(IntegrationsProcessTest, PlantedSecretsReachOnlyTheService) {
    // Succeeding exchanges.
    auto r = slack();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Sent to Slack channel successfully."), std::string::npos) << r.out;
    r = drive();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("fake-file-id"), std::string::npos) << r.out;
    r = notion();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "true\n");

    // The secrets did go out, each to its service.
    auto hooks = fake->requests(Route::SlackWebhook);
    // The count is asserted because the next line reads the first element. It also shows that one
    // command made exactly one request.
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0].path, std::string("/") + kHookPath);
    auto uploads = fake->requests(Route::DriveUpload);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].header("authorization"), std::string("Bearer ") + kDriveToken);
    auto pages = fake->requests(Route::NotionPages);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].header("authorization"), std::string("Bearer ") + kNotionSecret);

    // Failing exchanges: bodies that echo the credential or the webhook address, a reset.
    fake->script(Route::SlackWebhook, fake::reply::text(std::string("invalid hook ") + kHookPath, 404));
    fake->script(Route::DriveUpload, fake::reply::echo_credential());
    fake->script(Route::NotionPages, fake::reply::echo_credential());
    // A braced list is evaluated from left to right, so the three commands run in this order, and
    // all of them finish before the first exit code is checked.
    for (const auto& failed : {slack(), drive(), notion()}) EXPECT_EQ(failed.code, 1) << failed.out << failed.err;
    // The fake answered with the real hook path after "invalid hook ", so finding "[redacted]" in
    // its place shows that the body was passed on with the credential cut out. The search covers
    // all collected answers because the loop keeps no single result.
    EXPECT_NE(answers.find("Slack API Error [404 Not Found]: invalid hook [redacted]"), std::string::npos) << answers;
    EXPECT_NE(answers.find("Google Drive API Error [401 Unauthorized]: "), std::string::npos) << answers;
    EXPECT_NE(answers.find("Notion API Error: "), std::string::npos) << answers;
    fake->script(Route::SlackWebhook, fake::reply::reset());
    fake->script(Route::DriveUpload, fake::reply::reset());
    fake->script(Route::NotionPages, fake::reply::reset());
    r = slack();
    // Only the start is compared, as the rest describes the broken connection and its wording is
    // not fixed here.
    EXPECT_TRUE(r.out.starts_with("Internal error: Failed to connect to Slack API: ")) << r.out;
    r = drive();
    EXPECT_TRUE(r.out.starts_with("Internal error: Failed to connect to Google Drive API: ")) << r.out;
    r = notion();
    EXPECT_TRUE(r.out.starts_with("Internal error: Network error: ")) << r.out;

    // The program's own outputs, once it has stopped (its database files are then closed).
    program->signal(SIGTERM);
    // A value from wait means that the program ended by itself within the limit and was not cut
    // down by the signal.
    EXPECT_TRUE(program->wait(10s).has_value());
    std::map<std::string, std::string> places = {
        {"answers", answers},
        {"stdout", program->out()},
        {"stderr", program->err()},
    };
    const fs::path root = home.documents() / "LUMORA";
    // The -wal and -shm files normally disappear when the last SQLite connection closes, so each
    // file is searched only if it exists. The assertion below insists on the main database, so
    // that a wrong path can't make the search pass on nothing.
    for (const char* name : {"Logs/app.log", "Data/lumora.sqlite", "Data/lumora.sqlite-wal", "Data/lumora.sqlite-shm"})
        if (fs::exists(root / name)) places[name] = read_all(root / name);
    ASSERT_TRUE(places.contains("Data/lumora.sqlite"));
    for (const auto& [place, text] : places) {
        // The shorter pieces catch a secret that was cut or lost its prefix. For example, a text
        // without "ya29." would still contain "plantedDriveToken".
        for (const char* secret : {kHookPath, "hookPlanted7f3a9c", kDriveToken, "plantedDriveToken", kNotionSecret,
                                   "plantedNotion"})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << place;
    }
}

}  // namespace
}  // namespace lumora
