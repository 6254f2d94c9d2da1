// The desktop shell is a module the program loads only when it shows windows: which libraries
// a running `lumora` has mapped (/proc/PID/maps) in each way it can start, and what it says
// when it cannot open windows.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <set>
#include <sstream>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kStartLimit = 30s;
constexpr std::string_view kDbLine = "Database initialized successfully.\n";

// File names of everything the process has mapped.
std::set<std::string> mapped_files(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> names;
    for (std::string line; std::getline(in, line);) {
        const auto slash = line.find('/');
        if (slash != std::string::npos) names.insert(fs::path(line.substr(slash)).filename().string());
    }
    return names;
}

std::vector<std::string> starting_with(const std::set<std::string>& mapped,
                                       std::initializer_list<const char*> prefixes) {
    std::vector<std::string> found;
    for (const auto& name : mapped)
        for (const char* prefix : prefixes)
            if (name.rfind(prefix, 0) == 0) found.push_back(name);
    return found;
}

// The mapped files that belong to the desktop: the module, GTK, GDK, WebKit, JavaScriptCore.
std::vector<std::string> desktop_files(const std::set<std::string>& mapped) {
    return starting_with(mapped, {"lumora-desktop.so", "libgtk-3.", "libgdk-3.", "libwebkit2gtk", "libjavascriptcore"});
}

struct Started {
    std::unique_ptr<test::Child> child;
    std::set<std::string> mapped;
};

// Starts the program with `args` and `env` added to the private home's, waits for the
// database line and takes the list of mapped files.
Started start(const test::PrivateHome& home, const std::string& program, std::vector<std::string> args,
              std::map<std::string, std::string> env = {}) {
    auto full_env = home.env();
    full_env.insert(env.begin(), env.end());
    args.insert(args.begin(), program);
    // Standard input stays open, as the browser keeps its end of the channel.
    Started s{std::make_unique<test::Child>(args, full_env, /*pipe_stdin=*/true), {}};
    s.child->read_err_until(std::string(kDbLine), kStartLimit);
    EXPECT_NE(s.child->err().find(kDbLine), std::string::npos) << s.child->err();
    s.mapped = mapped_files(s.child->pid());
    return s;
}

void stop(Started& s) {
    s.child->signal(SIGTERM);
    EXPECT_EQ(s.child->wait(10s), 0);
}

TEST(DesktopModuleTest, HeadlessTheBrowsersHostAndNoDisplayMapNoDesktopLibrary) {
    struct Case {
        std::vector<std::string> args;
        const char* display;  // DISPLAY, or nothing
        bool prints_address;
        const char* says;  // on standard error, or nothing
    };
    const Case cases[] = {
        // The display is named, so only the flag keeps the windows away.
        {{"--headless"}, ":4242", true, nullptr},
        // The browser passes the extension's origin; standard output is its message channel.
        {{"chrome-extension://abcdefghijklmnop/"}, ":4242", false, nullptr},
        // No display at all: the module is not even looked for.
        {{},
         nullptr,
         true,
         "No desktop windows (cannot open the display); serving the interface on the loopback bridge.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no display" : c.args[0]);
        test::TempDir dir;
        test::PrivateHome home(dir.path());
        std::map<std::string, std::string> env;
        if (c.display) env["DISPLAY"] = c.display;
        auto s = start(home, test::build_binary("lumora"), c.args, env);
        EXPECT_EQ(starting_with(s.mapped, {"libsqlite3.so"}).size(), 1u) << ::testing::PrintToString(s.mapped);
        EXPECT_EQ(desktop_files(s.mapped), std::vector<std::string>{});
        if (c.says) {
            EXPECT_NE(s.child->err().find(c.says), std::string::npos) << s.child->err();
        } else {
            EXPECT_EQ(s.child->err().find("No desktop windows"), std::string::npos) << s.child->err();
        }

        // lumora-invoke reaches the program through its token file; the browser's host, which
        // runs beside the program, writes none.
        if (c.prints_address) {
            auto health = test::run_program({test::build_binary("lumora-invoke"), "db_health_check"}, home.env());
            EXPECT_EQ(health.out.rfind("{\"ok\":true,\"migrationVersion\":", 0), 0u) << health.out;
        } else {
            EXPECT_FALSE(fs::exists(home.runtime / "com.lumora.assistant" / "bridge.json"));
        }
        stop(s);
        EXPECT_EQ(s.child->out().find("http://127.0.0.1:") != std::string::npos, c.prints_address) << s.child->out();
        if (!c.prints_address) { EXPECT_EQ(s.child->out(), ""); }
    }
}

TEST(DesktopModuleTest, WithADisplayNamedTheModuleLoadsFromBesideTheProgram) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    // A display nobody serves: the module and its toolkit load (every symbol resolved at once),
    // the toolkit cannot open the display, and the program serves the bridge instead.
    auto s = start(home, test::build_binary("lumora"), {}, {{"DISPLAY", ":4242"}});
    const auto desktop = desktop_files(s.mapped);
    EXPECT_TRUE(std::find(desktop.begin(), desktop.end(), "lumora-desktop.so") != desktop.end());
    EXPECT_GE(desktop.size(), 3u) << ::testing::PrintToString(desktop);
    EXPECT_NE(s.child->err().find(
                  "No desktop windows (cannot open the display); serving the interface on the loopback bridge.\n"),
              std::string::npos)
        << s.child->err();
    stop(s);
}

TEST(DesktopModuleTest, WithoutTheModuleTheProgramSaysSoAndServesTheBridge) {
    test::TempDir dir;
    test::PrivateHome home(dir.path());
    const fs::path alone = dir.path() / "bin" / "lumora";
    fs::create_directories(alone.parent_path());
    fs::copy_file(test::build_binary("lumora"), alone);
    auto s = start(home, alone.string(), {}, {{"DISPLAY", ":4242"}});
    EXPECT_EQ(desktop_files(s.mapped), std::vector<std::string>{});
    const std::string want =
        "No desktop windows (cannot load the desktop module: " + (alone.parent_path() / "lumora-desktop.so").string() +
        ": cannot open shared object file";
    EXPECT_NE(s.child->err().find(want), std::string::npos) << s.child->err();
    auto health = test::run_program({test::build_binary("lumora-invoke"), "db_health_check"}, home.env());
    EXPECT_EQ(health.out.rfind("{\"ok\":true,\"migrationVersion\":", 0), 0u) << health.out;
    stop(s);
}

}  // namespace
}  // namespace lumora
