// The setup hook: runs once on the shell's event-loop thread after the configured windows
// exist. Tray, storage root and folder layout, main window, URL scheme, database and
// managed state, native messaging, background work, in that order.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/context.hpp"
#include "core/error.hpp"
#include "core/result.hpp"
#include "database/init.hpp"
#include "platform/desktop_entry.hpp"
#include "platform/known_folders.hpp"

namespace lumora::app {

// The storage root named by the text of storage_location.txt: nothing (no file, not
// UTF-8) or a text that is blank after trimming Unicode white space gives the default root;
// otherwise the trimmed text, taken as written (a relative path stays relative).
std::filesystem::path storage_root_from(const std::optional<std::string>& file_text,
                                        const std::filesystem::path& default_root);

// The default root, the root in use and the configuration folder. Without a Documents folder
// the program stops: "Failed to resolve Documents dir".
StoragePaths resolve_storage_paths(const platform::XdgEnv& env);

struct SetupOptions {
    platform::XdgEnv env = platform::XdgEnv::from_process();
    // The program's path for the URL-scheme entry; nothing skips that step.
    std::function<std::optional<std::string>()> exe_path = platform::current_exe_path;
    // Runs a helper program ("xdg-mime") and waits for it.
    platform::RunProgram run_program;  // empty: spawn_and_wait
    db::InitOptions database{};
};

// Only the tray can make it fail (the shell's text); other failures stop the program
// themselves or are ignored.
Result<void, std::string> setup_app(const AppHandle& app, bool start_minimized, bool launched_by_browser,
                                    const SetupOptions& options = {});

}  // namespace lumora::app
