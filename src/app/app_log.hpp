// The front end's application log: <Documents>/LUMORA/Logs/app.log (the default storage
// root's Logs folder, also when the storage root was moved). One entry per call:
// "[{local time}] [{level}] [{module}] {message}\n", the texts as sent. The back end's own
// diagnostics never go here.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumora::app {

// "[2024-05-01 09:30:00] [INFO] [Library] Loaded"
std::string format_log_line(const std::tm& local_time, std::string_view level, std::string_view module,
                            std::string_view message);

// Appends one entry to <log_dir>/app.log (created 0600 when missing; the folder is never
// created; an empty `log_dir` means no folder is known), then echoes it on standard error without its trailing white
// space. Reports nothing: a lost entry is still echoed.
void append_app_log(const std::filesystem::path& log_dir, std::string_view level, std::string_view module,
                    std::string_view message);

}  // namespace lumora::app
