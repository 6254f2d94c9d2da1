// Where the page may have files written once the program's destination rules are installed:
// with the desktop windows only where a save or folder dialog returned during this run, in a
// browser only below the user's own folders and the storage roots' Exports; never a hidden
// file, the program's configuration or runtime folder, the autostart folder, Logs or a relative
// path. The backup leaves no temporary copy behind a refusal.
#include <gtest/gtest.h>

#include <future>

#include "app/shell_commands.hpp"
#include "json/codec.hpp"
#include "services/storage/destinations.hpp"
#include "support/database_commands.hpp"
#include "support/files.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using Mode = storage::DestinationPolicy::Mode;

std::string quoted(const fs::path& p) { return json::quote(p.native()); }

// A dialog command as the page of "main" sends it (the shell's own reply path).
test::Answer destinations_run_shell(test::CommandHarness& h, std::string_view name, const std::string& args) {
    auto promise = std::make_shared<std::promise<test::Answer>>();
    auto future = promise->get_future();
    app::Invocation inv;
    inv.name = std::string(name);
    inv.payload = args::Payload(*json::parse(args));
    inv.ctx = h.shared_ctx();
    inv.window = "main";
    inv.reply = app::Reply([promise](bool ok, std::string json) { promise->set_value({ok, std::move(json)}); });
    app::PageListeners listeners;
    app::run_shell_command(inv, app::ShellCaller{"main", true, &listeners});
    return future.get();
}

class DestinationsTest : public ::testing::TestWithParam<Mode> {
protected:
    DestinationsTest() {
        env_.home = (h_.dir().path() / "home").native();
        env_.config_home = (h_.dir().path() / "config").native();  // not hidden: its own rules apply
        env_.runtime_dir = (h_.dir().path() / "run").native();
        for (const char* d : {"home/Documents", "home/Downloads", "elsewhere", "picked", "config", "run",
                              "config/autostart", "run/com.lumora.assistant"})
            fs::create_directories(h_.dir().path() / d);
        fs::create_directories(h_.root() / "Exports");
        fs::create_directories(h_.root() / "Logs");
        storage::install_destination_policy(h_.ctx(), storage::DestinationPolicy::for_user(GetParam(), env_));
        h_.lecture("L", "Lecture");
    }
    fs::path home() const { return env_.home; }

    // The commands that write where the page says, each with `dest`.
    std::vector<std::pair<std::string, std::string>> writers(const fs::path& dest) {
        return {
            {"save_text_file", R"({"path":)" + quoted(dest) + R"(,"content":"text"})"},
            {"save_pdf_base64", R"({"path":)" + quoted(dest) + R"(,"base64Content":"JVBERi0xLjQK"})"},
            {"export_lecture", R"({"lectureId":"L","format":"json","dest":)" + quoted(dest) + "}"},
            {"storage_backup_database", R"({"input":{"destinationPath":)" + quoted(dest) + "}}"},
        };
    }
    // Whether every writer may write `dest` (each file removed again), or none may; anything
    // in between fails the test.
    bool writable(const fs::path& dest) {
        int written = 0, refused = 0;
        for (const auto& [command, args] : writers(dest)) {
            auto a = h_.invoke(command, args);
            if (a.ok) {
                ++written;
                EXPECT_TRUE(fs::exists(dest)) << command << " " << dest;
                fs::remove(dest);
            } else {
                ++refused;
                if (dest.is_absolute())
                    EXPECT_NE(a.error_text().find("refusing to write"), std::string::npos)
                        << command << " " << dest << ": " << a.error_text();
                EXPECT_FALSE(fs::exists(dest)) << command << " " << dest;
            }
        }
        EXPECT_TRUE(written == 0 || refused == 0) << dest;
        return refused == 0;
    }

    test::DbHarness h_;
    platform::XdgEnv env_;
};

TEST_P(DestinationsTest, NeverHiddenFilesConfigurationRuntimeAutostartLogsOrRelativePaths) {
    const fs::path dir = h_.dir().path();
    const fs::path refused[] = {
        home() / ".bashrc",
        home() / ".ssh" / "authorized_keys",
        home() / ".local" / "share" / "applications" / "com.lumora.assistant.desktop",
        home() / "Documents" / ".hidden" / "x.md",
        dir / "config" / "autostart" / "x.desktop",
        dir / "config" / "com.lumora.assistant" / "storage_location.txt",
        dir / "run" / "com.lumora.assistant" / "bridge.json",
        h_.root() / "Logs" / "app.log",
        "notes.md",
        "Documents/notes.md",
    };
    // Even a dialog's answer does not open them.
    std::vector<std::string> all;
    for (const auto& p : refused) all.push_back(p.native());
    h_.shell().answer_dialogs_with(std::nullopt, std::optional<std::vector<std::string>>(all));
    ASSERT_TRUE(destinations_run_shell(h_, "plugin:dialog|save", "{}").ok);
    for (const auto& p : refused) EXPECT_FALSE(writable(p)) << p;
    EXPECT_FALSE(fs::exists(home() / ".bashrc"));
    EXPECT_TRUE(fs::is_empty(dir / "config" / "autostart"));
    // No backup copy was left anywhere on the way.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        EXPECT_EQ(e.path().native().find(".tmp"), std::string::npos) << e.path();
}

