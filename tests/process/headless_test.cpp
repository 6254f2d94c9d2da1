// The real program, `lumora --headless`, with HOME and the XDG folders in a temporary folder,
// driven through lumora-invoke as a page would drive it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <thread>

#include "support/files.hpp"
#include "support/headless.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using test::mode_of;
using test::read_file;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kHeadlessStartLimit = 30s;
constexpr std::string_view kHeadlessDbLine = test::kDatabaseReadyLine;

using Program = test::HeadlessProgram;

TEST(HeadlessProcessTest, StartsWithTheLayoutTheDatabaseAndTheBridge) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    Program p(home);
    p.wait_started();

    // The address line: the page address with its token, flushed at once.
    std::smatch m;
    const std::string out = p.child().out();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([A-Za-z0-9_-]{43}))")));
    const int port = std::stoi(m[1]);
    EXPECT_TRUE(port < 1420 || port > 1422);

    const fs::path root = home.documents() / "LUMORA";
    for (const char* sub : {"Data", "Data/temp", "Data/videos", "Data/keyframes", "Data/screenshots", "Exports", "Logs",
                            "Settings", "Temp"}) {
        EXPECT_TRUE(fs::is_directory(root / sub)) << sub;
    }
    EXPECT_EQ(mode_of(root / "Data"), 0700u);
    EXPECT_TRUE(fs::exists(root / "Data" / "lumora.sqlite"));

    auto health = p.invoke("db_health_check");
    EXPECT_EQ(health.out, "{\"ok\":true,\"migrationVersion\":28}\n");
    EXPECT_EQ(health.code, 0);
    auto unknown = p.invoke("db_health_check ");
    EXPECT_EQ(unknown.out, "Command db_health_check  not found\n");
    EXPECT_EQ(unknown.code, 1);

    // The token file is private and names the same port; the URL-scheme entry names this program.
    const fs::path token_file = home.runtime / "com.lumora.assistant" / "bridge.json";
    EXPECT_EQ(mode_of(token_file), 0600u);
    EXPECT_NE(read_file(token_file).find("\"port\":" + std::to_string(port)), std::string::npos);
    const std::string entry = read_file(home.data / "applications" / "com.lumora.assistant.desktop");
    EXPECT_NE(entry.find("Exec=\"" + fs::canonical(test::build_binary("lumora")).string() + "\" %u\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/lumora;\n"), std::string::npos);

    // Not started minimized: main is shown; copilot never is.
    EXPECT_EQ(p.invoke("plugin:window|is_visible").out, "true\n");
    EXPECT_EQ(p.invoke("plugin:window|is_visible", "{\"label\":\"copilot\"}").out, "false\n");
    // copilot's page may run program commands but no shell command.
    EXPECT_EQ(p.invoke("db_health_check", "{}", "copilot").code, 0);
    auto refused = p.invoke("plugin:event|listen", "{\"event\":\"refresh_lectures\"}", "copilot");
    EXPECT_EQ(refused.out, "Command plugin:event|listen not allowed by ACL\n");
    EXPECT_EQ(refused.code, 1);

    // A stop signal ends it with 0 and removes the token file.
    p.child().signal(SIGTERM);
    EXPECT_EQ(p.child().wait(10s), 0);
    EXPECT_FALSE(fs::exists(token_file));
}

TEST(HeadlessProcessTest, CustomStorageRootMovesTheDatabaseButNotTheLog) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    const fs::path custom = dir.path() / "custom root";
    fs::create_directories(home.config / "com.lumora.assistant");
    std::ofstream(home.config / "com.lumora.assistant" / "storage_location.txt") << " \t" << custom.string() << " \r\n";
    // The log folder of the default root exists from an earlier run.
    fs::create_directories(home.documents() / "LUMORA" / "Logs");

    Program p(home);
    p.wait_started();
    EXPECT_TRUE(fs::exists(custom / "Data" / "lumora.sqlite"));
    EXPECT_FALSE(fs::exists(home.documents() / "LUMORA" / "Data" / "lumora.sqlite"));

    auto r = p.invoke("logger_write", R"({"input":{"level":"WARN","module":"Setup","message":"moved"}})");
    EXPECT_EQ(r.out, "null\n");
    const std::string log = read_file(home.documents() / "LUMORA" / "Logs" / "app.log");
    EXPECT_TRUE(std::regex_match(log, std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[WARN\] \[Setup\] moved\n)")))
        << log;
    EXPECT_FALSE(fs::exists(custom / "Logs" / "app.log"));
    // The entry is echoed on standard error.
    p.child().read_err_until("[Setup] moved\n", 10s);
    EXPECT_NE(p.child().err().find("] [WARN] [Setup] moved\n"), std::string::npos);
}

