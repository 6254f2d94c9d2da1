#include "app/setup.hpp"

#include <unistd.h>

#include <cerrno>

#include "app/background.hpp"
#include "app/extension_bridge.hpp"
#include "app/startup.hpp"
#include "app/windows.hpp"
#include "core/file_text.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "platform/process.hpp"
#include "services/storage/layout.hpp"
#include "services/study_actions/runs.hpp"
#include "services/storage/relocation.hpp"
#include "services/storage/scratch.hpp"

namespace lumora::app {
namespace fs = std::filesystem;

namespace {

void stderr_line(const std::string& text) {
    const std::string line = text + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

fs::path storage_root_from(const std::optional<std::string>& file_text, const fs::path& default_root) {
    if (!file_text || !utf8::is_valid(*file_text)) return default_root;
    const std::string_view trimmed = text::trim_white_space(*file_text);
    if (trimmed.empty()) return default_root;
    return fs::path(std::string(trimmed));
}

StoragePaths resolve_storage_paths(const platform::XdgEnv& env) {
    auto docs = platform::documents_dir(env);
    if (!docs) panic("Failed to resolve Documents dir");
    StoragePaths p;
    p.default_root = *docs / "LUMORA";
    std::optional<std::string> text;
    if (auto cfg = platform::app_config_dir(env)) {
        p.config_dir = *cfg;
        text = read_file_text(storage::pointer_file(p));
    }
    p.root = storage_root_from(text, p.default_root);
    return p;
}

Result<void, std::string> setup_app(const AppHandle& app, bool start_minimized, bool launched_by_browser,
                                    const SetupOptions& options) {
    auto& shell = app->shell();

    // 1-2. Tray menu and icon.
    platform::TraySpec tray;
    tray.items = {{"open", "Open Lumora"}, {"quit", "Quit"}};
    tray.tooltip = "Lumora Meeting Assistant";
    tray.on_menu = [app](std::string_view id) { on_tray_menu_event(app, id); };
    tray.on_icon = [app](const platform::TrayIconEvent& e) { on_tray_icon_event(app, e); };
    if (auto r = shell.create_tray(std::move(tray)); !r.ok()) return Err{r.error()};

    // 3. Storage root, once a move or a backup that a killed run left unfinished is dealt with.
    if (auto cfg = platform::app_config_dir(options.env)) {
        storage::finish_interrupted_move(*cfg);
        storage::sweep_scratch(*cfg);
    }
    const StoragePaths paths = resolve_storage_paths(options.env);
    app->set_paths(paths);

    // 4. Folder layout (its outcome does not matter: the database step makes Data itself).
    (void)storage::ensure_storage_layout(paths.root);

    // 5. Database path.
    const fs::path db_path = storage::database_path(paths.root);

    // 6. Main window; none for the browser's host, which serves beside the desktop program.
    if (!start_minimized && !launched_by_browser) {
        if (!shell.window_exists(kMainWindow)) {
            if (!build_main_window(shell).ok()) panic("Failed to build main window");
        }
        reveal_main_window(shell);
    }

    // 7. URL scheme, rewritten at every start so it names the program that ran last.
    if (auto exe = options.exe_path ? options.exe_path() : std::nullopt) {
        if (auto data = platform::data_home(options.env)) {
            platform::RunProgram run = options.run_program;
            if (!run) run = [](const std::vector<std::string>& argv) { (void)platform::spawn_and_wait(argv); };
            platform::register_url_scheme(*data, *exe, run);
        }
    }

    // 8. Database and managed state.
    std::shared_ptr<db::Pool> pool;
    auto db = db::init_database(db_path, options.database);
    if (db.ok()) {
        pool = db->pool;
        app->manage_db(std::make_shared<DbState>(std::move(*db)));
        app->manage_capture(std::make_shared<CaptureState>());
        stderr_line("Database initialized successfully.");
        // A study action still 'running' lost its job with the process that ran it. The
        // browser's native-messaging host leaves them: it may share the library with a
        // running program whose jobs are alive.
        if (!launched_by_browser) {
            if (auto swept = study_actions::fail_interrupted_runs(*pool); !swept.ok())
                stderr_line("[StudyAction] could not end the runs left running: " + swept.error().display());
        }
    } else {
        stderr_line("Failed to initialize database: " + db.error().display());
    }

    // 9. Native messaging, database or not.
    if (launched_by_browser) {
        set_browser_host(true);
        spawn_native_host_thread(app);
    }

    // 10. Background work, only with a database.
    if (pool) start_background_work(app, pool);
    return {};
}

}  // namespace lumora::app