TEST_P(DestinationsTest, OnlyWhereTheUserChose) {
    const fs::path dir = h_.dir().path();
    const fs::path documents = home() / "Documents" / "notes.md";
    fs::create_directories(dir / "picked" / "deeper");  // the backup makes no folders
    const fs::path exports = h_.root() / "Exports" / "notes.md";
    const fs::path outside = dir / "elsewhere" / "notes.md";
    if (GetParam() == Mode::Browser) {
        EXPECT_TRUE(writable(documents));
        EXPECT_TRUE(writable(home() / "Downloads" / "notes.md"));
        EXPECT_TRUE(writable(exports));
        EXPECT_FALSE(writable(outside));
        EXPECT_FALSE(writable(dir / "picked" / "notes.md"));
    } else {
        // Nothing before a dialog returned it, not even the user's documents.
        EXPECT_FALSE(writable(documents));
        EXPECT_FALSE(writable(exports));
        h_.shell().answer_dialogs_with(std::nullopt, std::optional<std::vector<std::string>>({outside.native()}));
        ASSERT_TRUE(destinations_run_shell(h_, "plugin:dialog|save", "{}").ok);
        EXPECT_TRUE(writable(outside));
        EXPECT_FALSE(writable(dir / "elsewhere" / "other.md"));  // that file only
        h_.shell().answer_dialogs_with(std::nullopt, std::optional<std::vector<std::string>>({(dir / "picked").native()}));
        ASSERT_TRUE(destinations_run_shell(h_, "plugin:dialog|open", R"({"directory":true})").ok);
        EXPECT_TRUE(writable(dir / "picked" / "deeper" / "notes.md"));
        // A file picked to be opened is not a place to write.
        h_.shell().answer_dialogs_with(std::nullopt, std::optional<std::vector<std::string>>({documents.native()}));
        ASSERT_TRUE(destinations_run_shell(h_, "plugin:dialog|open", "{}").ok);
        EXPECT_FALSE(writable(documents));
    }
}

INSTANTIATE_TEST_SUITE_P(BothModes, DestinationsTest, ::testing::Values(Mode::Dialogs, Mode::Browser),
                         [](const auto& info) { return info.param == Mode::Dialogs ? "Desktop" : "Browser"; });

// Without destination rules (as before the program installs them) the backup still refuses a
// relative path, Logs, and leaves no temporary copy after any failure.
TEST(BackupDestinationTest, RelativeLogsAndDotDotLeaveNothingBehind) {
    test::DbHarness h;
    fs::create_directories(h.root() / "Logs");
    test::write_file(h.root() / "Logs" / "app.log", "log\n");
    fs::create_directories(h.dir().path() / "dir");
    const std::pair<std::string, const char*> cases[] = {
        {"b.sqlite", "Internal error: the backup destination must be an absolute path"},
        {(h.root() / "Logs" / "app.log").native(), "refusing to write over the program's database, settings or logs"},
        {(h.dir().path() / "dir" / "missing" / ".." / "b.sqlite").native(), nullptr},  // ".." applied once, here
    };
    for (const auto& [dest, error] : cases) {
        auto a = h.invoke("storage_backup_database", R"({"input":{"destinationPath":)" + json::quote(dest) + "}}");
        if (error) {
            EXPECT_FALSE(a.ok) << dest;
            EXPECT_NE(a.error_text().find(error), std::string::npos) << a.error_text();
        }
    }
    EXPECT_EQ(test::read_file(h.root() / "Logs" / "app.log"), "log\n");
    EXPECT_FALSE(fs::exists(fs::current_path() / "b.sqlite"));
    for (const auto& e : fs::recursive_directory_iterator(h.dir().path()))
        EXPECT_EQ(e.path().native().find(".tmp"), std::string::npos) << e.path();
    // The ".." destination either holds the backup where the path leads, or nothing.
    const fs::path landed = h.dir().path() / "dir" / "b.sqlite";
    if (fs::exists(landed)) EXPECT_GT(fs::file_size(landed), 0u);
}

}  // namespace
}  // namespace lumora
