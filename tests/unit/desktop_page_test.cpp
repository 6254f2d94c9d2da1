// The desktop windows' page rules: the application origin, which navigations a window
// follows, the scripts handed to the pages, media permissions and download names.
#include "shell/gtk/desktop_page.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "json/value.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

namespace desktop = platform::desktop;
namespace fs = std::filesystem;

TEST(DesktopPageTest, TheApplicationOrigin) {
    EXPECT_EQ(desktop::page_address("index.html"), "lumora-app://localhost/");
    EXPECT_EQ(desktop::page_address("/copilot"), "lumora-app://localhost/copilot");

    struct Case {
        const char* uri;
        bool app;
    } cases[] = {
        {"lumora-app://localhost", true},
        {"lumora-app://localhost/", true},
        {"lumora-app://localhost/notes?x=1", true},
        {"lumora-app://localhost#top", true},
        {"lumora-app://localhost?x", true},
        {"lumora-app://localhost.evil.example/", false},
        {"lumora-app://localhostx/", false},
        {"lumora-app://localhost:80/", false},
        {"lumora-app://evil/", false},
        {"lumora-app:localhost/", false},
        {"lumora://localhost/", false},
        {"http://localhost/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop::is_app_uri(c.uri), c.app) << c.uri;

    EXPECT_EQ(desktop::app_request_path("lumora-app://localhost/assets/a.js?v=1#x"), "/assets/a.js?v=1");
    EXPECT_EQ(desktop::app_request_path("lumora-app://localhost"), "/");
    EXPECT_EQ(desktop::app_request_path("lumora-app://localhost?x"), "/?x");
}

TEST(DesktopPageTest, NavigationsAWindowFollows) {
    struct Case {
        const char* uri;
        bool allowed;
    } cases[] = {
        {"lumora-app://localhost/settings", true},
        {"about:blank", true},
        {"about:srcdoc", true},  // the sandboxed preview frame
        {"blob:lumora-app://localhost/4b1d", true},
        {"data:text/html,<p>x</p>", true},
        {"https://example.org/", false},
        {"http://127.0.0.1:8080/", false},
        {"file:///etc/passwd", false},
        {"lumora://open", false},
        {"lumora-app://elsewhere/", false},
        {"about:config", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop::navigation_allowed(c.uri), c.allowed) << c.uri;
}

TEST(DesktopPageTest, MediaPermissionOnlyForTheApplicationsPages) {
    EXPECT_TRUE(desktop::media_permission_allowed("lumora-app://localhost/onboarding", false));
    EXPECT_FALSE(desktop::media_permission_allowed("lumora-app://localhost/onboarding", true));  // screen capture
    EXPECT_FALSE(desktop::media_permission_allowed("https://example.org/", false));
    EXPECT_FALSE(desktop::media_permission_allowed("about:blank", false));
}

TEST(DesktopPageTest, EventsTravelAsAStringThePageParses) {
    // Whatever the payload holds, the script carries it as one string literal.
    const std::string envelope = R"({"kind":"event","event":"x","id":3,"payload":"\"); alert(1); (\"</script>)"
                                 "\xe2\x80\xa8"
                                 R"(\\"})";
    const std::string script = desktop::event_script(envelope);
    constexpr std::string_view kPrefix = "window.__LUMORA__ && window.__LUMORA__.deliver(";
    ASSERT_EQ(script.substr(0, kPrefix.size()), kPrefix);
    ASSERT_EQ(script.substr(script.size() - 2), ");");
    const auto literal = json::Value::parse(script.substr(kPrefix.size(), script.size() - kPrefix.size() - 2));
    ASSERT_TRUE(literal.is_string());
    EXPECT_EQ(literal.get<std::string>(), envelope);
}

TEST(DesktopPageTest, ThePageScriptCarriesItsSettingsAsData) {
    const std::string script = desktop::page_script("co\"pilot", "K3y\\", 4242, "F1le");
    const auto from = script.find("const config = ") + 15;
    const auto to = script.find(";\n", from);
    const auto config = json::Value::parse(script.substr(from, to - from));
    EXPECT_EQ(config["label"], "co\"pilot");
    EXPECT_EQ(config["key"], "K3y\\");
    EXPECT_EQ(config["files"], "http://127.0.0.1:4242");
    EXPECT_EQ(config["fileKey"], "F1le");
    EXPECT_EQ(script.find('@'), std::string::npos);  // every placeholder filled
    EXPECT_NE(script.find("window.webkit.messageHandlers"), std::string::npos);
    EXPECT_NE(script.find("handlers.lumora"), std::string::npos);
    // The key stays in the script's closure: only the configuration names it.
    EXPECT_EQ(script.find("K3y"), script.rfind("K3y"));
}

TEST(DesktopPageTest, DownloadsNeverOverwrite) {
    test::TempDir dir;
    const fs::path d = dir.path();
    auto take = [&](const fs::path& p) { std::ofstream(p) << "x"; };
    EXPECT_EQ(desktop::download_destination(d, "notes.md"), d / "notes.md");
    take(d / "notes.md");
    EXPECT_EQ(desktop::download_destination(d, "notes.md"), d / "notes (1).md");
    take(d / "notes (1).md");
    EXPECT_EQ(desktop::download_destination(d, "notes.md"), d / "notes (2).md");
    take(d / ".bashrc");
    EXPECT_EQ(desktop::download_destination(d, ".bashrc"), d / ".bashrc (1)");
    take(d / "a.tar.gz");
    EXPECT_EQ(desktop::download_destination(d, "a.tar.gz"), d / "a.tar (1).gz");
    // A dangling link counts as taken too.
    fs::create_symlink(d / "nowhere", d / "link.txt");
    EXPECT_EQ(desktop::download_destination(d, "link.txt"), d / "link (1).txt");
    // Only the name counts; nothing leads out of the folder.
    EXPECT_EQ(desktop::download_destination(d, "../../etc/passwd"), d / "passwd");
    EXPECT_EQ(desktop::download_destination(d, "a\\b\\c.txt"), d / "c.txt");
    EXPECT_EQ(desktop::download_destination(d, "a\nb.txt"), d / "a_b.txt");
    for (const char* empty : {"", ".", "..", "x/"})
        EXPECT_EQ(desktop::download_destination(d, empty), d / "download") << empty;
}

}  // namespace
}  // namespace lumora
