// The setup hook in this process, on a private home folder with the headless shell.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "app/setup.hpp"
#include "database/connection.hpp"
#include "shell/headless/headless_shell.hpp"
#include "support/database.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using test::read_file;

namespace fs = std::filesystem;

// Runs the real setup against a temporary home, with a headless shell in place of a desktop. A
// test first arranges its files, shell failures or options, then calls run(), and afterwards
// inspects the shell's windows and tray, the context's paths and state, the files on disk and the
// captured error text. The order matters, since setup reads all of that during the call. Programs
// that setup would start are only recorded in runs.
struct SetupRun {
    SetupRun()
        : shell(std::make_shared<platform::HeadlessShell>()),
          ctx(std::make_shared<app::AppContext>(shell, app::StoragePaths{}, 4)) {
        options.env = platform::XdgEnv{(dir / "home").string(), (dir / "config").string(), (dir / "data").string(), ""};
        // The space in the path shows whether the desktop entry quotes it.
        options.exe_path = [] { return std::optional<std::string>("/opt/lumora 1/lumora"); };
        // The lambda captures this, so a SetupRun must stay where it was constructed.
        options.run_program = [this](const std::vector<std::string>& argv) { runs.push_back(argv); };
    }
    // Setup leaves background work behind, such as the search backfill; it has to end before the
    // members and the temporary folder go away.
    ~SetupRun() { ctx->tasks().wait_idle(); }

    // Runs setup with standard error captured.
    Result<void, std::string> run(bool minimized = false, bool browser = false) {
        // Flushing before the switch sends text already buffered to the real standard error, not
        // into the capture.
        std::fflush(stderr);
        const int saved = ::dup(2);
        // Truncating makes err hold the output of the latest run alone.
        const int fd = ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
        auto r = app::setup_app(app::AppHandle(ctx), minimized, browser, options);
        // Flushed again while descriptor 2 still points at the file; otherwise buffered text would
        // miss the capture.
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        err = read_file(dir / "stderr");
        return r;
    }
    fs::path documents_root() const { return dir / "home/Documents/LUMORA"; }

    // Declared first and so destroyed last: the folder outlives the context whose database lies in
    // it.
    test::TempDir dir;
    std::shared_ptr<platform::HeadlessShell> shell;
    std::shared_ptr<app::AppContext> ctx;
    app::SetupOptions options;
    std::vector<std::vector<std::string>> runs;
    std::string err;
};

TEST(SetupTest, ADefaultStart) {
    SetupRun s;
    ASSERT_TRUE(s.run().ok());
    // The whole output is compared, so one additional line fails the test.
    EXPECT_EQ(s.err, "Database initialized successfully.\n");

    const auto* tray = s.shell->tray();
    ASSERT_NE(tray, nullptr);
    ASSERT_EQ(tray->items.size(), 2u);
    EXPECT_EQ(tray->items[0].id, "open");
    EXPECT_EQ(tray->items[0].text, "Open Lumora");
    EXPECT_EQ(tray->items[1].id, "quit");
    EXPECT_EQ(tray->items[1].text, "Quit");
    EXPECT_EQ(tray->tooltip, "Lumora Meeting Assistant");

    // The context began with empty StoragePaths, so these values come from setup.
    EXPECT_EQ(s.ctx->paths().root, s.documents_root());
    EXPECT_EQ(s.ctx->paths().default_root, s.documents_root());
    EXPECT_TRUE(fs::is_directory(s.documents_root() / "Data/keyframes"));
    EXPECT_TRUE(fs::exists(s.documents_root() / "Data/lumora.sqlite"));

    const auto main = *s.shell->window("main");
    EXPECT_TRUE(main.visible && main.focused && !main.minimized);
    EXPECT_FALSE(s.shell->window("copilot")->visible);

    // The program path is quoted because of its space; %u is where the desktop puts the URL being
    // opened.
    EXPECT_NE(
        read_file(s.dir / "data/applications/com.lumora.assistant.desktop").find("Exec=\"/opt/lumora 1/lumora\" %u"),
        std::string::npos);
    ASSERT_EQ(s.runs.size(), 1u);
    EXPECT_EQ(s.runs[0][0], "xdg-mime");

    ASSERT_TRUE(s.ctx->db());
    ASSERT_TRUE(s.ctx->capture());

    // The tray's handlers reach the shell.
    ASSERT_TRUE(s.shell->window_request("main", platform::WindowRequest::Hide).ok());
    // Main was hidden just above, so its visibility afterwards can come only from this handler.
    tray->on_menu("open");
    EXPECT_TRUE(s.shell->window("main")->visible);
}

TEST(SetupTest, StartMinimizedKeepsMainHiddenAndChangesNothingElse) {
    SetupRun s;
    ASSERT_TRUE(s.run(/*minimized=*/true).ok());
    EXPECT_FALSE(s.shell->window("main")->visible);
    EXPECT_NE(s.shell->tray(), nullptr);
    EXPECT_TRUE(s.ctx->db());
    EXPECT_EQ(s.runs.size(), 1u);
}

