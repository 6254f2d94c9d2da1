// The core's commands through the dispatcher, and the window routines around "main".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "app/windows.hpp"
#include "json/writer.hpp"
#include "support/command_harness.hpp"
#include "support/database.hpp"
#include "support/files.hpp"

namespace lumora {
namespace {

using test::read_file;

namespace fs = std::filesystem;
using platform::TrayIconEvent;

// The health check works without a DbState and reports the lack inside its result: the command
// succeeds (a.ok) while the "ok" in its JSON is false.
TEST(CoreCommandsTest, HealthCheckWithAndWithoutTheDatabase) {
    test::CommandHarness h;
    auto a = h.invoke("db_health_check");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json, R"({"ok":false,"migrationVersion":0})");
    // Without DbState, commands that declare it are refused; the window commands still work.
    EXPECT_EQ(h.invoke("settings_get").error_text(),
              "state not managed for field `state` on command `settings_get`. You must call `.manage()` before using "
              "this command");
    EXPECT_EQ(h.invoke("window_minimize").json, "null");

    // From here on the same context has a database, so no new harness is needed to see the answer
    // change.
    h.ctx().manage_db(std::make_shared<DbState>(DbState{test::migrated_pool(h.dir().path())}));
    a = h.invoke("db_health_check", R"({"ignored":1})");
    // 28 is the schema version that migrated_pool leaves behind; a further migration there changes
    // this number. The unknown key in the payload is ignored.
    EXPECT_EQ(a.json, R"({"ok":true,"migrationVersion":28})");
}

TEST(CoreCommandsTest, WindowCommandsAlwaysAddressMain) {
    test::CommandHarness h;
    auto& shell = h.shell();
    // main has to be visible first, or the later check that closing hides it would pass without
    // any effect.
    ASSERT_TRUE(shell.window_request("main", platform::WindowRequest::Show).ok());

    // Called from the co-pilot page, they act on main.
    EXPECT_EQ(h.invoke("window_minimize", "{}", "copilot").json, "null");
    EXPECT_TRUE(shell.window("main")->minimized);
    EXPECT_FALSE(shell.window("copilot")->minimized);

    // The command toggles: this call maximizes and the next one restores.
    EXPECT_EQ(h.invoke("window_maximize", "{}", "copilot").json, "null");
    EXPECT_TRUE(shell.window("main")->maximized);
    EXPECT_EQ(h.invoke("window_maximize").json, "null");
    EXPECT_FALSE(shell.window("main")->maximized);
    // When the query fails it maximizes.
    shell.fail_queries_with("no answer");
    // main is not maximized at this point, so a working toggle would give the same result. The
    // second call tells them apart: it leaves main maximized where a toggle would restore it.
    EXPECT_EQ(h.invoke("window_maximize").json, "null");
    EXPECT_TRUE(shell.window("main")->maximized);
    EXPECT_EQ(h.invoke("window_maximize").json, "null");
    EXPECT_TRUE(shell.window("main")->maximized);
    shell.fail_queries_with("");

    // Close only hides: main keeps existing.
    EXPECT_EQ(h.invoke("window_close", "{}", "copilot").json, "null");
    // Separates hiding from destroying: the window is still known to the shell, only no longer
    // visible.
    EXPECT_TRUE(shell.window("main").has_value());
    EXPECT_FALSE(shell.window("main")->visible);
    EXPECT_FALSE(shell.window("copilot")->visible);

    // A failed request: "Internal error: " and the shell's text.
    shell.fail_requests_with("the window manager said no");
    // Each of the three passes the shell's failure on to the caller instead of answering null.
    for (const char* cmd : {"window_close", "window_minimize", "window_maximize"})
        EXPECT_EQ(h.invoke(cmd).error_text(), "Internal error: the window manager said no") << cmd;
    shell.fail_requests_with("");

    // Without main: null, nothing built.
    shell.destroy_window("main");
    // A missing window is not an error, unlike a failed request, and the commands do not build a
    // new one.
    for (const char* cmd : {"window_close", "window_minimize", "window_maximize"})
        EXPECT_EQ(h.invoke(cmd).json, "null");
    EXPECT_FALSE(shell.window("main").has_value());
}

TEST(CoreCommandsTest, OpenFilePathHandsOverExactlyThePath) {
    test::CommandHarness h;
    // Spaces, '&', a leading dash, a missing file and an empty path all pass through unchanged:
    // the command neither splits nor quotes the path, nor checks that the file exists.
    for (const char* path : {"/tmp/a b & c.pdf", "-rf", "/does/not/exist.txt", ""}) {
        // Building the payload through the JSON writer escapes the path where needed, so further
        // cases can hold quotes or backslashes.
        auto a = h.invoke("open_file_path", lumora::json::to_compact(lumora::json::Value{{"path", path}}));
        EXPECT_EQ(a.json, "null") << path;
    }
    // Compared in call order, and before the failing calls below, which never get as far as the
    // shell.
    EXPECT_EQ(h.shell().opened_paths(),
              (std::vector<std::string>{"/tmp/a b & c.pdf", "-rf", "/does/not/exist.txt", ""}));
    EXPECT_EQ(h.invoke("open_file_path", R"({"path":5})").error_text(),
              "invalid args `path` for command `open_file_path`: invalid type: integer `5`, expected a string");
    EXPECT_EQ(h.invoke("open_file_path").error_text(),
              "invalid args `path` for command `open_file_path`: command open_file_path missing required key path");
}

TEST(CoreCommandsTest, LoggerWriteGoesToTheDefaultRootEvenWhenTheRootMoved) {
    test::CommandHarness h;
    // The log folder is created under the default root before the storage root moves, so a write
    // that followed the move would leave app.log missing here.
    const fs::path logs = h.ctx().paths().default_root / "Logs";
    fs::create_directories(logs);
    h.ctx().set_storage_root(h.dir() / "moved");
    // Keep the echo out of the test output.
    std::fflush(stderr);
    // Redirects the descriptor itself, which also covers output that bypasses the stderr stream.
    // The flush beforehand sends buffered text to the real stderr, and saved keeps that open so it
    // can be put back. The assertions wait until then.
    const int saved = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    auto a = h.invoke("logger_write", R"({"input":{"level":"ERROR","module":"Render","message":"boom"}})");
    auto bad = h.invoke("logger_write", R"({"input":{"level":"ERROR","module":"Render"}})");
    auto missing = h.invoke("logger_write", "{}");
    ::dup2(saved, 2);
    ::close(saved);
    ::close(null);

    EXPECT_EQ(a.json, "null");
    const std::string log = read_file(logs / "app.log");
    // The start of the line varies, so matching begins at the bracket that closes it.
    EXPECT_NE(log.find("] [ERROR] [Render] boom\n"), std::string::npos) << log;
    // Searches from "boom" onwards for a second [Render] entry. The two failed calls also ran
    // after the good one, so anything they logged would stand there.
    EXPECT_EQ(log.find("[Render]", log.find("boom")), std::string::npos);  // the bad calls wrote nothing
    // The moved root is not even created as a side effect.
    EXPECT_FALSE(fs::exists(h.dir() / "moved"));
    EXPECT_EQ(bad.error_text(), "invalid args `input` for command `logger_write`: missing field `message`");
    EXPECT_EQ(missing.error_text(),
              "invalid args `input` for command `logger_write`: command logger_write missing required key input");
}

TEST(WindowRoutinesTest, TrayHandlers) {
    test::CommandHarness h;
    auto& shell = h.shell();
    const app::AppHandle app(h.shared_ctx());
    // -1 means no exit was requested; the quit entry must change it to 0.
    int exit_code = -1;
    shell.on_exit([&](int code) { exit_code = code; });
    // Starting from minimized, a reveal has to restore the window as well as show it.
    ASSERT_TRUE(shell.window_request("main", platform::WindowRequest::Minimize).ok());

    // Each non-revealing case differs from the last one in a single field: button, state or kind.
    // The revealing case must stay last, because nothing hides main again and later cases would
    // find it visible.
    struct Case {
        TrayIconEvent event;
        bool reveals;
    } cases[] = {
        {{TrayIconEvent::Kind::Click, platform::MouseButton::Right, platform::ButtonState::Up}, false},
        {{TrayIconEvent::Kind::Click, platform::MouseButton::Left, platform::ButtonState::Down}, false},
        {{TrayIconEvent::Kind::Click, platform::MouseButton::Middle, platform::ButtonState::Up}, false},
        {{TrayIconEvent::Kind::DoubleClick, platform::MouseButton::Left, platform::ButtonState::Up}, false},
        {{TrayIconEvent::Kind::Enter, platform::MouseButton::Left, platform::ButtonState::Up}, false},
        {{TrayIconEvent::Kind::Click, platform::MouseButton::Left, platform::ButtonState::Up}, true},
    };
    for (const auto& c : cases) {
        app::on_tray_icon_event(app, c.event);
        EXPECT_EQ(shell.window("main")->visible, c.reveals);
    }
    // A copy of the window's state, taken after the left click was released: a reveal shows,
    // restores and focuses.
    const auto w = *shell.window("main");
    EXPECT_TRUE(w.visible && !w.minimized && w.focused);
    EXPECT_FALSE(shell.window("copilot")->visible);

    // An unknown menu id is ignored and does not exit.
    app::on_tray_menu_event(app, "other");
    EXPECT_EQ(exit_code, -1);
    // "open" on a destroyed main does nothing; "quit" asks for exit code 0.
    shell.destroy_window("main");
    app::on_tray_menu_event(app, "open");
    EXPECT_FALSE(shell.window("main").has_value());
    // main is gone by now, so quitting does not depend on the window.
    app::on_tray_menu_event(app, "quit");
    EXPECT_EQ(exit_code, 0);
}

// Unlike the tray's "open", a second instance builds main again when it no longer exists. The
// build path stops there, while an existing window is also restored and focused.
TEST(WindowRoutinesTest, SecondInstanceRevealsOrRebuildsMain) {
    test::CommandHarness h;
    auto& shell = h.shell();
    const app::AppHandle app(h.shared_ctx());
    ASSERT_TRUE(shell.window_request("main", platform::WindowRequest::Minimize).ok());
    // Its arguments change nothing, not even --minimized.
    app::on_second_instance(app, {"/usr/bin/lumora", "--minimized"}, "/");
    auto w = *shell.window("main");
    EXPECT_TRUE(w.visible && !w.minimized && w.focused);

    shell.destroy_window("main");
    // Arguments that look like a link do not matter either; only the missing window decides that
    // one is built.
    app::on_second_instance(app, {"lumora://x"}, "/");
    ASSERT_TRUE(shell.window("main").has_value());
    EXPECT_TRUE(shell.window("main")->visible);
    EXPECT_FALSE(shell.window("main")->focused);  // built visible, no further request

    shell.destroy_window("main");
    // main is destroyed first, since only then is a build tried and able to fail. The argument
    // list may be empty, without even a program name.
    shell.fail_builds_with("no display");
    app::on_second_instance(app, {}, "/");  // dropped silently
    EXPECT_FALSE(shell.window("main").has_value());
}

}  // namespace
}  // namespace lumora
