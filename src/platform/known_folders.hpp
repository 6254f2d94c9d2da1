// The per-user folders of the XDG base-directory and user-dirs conventions, computed from
// an explicit snapshot of the environment so that tests can point them anywhere.
//
// An XDG variable that is unset, empty or relative is ignored (the convention says so);
// HOME must be absolute, otherwise the password database gives the home folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace lumora::platform {

inline constexpr std::string_view kAppIdentifier = "com.lumora.assistant";

struct XdgEnv {
    std::string home;
    std::string config_home;  // XDG_CONFIG_HOME
    std::string data_home;    // XDG_DATA_HOME
    std::string runtime_dir;  // XDG_RUNTIME_DIR

    static XdgEnv from_process();
};

// $HOME when absolute, else the password database's entry of the current user.
std::optional<std::filesystem::path> home_dir(const XdgEnv& env);
// $XDG_CONFIG_HOME, else ~/.config.
std::optional<std::filesystem::path> config_home(const XdgEnv& env);
// $XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> data_home(const XdgEnv& env);

// The documents folder: XDG_DOCUMENTS_DIR of <config home>/user-dirs.dirs, else ~/Documents.
// Nothing when no home folder can be found.
std::optional<std::filesystem::path> documents_dir(const XdgEnv& env);

// The download folder: XDG_DOWNLOAD_DIR of user-dirs.dirs, else ~/Downloads.
std::optional<std::filesystem::path> downloads_dir(const XdgEnv& env);

// One entry ("XDG_DOCUMENTS_DIR", …) of a user-dirs.dirs text: "$HOME/…" or an absolute
// path in double quotes; anything else is no entry.
std::optional<std::filesystem::path> parse_user_dir(std::string_view file_text, std::string_view key,
                                                    const std::filesystem::path& home);

// The application's roaming data folder: <config home>/com.lumora.assistant.
std::optional<std::filesystem::path> app_config_dir(const XdgEnv& env);

// The folder of the single-instance socket and the bridge's token file:
// $XDG_RUNTIME_DIR/com.lumora.assistant, or, without a usable XDG_RUNTIME_DIR,
// <temp>/com.lumora.assistant-<uid>. Only computed here; see ensure_private_dir.
std::filesystem::path app_runtime_dir(const XdgEnv& env);

// Creates `dir` (mode 0700) when missing, then checks that it is a real folder (not a
// symbolic link) owned by the current user with mode 0700. The error text says what is wrong.
Result<void, std::string> ensure_private_dir(const std::filesystem::path& dir);

}  // namespace lumora::platform
