// Desktop entries (URL scheme, start at log-on) and child processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/desktop_entry.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using test::read_file;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The raw strings hold the text exactly as it goes into the entry, outer double quotes included.
// In `/o"q"/lumora` each inner quote first becomes `\"` for the quoting and then `\\"` for the
// string value, so one character of the path ends up as three.
TEST(DesktopEntryTest, ExecQuotingTable) {
    struct Case {
        const char* path;
        // nullopt means the path is refused, which differs from any text, even an empty pair of
        // quotes.
        std::optional<std::string> exec;
    } cases[] = {
        {"/usr/bin/lumora", R"("/usr/bin/lumora")"},
        {"/opt/My Apps/lumora", R"("/opt/My Apps/lumora")"},
        // The quoting escapes " ` $ \ with a backslash; the string value doubles every backslash.
        {"/o\"q\"/lumora", R"("/o\\"q\\"/lumora")"},
        {"/a`b/lumora", R"("/a\\`b/lumora")"},
        {"/$HOME/lumora", R"("/\\$HOME/lumora")"},
        {"/back\\slash/lumora", R"("/back\\\\slash/lumora")"},
        // Field codes: % is doubled; ' ; & | need nothing inside double quotes.
        {"/100%/%u/lumora", R"("/100%%/%%u/lumora")"},
        {"/it's; rm -rf & |/lumora", R"("/it's; rm -rf & |/lumora")"},
        // Line breaks and tabs survive as string escapes instead of breaking the file.
        {"/a\nb/lumora", R"("/a\nb/lumora")"},
        {"/a\tb/lumora", R"("/a\tb/lumora")"},
        // Not writable safely: no entry.
        {"/opt/a=b/lumora", std::nullopt},
        {"/opt/a\x01/lumora", std::nullopt},
        {"", std::nullopt},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the path is printed
    // to tell which row failed.
    for (const auto& c : cases) EXPECT_EQ(platform::exec_program(c.path), c.exec) << c.path;
}

TEST(DesktopEntryTest, EntryTextsWithBlanksQuotesAndPercent) {
    // In these ordinary literals `\\\\\"` stands for the three characters `\\"`, the same result
    // as in the table above.
    const std::string path = "/home/a user/My \"Apps\"/100% sure/lumora";
    // The percent sign of the path is doubled, while the `%u` after the closing quote stays single
    // because it is a real field code: the desktop puts the URL there.
    EXPECT_EQ(platform::url_scheme_entry(path),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=LUMORA\n"
              "Comment=URL:LUMORA Protocol\n"
              "Exec=\"/home/a user/My \\\\\"Apps\\\\\"/100%% sure/lumora\" %u\n"
              "Terminal=false\n"
              "NoDisplay=true\n"
              "MimeType=x-scheme-handler/lumora;\n");
    // `--minimized` stands outside the quotes, so it reaches the program as an argument of its own
    // and not as part of the path.
    EXPECT_EQ(platform::autostart_entry(path),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=LUMORA\n"
              "Exec=\"/home/a user/My \\\\\"Apps\\\\\"/100%% sure/lumora\" --minimized\n"
              "Terminal=false\n");
}

TEST(DesktopEntryTest, UrlSchemeRegistrationWritesTheEntryAndRunsXdgMimeOnlyWhenItChanged) {
    test::TempDir dir;
    std::vector<std::vector<std::string>> runs;
    // The recorder takes the place of the real command runner, so the test sees each argv without
    // changing the default handlers of the user running it.
    auto record = [&](const std::vector<std::string>& argv) { runs.push_back(argv); };
    platform::register_url_scheme(dir / "data", "/opt/lumora app/lumora", record);
    const auto file = dir / "data" / "applications" / "com.lumora.assistant.desktop";
    // Nothing created `data/applications` beforehand, so registration has to make the directories
    // itself.
    EXPECT_EQ(read_file(file), *platform::url_scheme_entry("/opt/lumora app/lumora"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"xdg-mime", "default", "com.lumora.assistant.desktop",
                                                 "x-scheme-handler/lumora"}));
    // The same program again: the entry stands as it is and xdg-mime does not run.
    platform::register_url_scheme(dir / "data", "/opt/lumora app/lumora", record);
    EXPECT_EQ(runs.size(), 1u);
    // Another program: it follows the program that ran last.
    platform::register_url_scheme(dir / "data", "/usr/bin/lumora", record);
    EXPECT_NE(read_file(file).find("Exec=\"/usr/bin/lumora\" %u\n"), std::string::npos);
    EXPECT_EQ(runs.size(), 2u);
    // An entry changed by hand is written again and registered again.
    std::ofstream(file, std::ios::app) << "X-Edited=true\n";
    // The temporary stream closes at the end of its statement, so the extra line is on disk before
    // this call compares the entry with the expected text.
    platform::register_url_scheme(dir / "data", "/usr/bin/lumora", record);
    EXPECT_EQ(read_file(file), *platform::url_scheme_entry("/usr/bin/lumora"));
    EXPECT_EQ(runs.size(), 3u);
    // A path that cannot be written: nothing happens at all.
    platform::register_url_scheme(dir / "other", "/a=b/lumora", record);
    // The refusal comes before any directory is made, not just before the file is written.
    EXPECT_FALSE(fs::exists(dir / "other"));
    EXPECT_EQ(runs.size(), 3u);
    // No temporary file is left beside it.
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir / "data" / "applications")) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(DesktopEntryTest, AutostartEnableQueryDisable) {
    test::TempDir dir;
    const fs::path cfg = dir / "config";
    // The config directory does not exist yet; a missing entry reads as off and not as an error.
    EXPECT_FALSE(platform::autostart_is_enabled(cfg));
    ASSERT_TRUE(platform::autostart_enable(cfg, "/opt/lumora/lumora"));
    EXPECT_TRUE(platform::autostart_is_enabled(cfg));
    EXPECT_NE(
        read_file(cfg / "autostart/com.lumora.assistant.desktop").find("Exec=\"/opt/lumora/lumora\" --minimized\n"),
        std::string::npos);
    // An entry the desktop marked hidden counts as off.
    std::ofstream(cfg / "autostart/com.lumora.assistant.desktop", std::ios::app) << "Hidden = true\n";
    // The appended line has blanks around `=` and still counts, so the reader has to trim key and
    // value.
    EXPECT_FALSE(platform::autostart_is_enabled(cfg));
    // Opening without append replaces the whole entry. Only the `[Desktop Entry]` group decides:
    // `Hidden=true` under `[Other]` must not switch it off.
    std::ofstream(cfg / "autostart/com.lumora.assistant.desktop")
        << "[Desktop Entry]\nHidden=false\n[Other]\nHidden=true\n";
    EXPECT_TRUE(platform::autostart_is_enabled(cfg));
    EXPECT_TRUE(platform::autostart_disable(cfg));
    EXPECT_FALSE(platform::autostart_is_enabled(cfg));
    // Disabling twice succeeds, since the wanted state, no entry, is already there.
    EXPECT_TRUE(platform::autostart_disable(cfg));
    EXPECT_FALSE(platform::autostart_enable(cfg, "/a=b/lumora"));
}

TEST(ProcessTest, FileUrisCannotBecomeOptions) {
    EXPECT_EQ(platform::file_uri("/tmp/a b&c.pdf"), "file:///tmp/a%20b%26c.pdf");
    EXPECT_EQ(platform::file_uri("/x/-rf;$(id)"), "file:///x/-rf%3B%24%28id%29");
    // Bytes are encoded one at a time: é is C3 A9 in UTF-8 and becomes `%C3%A9`.
    EXPECT_EQ(platform::file_uri("/r\xc3\xa9sum\xc3\xa9.txt"), "file:///r%C3%A9sum%C3%A9.txt");
    // A relative name is made absolute first, so its leading dash lands behind a slash and cannot
    // be read as an option by the program that gets the URI.
    const std::string rel = platform::file_uri("-n");
    EXPECT_EQ(rel.rfind("file:///", 0), 0u);
    EXPECT_EQ(rel.substr(rel.size() - 3), "/-n");
}

TEST(ProcessTest, ChildrenGetAnArgvCleanDescriptorsAndDefaultSignals) {
    test::TempDir dir;
    EXPECT_EQ(platform::spawn_and_wait({"sh", "-c", "exit 7"}), 7);
    // A program that cannot be started gives an empty optional, which keeps it apart from a child
    // that ran and returned an exit code.
    EXPECT_FALSE(platform::spawn_and_wait({"/nonexistent/program"}).has_value());

    // A descriptor the parent left inheritable, SIGPIPE ignored in the parent: the child sees
    // neither.
    const int leaked = ::open((dir / "leak").c_str(), O_WRONLY | O_CREAT, 0600);
    // With a number below 3 the file would have taken the place of a standard stream, and the
    // count of descriptors below would prove nothing.
    ASSERT_GE(leaked, 3);
    // An ignored signal stays ignored across exec, unlike a handler, so the child has it at its
    // default only if the spawn code resets it.
    auto old = ::signal(SIGPIPE, SIG_IGN);
    const std::string report = (dir / "report").string();
    const std::string script = "ls /proc/self/fd > '" + report + "'; grep SigIgn /proc/self/status >> '" + report +
                               "'; echo \"$1\" >> '" + report + "'";
    // The argument after the script becomes `$0` and the next one `$1`. The blank, the semicolon
    // and `$(two)` come through unchanged only if no further shell parses the argv.
    EXPECT_EQ(platform::spawn_and_wait({"sh", "-c", script, "sh", "one arg; $(two)"}), 0);
    ::signal(SIGPIPE, old);
    ::close(leaked);

    std::ifstream in(report);
    std::string line;
    std::vector<std::string> fds;
    std::string sigign, arg;
    // Lines are told apart by content: the signal mask by its prefix, descriptors by a leading
    // digit, and what remains is the echoed argument.
    while (std::getline(in, line)) {
        if (line.rfind("SigIgn:", 0) == 0)
            sigign = line;
        else if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            fds.push_back(line);
        else
            arg = line;
    }
    // 0, 1, 2 and the one `ls` opens for /proc/self/fd: the leaked one is not there.
    EXPECT_EQ(fds.size(), 4u) << testing::PrintToString(fds);
    // The mask is hexadecimal, with signal n at bit n-1. SIGPIPE is 13 on Linux, so the bit tested
    // is 0x1000.
    const unsigned long long ignored = std::stoull(sigign.substr(sigign.find(':') + 1), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << sigign;
    EXPECT_EQ(arg, "one arg; $(two)");
}

TEST(ProcessTest, OpeningAFileHandsItsUriToXdgOpenAsOneArgument) {
    test::TempDir dir;
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    const fs::path out = dir / "args";
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > '" << out.string()
                                    << ".tmp'\nmv '" << out.string() << ".tmp' '" << out.string() << "'\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Copied into a string because setenv may invalidate the pointer getenv returned. The old
    // value stays behind `bin` in the new PATH, as the script still needs `mv`.
    const std::string old_path = std::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    platform::open_with_default_app("/tmp/-rf x&y.pdf");
    ::setenv("PATH", old_path.c_str(), 1);
    // The call reports no result, so the test polls for the output file, for about 2 seconds at
    // most (200 times 10 ms).
    for (int i = 0; i < 200 && !fs::exists(out); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(read_file(out), "[file:///tmp/-rf%20x%26y.pdf]\n");
}

}  // namespace
}  // namespace lumora
