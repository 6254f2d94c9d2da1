// The command-line scan, the shell services it decides, the panic routine and the 8 MiB
// context thread.
#include <gtest/gtest.h>

#include <pthread.h>

#include "app/config.hpp"
#include "app/startup.hpp"

namespace lumora {
namespace {

using app::ShellService;

// Covers the decisions made before the program is up: flags are read from the arguments, the flags
// choose the shell services, and the built-in configuration is built. The scan sets independent
// booleans, and only the browser flag shortens the service list. Failures at this stage end the
// process with code 101 and a message on stderr, so they are tested as death tests in a child
// process. The remaining tests check the context thread's stack and the fixed values of the two
// windows, which must change together with the configuration.
TEST(StartupFlagsTest, ScanTable) {
    struct Case {
        std::vector<std::string_view> args;
        bool browser, minimized, headless;
    } cases[] = {
        {{"/usr/bin/lumora"}, false, false, false},
        {{"/usr/bin/lumora", "--minimized"}, false, true, false},
        {{"/usr/bin/lumora", "--autostart"}, false, true, false},
        // Argument 0 takes part in both scans.
        {{"--minimized"}, false, true, false},
        {{"chrome-extension://abc/"}, true, false, false},
        // The prefix alone (19 bytes) counts; shorter, other case, or later in the text does not.
        {{"lumora", "chrome-extension://"}, true, false, false},
        {{"lumora", "chrome-extension:/"}, false, false, false},
        {{"lumora", "CHROME-EXTENSION://abc/"}, false, false, false},
        {{"lumora", "x chrome-extension://abc/"}, false, false, false},
        // Whole arguments only: case, suffixes, values and a single hyphen do not count.
        {{"lumora", "--Minimized"}, false, false, false},
        {{"lumora", "--minimized=1"}, false, false, false},
        {{"lumora", "--autostart2"}, false, false, false},
        {{"lumora", "-minimized"}, false, false, false},
        {{"lumora", " --minimized"}, false, false, false},
        // Both at once, in any order; the Linux flag beside them leaves them alone.
        {{"lumora", "--autostart", "chrome-extension://id/", "--headless"}, true, true, true},
        {{"lumora", "--headless=1", "--HEADLESS"}, false, false, false},
        {{"lumora", "lumora://open/lecture/1"}, false, false, false},
    };
    for (const auto& c : cases) {
        // Flags add up and none cancels another: "--autostart", an extension address and
        // "--headless" together set all three.
        const auto f = app::scan_flags(c.args);
        std::string label;
        for (auto a : c.args) label += std::string(a) + " ";
        EXPECT_EQ(f.launched_by_browser, c.browser) << label;
        EXPECT_EQ(f.start_minimized, c.minimized) << label;
        EXPECT_EQ(f.headless, c.headless) << label;
    }
}

TEST(StartupFlagsTest, AStartByTheBrowserHasNoSingleInstanceOrGlobalShortcutService) {
    // The comparison is by order as well as content, so moving a service in the list breaks this
    // test.
    const std::vector<ShellService> all = {
        ShellService::SingleInstance, ShellService::Autostart, ShellService::FileSystem,    ShellService::Dialog,
        ShellService::Opener,         ShellService::ShellOpen, ShellService::GlobalShortcut};
    EXPECT_EQ(app::shell_services({}), all);
    app::StartFlags browser;
    browser.launched_by_browser = true;
    browser.start_minimized = true;
    // Dropping the first and last elements leaves the five from Autostart to ShellOpen.
    // start_minimized is set too and takes nothing more away.
    EXPECT_EQ(app::shell_services(browser), std::vector<ShellService>(all.begin() + 1, all.end() - 1));
}

TEST(StartupDeathTest, PanicWritesItsTextAndExits101) {
    // This style starts the test binary afresh for the child instead of going on from a bare fork,
    // which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is anchored at both ends, so the message and one newline must be all that is
    // written to stderr.
    EXPECT_EXIT(app::panic("Failed to resolve Documents dir"), testing::ExitedWithCode(101),
                "^Failed to resolve Documents dir\n$");
}

TEST(StartupTest, ContextThreadHasAnEightMegabyteStack) {
    std::size_t stack = 0;
    // The call has to return only after the callable has finished, since the local variable it
    // fills is read right below.
    app::run_on_context_thread([&] {
        pthread_attr_t attr;
        // Reads the attributes of the running thread, not the defaults for new ones. If it fails,
        // ASSERT leaves only the lambda; the size then stays 0 and the check below fails as well.
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    });
    EXPECT_GE(stack, 8u * 1024 * 1024);
    // The upper bound catches a thread that merely inherited a much larger default, while leaving
    // room for rounding.
    EXPECT_LT(stack, 9u * 1024 * 1024);
}

TEST(StartupDeathTest, AFailingConstructionEndsWith101) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An exception does not travel back to the caller: its what() text is put after the fixed
    // message and the process exits.
    EXPECT_EXIT(app::run_on_context_thread([] { throw std::runtime_error("bad table"); }), testing::ExitedWithCode(101),
                "generated application context panicked during creation: bad table");
}

TEST(BuiltInConfigurationTest, IdentityWindowsAndPackage) {
    auto ctx = app::build_app_context(app::embedded_assets());
    EXPECT_EQ(ctx.config.identity.product_name, "LUMORA");
    EXPECT_EQ(ctx.config.identity.identifier, "com.lumora.assistant");
    EXPECT_EQ(ctx.package.version, (app::SemVer{0, 1, 0}));
    EXPECT_EQ(ctx.package.package_name, "kestrel");

    // Windows are found by position: main is 0 and copilot is 1. Both names are references into
    // ctx, which must outlive them.
    const auto& main = ctx.config.windows[0];
    const auto& copilot = ctx.config.windows[1];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.page, "index.html");
    EXPECT_EQ(main.title, "LUMORA");
    EXPECT_EQ(main.size.width, 1200);
    EXPECT_EQ(main.size.height, 800);
    ASSERT_TRUE(main.min_size);
    EXPECT_EQ(main.min_size->width, 800);
    EXPECT_EQ(main.min_size->height, 600);
    // With "or" inside EXPECT_FALSE, each of the five flags has to be off; a failure does not say
    // which one was on.
    EXPECT_FALSE(main.visible || main.decorations || main.transparent || main.always_on_top || main.skip_taskbar);
    // The window configuration carries no user agent; the text for the main window is a separate
    // constant, whose length is checked further down.
    EXPECT_FALSE(main.user_agent.has_value());

