// The application core's own commands: the database health check, the front end's log,
// the three window commands of the undecorated main window and opening a file.
#pragma once

#include <span>
#include <string>

#include "app/command.hpp"

namespace lumora::commands {

// {"ok":true,"migrationVersion":26}; {"ok":false,"migrationVersion":0} without a database.
Result<json::RawJson> db_health_check(const app::AppHandle& app);
// Appends to <Documents>/LUMORA/Logs/app.log and echoes on standard error; always null.
Result<void> logger_write(args::LogInput input, const app::AppHandle& app);
// Opens the file with its default application; always null.
Result<void> open_file_path(const app::AppHandle& app, std::string path);
// Hide, minimize, toggle maximized: always window "main", whichever window calls; null when
// "main" is absent; a failed request is "Internal error: " and the shell's text.
Result<void> window_close(const app::AppHandle& app);
Result<void> window_minimize(const app::AppHandle& app);
Result<void> window_maximize(const app::AppHandle& app);

std::span<const app::Binding> core_commands();

}  // namespace lumora::commands