TEST(HeadlessProcessTest, WithoutADatabaseItKeepsRunningDegraded) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    // A root whose Data is a file: neither the layout nor the database can be made.
    const fs::path root = dir.path() / "broken";
    fs::create_directories(root);
    std::ofstream(root / "Data") << "not a folder";
    fs::create_directories(home.config / "com.lumora.assistant");
    std::ofstream(home.config / "com.lumora.assistant" / "storage_location.txt") << root.string();

    Program p(home);
    p.child().read_out_until("\n", kHeadlessStartLimit);
    p.child().read_err_until("\n", kHeadlessStartLimit);
    EXPECT_EQ(p.child().err().rfind("Failed to initialize database: ", 0), 0u) << p.child().err();
    EXPECT_EQ(p.child().err().find("Database initialized successfully."), std::string::npos);

    EXPECT_EQ(p.invoke("db_health_check").out, "{\"ok\":false,\"migrationVersion\":0}\n");
    auto settings = p.invoke("settings_get");
    EXPECT_EQ(settings.out,
              "state not managed for field `state` on command `settings_get`. You must call `.manage()` before using "
              "this command\n");
    EXPECT_EQ(settings.code, 1);
    // Commands without the database still work.
    EXPECT_EQ(p.invoke("window_minimize").out, "null\n");
    EXPECT_EQ(p.invoke("plugin:window|is_minimized").out, "true\n");
}

TEST(HeadlessProcessTest, WithoutADisplayTheDesktopStartServesTheBridge) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    // No --headless, but no display either (the child gets no DISPLAY).
    test::Child child({test::build_binary("lumora")}, home.env());
    child.read_out_until("\n", kHeadlessStartLimit);
    child.read_err_until(std::string(kHeadlessDbLine), kHeadlessStartLimit);
    EXPECT_NE(child.err().find("No desktop windows (cannot open the display); serving the interface on the loopback "
                               "bridge.\n"),
              std::string::npos)
        << child.err();
    EXPECT_NE(child.out().find("http://127.0.0.1:"), std::string::npos) << child.out();
    auto health = test::run_program({test::build_binary("lumora-invoke"), "db_health_check"}, home.env());
    EXPECT_EQ(health.out, "{\"ok\":true,\"migrationVersion\":28}\n");
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(10s), 0);
}

TEST(HeadlessProcessTest, ASecondStartHandsOverAndRevealsTheFirstOnesMainWindow) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    Program first(home, {"--minimized"});
    first.wait_started();
    EXPECT_EQ(first.invoke("plugin:window|is_visible").out, "false\n");
    const std::string token_before = read_file(home.runtime / "com.lumora.assistant" / "bridge.json");

    // Its own flags change nothing: it hands over and ends. (A start by the browser, which
    // serves its channel beside the first instead: native_host_test.cpp.)
    const auto started = std::chrono::steady_clock::now();
    auto second = test::run_program({test::build_binary("lumora"), "--headless", "--minimized"}, home.env(), 10s);
    EXPECT_EQ(second.code, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(second.err.find("Database"), std::string::npos) << second.err;
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(read_file(home.runtime / "com.lumora.assistant" / "bridge.json"), token_before);

    // The first reveals "main": shown, restored and focused (the callback runs on its loop).
    std::string visible;
    for (int i = 0; i < 100 && visible != "true\n"; ++i) {
        visible = first.invoke("plugin:window|is_visible").out;
        if (visible != "true\n") std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(visible, "true\n");
    EXPECT_EQ(first.invoke("plugin:window|is_focused").out, "true\n");
    EXPECT_EQ(first.invoke("plugin:window|is_minimized").out, "false\n");
}

}  // namespace
}  // namespace lumora