    EXPECT_EQ(copilot.label, "copilot");
    EXPECT_EQ(copilot.page, "/copilot");
    EXPECT_EQ(copilot.title, "Ambient Co-Pilot");
    EXPECT_EQ(copilot.size.width, 450);
    EXPECT_EQ(copilot.size.height, 600);
    EXPECT_FALSE(copilot.min_size.has_value());
    EXPECT_TRUE(copilot.transparent && copilot.always_on_top && copilot.skip_taskbar);
    EXPECT_FALSE(copilot.visible || copilot.decorations);
    // Both windows are created at start yet stay invisible, so something has to show them later.
    EXPECT_TRUE(main.create_at_start && copilot.create_at_start);

    EXPECT_FALSE(ctx.config.security.content_security_policy.has_value());
    EXPECT_EQ(ctx.config.build.dev_url, "http://localhost:1420/");
    EXPECT_EQ(ctx.icon.size(), 4096u);
    EXPECT_EQ(app::kMainWindowUserAgent.size(), 111u);
    // Compares addresses: the context points at the one asset object instead of a copy, so
    // embedded_assets() must return the same object on each call.
    EXPECT_EQ(ctx.assets, &app::embedded_assets());
}

TEST(BuiltInConfigurationTest, SemanticVersions) {
    EXPECT_EQ(app::parse_semver("0.1.0"), (app::SemVer{0, 1, 0}));
    EXPECT_EQ(app::parse_semver("12.0.7"), (app::SemVer{12, 0, 7}));
    // Exactly three numbers are needed. A leading zero as in "01" is refused although "0" alone is
    // fine, and a trailing blank is not trimmed.
    for (const char* bad : {"", "0.1", "0.1.0.1", "01.1.0", "0.1.x", "v0.1.0", "0.1.0 "})
        EXPECT_FALSE(app::parse_semver(bad).has_value()) << bad;
}

}  // namespace
}  // namespace lumora
