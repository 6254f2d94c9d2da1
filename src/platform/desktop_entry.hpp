// Desktop entries: the "lumora" URL scheme handler and the start-at-log-on entry.
//
// Exec= carries the program path through two layers of escaping. First the Exec quoting
// rules: the path is put in double quotes, `"`, `` ` ``, `$` and `\` get a backslash, and
// `%` is written `%%` (field codes). Then Exec is a string value whose escapes (`\\`,
// `\n`, `\t`, `\r`) are undone before the quoting is read, so every backslash is doubled
// again: a backslash in the path becomes four in the file and `$` becomes `\\$`. A path
// that cannot be written safely (an `=`, which the rules forbid in the program, or a
// control character other than tab and line breaks) gives no entry at all.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::platform {

inline constexpr std::string_view kDesktopFileName = "com.lumora.assistant.desktop";

// The quoted, escaped program path as it stands after "Exec=", or nothing.
std::optional<std::string> exec_program(std::string_view path);

// Entry texts (nothing when the path cannot be written).
std::optional<std::string> url_scheme_entry(std::string_view exe_path);
std::optional<std::string> autostart_entry(std::string_view exe_path);

// Writes `content` to a temporary file beside `file` and renames it into place, creating
// the folder when missing.
bool write_file_atomically(const std::filesystem::path& file, std::string_view content);

// The path of the running program (/proc/self/exe), or nothing.
std::optional<std::string> current_exe_path();

// Runs a helper program with an argv; the URL-scheme step ignores its outcome.
using RunProgram = std::function<void(const std::vector<std::string>& argv)>;

// <data home>/applications/com.lumora.assistant.desktop, then
// "xdg-mime default com.lumora.assistant.desktop x-scheme-handler/lumora"; both only when the
// entry on disk differs from this program's (absent, another program path, edited), so a start
// of the same program spawns nothing. Every failure is ignored; skipped entirely when the path
// cannot be written.
void register_url_scheme(const std::filesystem::path& data_home, std::string_view exe_path, const RunProgram& run);

// Start at log-on: <config home>/autostart/com.lumora.assistant.desktop, with --minimized.
std::filesystem::path autostart_file(const std::filesystem::path& config_home);
bool autostart_enable(const std::filesystem::path& config_home, std::string_view exe_path);
bool autostart_disable(const std::filesystem::path& config_home);  // true also when there was none
// The entry exists and does not say Hidden=true.
bool autostart_is_enabled(const std::filesystem::path& config_home);

}  // namespace lumora::platform
