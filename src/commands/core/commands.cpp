/*
 * Serves the commands that work from the application handle and so do not require a database. Each
 * one takes what it needs from the handle when it is called: the database state, the paths or the
 * shell. Logging and opening a file report success in any case, while the window commands return
 * the result of their request.
 */
#include "commands/core/commands.hpp"

#include "app/app_log.hpp"
#include "app/windows.hpp"
#include "database/health.hpp"

namespace lumora::commands {
namespace {

using platform::WindowRequest;

// {"ok":true,"migrationVersion":28}; {"ok":false,"migrationVersion":0} without a database.
AppResult<json::RawJson> db_health_check(const app::AppHandle& app) {
    // The local copy keeps the state alive while the check uses the bare pointer.
    const auto state = app->db();
    LUMORA_TRY(auto health, db::db_health_check(state.get()));
    return json::RawJson{db::to_json(health)};
}

// Appends to <Documents>/LUMORA/Logs/app.log and echoes on standard error; always null.
AppResult<void> logger_write(args::LogInput input, const app::AppHandle& app) {
    const auto root = app->paths().default_root;
    // An empty root is not joined with "Logs", because that would give a relative path and put the
    // log under the working directory.
    app::append_app_log(root.empty() ? std::filesystem::path() : root / "Logs", input.level, input.module,
                        input.message);
    return {};
}

// Opens the file with its default application; always null.
AppResult<void> open_file_path(const app::AppHandle& app, std::string path) {
    app->shell().open_with_shell(path);
    return {};
}

// Requests Hide and not an exit, so the main window can be shown again later.
AppResult<void> window_close(const app::AppHandle& app) {
    return app::request_main_window(app->shell(), WindowRequest::Hide);
}

AppResult<void> window_minimize(const app::AppHandle& app) {
    return app::request_main_window(app->shell(), WindowRequest::Minimize);
}

AppResult<void> window_maximize(const app::AppHandle& app) { return app::toggle_main_maximized(app->shell()); }

const app::Binding kCoreCommands[] = {
    app::bind<sig::db_health_check, &db_health_check>(), app::bind<sig::logger_write, &logger_write>(),
    app::bind<sig::open_file_path, &open_file_path>(),   app::bind<sig::window_close, &window_close>(),
    app::bind<sig::window_maximize, &window_maximize>(), app::bind<sig::window_minimize, &window_minimize>(),
};

}  // namespace

std::span<const app::Binding> core_commands() { return kCoreCommands; }

}  // namespace lumora::commands
