#include "commands/core/commands.hpp"

#include "app/app_log.hpp"
#include "app/windows.hpp"
#include "database/health.hpp"

namespace lumora::commands {
namespace {

using platform::WindowRequest;

Result<void> request_main(const app::AppHandle& app, WindowRequest request) {
    auto& shell = app->shell();
    if (!shell.window_exists(app::kMainWindow)) return {};
    if (auto r = shell.window_request(app::kMainWindow, request); !r.ok()) return AppError::internal(r.error());
    return {};
}

}  // namespace

Result<json::RawJson> db_health_check(const app::AppHandle& app) {
    const auto state = app->db();
    LUMORA_TRY(auto health, db::db_health_check(state.get()));
    return json::RawJson{db::to_json(health)};
}

Result<void> logger_write(args::LogInput input, const app::AppHandle& app) {
    const auto root = app->paths().default_root;
    app::append_app_log(root.empty() ? std::filesystem::path() : root / "Logs", input.level, input.module,
                        input.message);
    return {};
}

Result<void> open_file_path(const app::AppHandle& app, std::string path) {
    app->shell().open_with_shell(path);
    return {};
}

Result<void> window_close(const app::AppHandle& app) { return request_main(app, WindowRequest::Hide); }

Result<void> window_minimize(const app::AppHandle& app) { return request_main(app, WindowRequest::Minimize); }

Result<void> window_maximize(const app::AppHandle& app) {
    auto& shell = app->shell();
    if (!shell.window_exists(app::kMainWindow)) return {};
    const auto maximized = shell.window_is_maximized(app::kMainWindow);
    return request_main(app, maximized.ok() && *maximized ? WindowRequest::Unmaximize : WindowRequest::Maximize);
}

namespace {
const app::Binding kCoreCommands[] = {
    app::bind<sig::db_health_check, &db_health_check>(), app::bind<sig::logger_write, &logger_write>(),
    app::bind<sig::open_file_path, &open_file_path>(),   app::bind<sig::window_close, &window_close>(),
    app::bind<sig::window_maximize, &window_maximize>(), app::bind<sig::window_minimize, &window_minimize>(),
};
}  // namespace

std::span<const app::Binding> core_commands() { return kCoreCommands; }

}  // namespace lumora::commands