TEST(SetupTest, AnAbsentMainIsBuiltAndAnUnknownProgramPathSkipsTheUrlScheme) {
    SetupRun s;
    // The headless shell starts out with a main window; removing it forces setup to build one.
    s.shell->destroy_window("main");
    // Without a program path there is nothing to put in a desktop entry, so neither the file nor
    // the xdg-mime call appears.
    s.options.exe_path = [] { return std::optional<std::string>(); };
    ASSERT_TRUE(s.run().ok());
    EXPECT_TRUE(s.shell->window("main")->visible);
    EXPECT_FALSE(fs::exists(s.dir / "data/applications"));
    EXPECT_TRUE(s.runs.empty());
}

TEST(SetupTest, TrayFailureIsTheOnlyError) {
    SetupRun s;
    s.shell->fail_builds_with("no tray host");
    auto r = s.run();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no tray host");
    // The tray is built before the database is opened, so its failure returns with no database
    // managed.
    EXPECT_FALSE(s.ctx->db());
}

// A shell whose main window cannot be built again.
struct NoDisplayShell : platform::HeadlessShell {
    Result<void, std::string> build_main_window() override { return Err{std::string("no display")}; }
};

TEST(SetupDeathTest, AMainWindowThatCannotBeBuiltStopsTheProgram) {
    // The threadsafe style runs the death test in a freshly started process, which suits a program
    // whose contexts own worker threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SetupRun s;
    // The fixture lends only its folders and options here; the failing shell needs a context of
    // its own.
    auto shell = std::make_shared<NoDisplayShell>();
    shell->destroy_window("main");
    auto ctx = std::make_shared<app::AppContext>(shell, app::StoragePaths{}, 2);
    // The exit happens in the child process, so this process's ctx has not been set up yet and can
    // serve the minimized start below. The anchored pattern allows no other output.
    EXPECT_EXIT((void)app::setup_app(app::AppHandle(ctx), false, false, s.options), testing::ExitedWithCode(101),
                "^Failed to build main window\n$");
    // Started minimized, nothing needs building.
    EXPECT_TRUE(app::setup_app(app::AppHandle(ctx), true, false, s.options).ok());
}

TEST(SetupTest, ACustomRootMovesTheDatabase) {
    SetupRun s;
    fs::create_directories(s.dir / "config/com.lumora.assistant");
    // The spaces around the path and the newline are trimmed, while the space inside "my root" is
    // kept.
    std::ofstream(s.dir / "config/com.lumora.assistant/storage_location.txt")
        << "  " << (s.dir / "my root").string() << "\n";
    ASSERT_TRUE(s.run().ok());
    EXPECT_EQ(s.ctx->paths().root, s.dir / "my root");
    EXPECT_EQ(s.ctx->paths().default_root, s.documents_root());
    EXPECT_TRUE(fs::exists(s.dir / "my root/Data/lumora.sqlite"));
    // With a custom root the default folder is not even created.
    EXPECT_FALSE(fs::exists(s.documents_root()));
}

TEST(SetupTest, ADatabaseThatCannotOpenLeavesTheStateUnmanaged) {
    SetupRun s;
    // SQLite cannot open a directory as a database file, which makes the failure certain.
    fs::create_directories(s.documents_root() / "Data/lumora.sqlite");  // a folder where the file belongs
    ASSERT_TRUE(s.run(false, /*browser=*/true).ok());
    // rfind with position 0 is a starts-with test; together with the newline count it demands
    // exactly one line.
    EXPECT_EQ(s.err.rfind("Failed to initialize database: Database error: ", 0), 0u) << s.err;
    EXPECT_EQ(std::count(s.err.begin(), s.err.end(), '\n'), 1);
    EXPECT_FALSE(s.ctx->db());
    EXPECT_FALSE(s.ctx->capture());
    // Everything before the database still happened; the browser's host reveals no window.
    EXPECT_FALSE(s.shell->window("main")->visible);
    EXPECT_EQ(s.runs.size(), 1u);
}

TEST(SetupTest, TheSearchBackfillRunsAfterStart) {
    SetupRun s;
    const fs::path data = s.documents_root() / "Data";
    {
        // This creates the database that setup will open, and the block closes it again first.
        auto pool = test::migrated_pool(s.documents_root());
        auto conn = pool->acquire();
        ASSERT_TRUE(conn.ok());
        test::exec(**conn,
                   "INSERT INTO lectures (id, title, duration_ms) VALUES ('L1', 'Backfilled', 0);"
                   "DELETE FROM global_search_index WHERE entity_id = 'L1';"
                   "DELETE FROM search_index_meta WHERE entity_id = 'L1';");
        // Confirms that the index entry is gone, so the count of 1 at the end can come only from
        // the backfill.
        EXPECT_EQ(test::query_int(**conn, "SELECT count(*) FROM search_index_meta WHERE entity_id = 'L1'"), 0);
    }
    ASSERT_TRUE(s.run().ok());
    // The backfill is a background task that may still be running when setup returns, so counting
    // earlier would be a race.
    s.ctx->tasks().wait_idle();
    auto conn = s.ctx->db()->pool->acquire();
    ASSERT_TRUE(conn.ok());
    EXPECT_EQ(test::query_int(**conn, "SELECT count(*) FROM search_index_meta WHERE entity_id = 'L1'"), 1);
}

}  // namespace
}  // namespace lumora
