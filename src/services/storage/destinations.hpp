// Where the page may have the program write a file that it names (save_text_file,
// save_pdf_base64, the exports, the backup). A script that reached the page (an answer
// rendered wrongly, a bad dependency) must not be able to write ~/.bashrc, an autostart entry
// or the program's own configuration, so the destination must be one the user chose:
//
// - With native dialogs (the desktop windows): a file that a save dialog returned, or a path
//   below a folder that a folder dialog returned, during this run of the program.
// - Without them (the page in a browser): a path below the user's Documents, Downloads or
//   Desktop folder, removable media (/media, /run/media) or a storage root's Exports.
// - Never, whatever a dialog returned: a hidden file or folder (a name starting with "." below
//   the home folder, or anywhere outside it), the program's configuration or runtime folder,
//   the XDG autostart folder. The database files, Settings/ and Logs/ of the storage roots are
//   refused before this (media_scope.hpp).
//
// Paths are compared as refuse_write resolves them: existing folders with their links
// followed, the file's own name as it stands.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/known_folders.hpp"
#include "services/storage/paths.hpp"

namespace lumora::storage {

inline constexpr std::string_view kDestinationRefused = "refusing to write outside the folders the user chose";

class DestinationPolicy {
public:
    enum class Mode { Dialogs, Browser };
    struct Folders {
        std::filesystem::path home;
        std::vector<std::filesystem::path> user;       // Documents, Downloads, Desktop, /media, /run/media
        std::vector<std::filesystem::path> forbidden;  // configuration and runtime folders, autostart
    };

    DestinationPolicy(Mode mode, Folders folders);
    // The folders of the user `env` describes.
    static std::shared_ptr<DestinationPolicy> for_user(Mode mode, const platform::XdgEnv& env);

    Mode mode() const { return mode_; }
    // What a dialog returned: a file to save to, or a folder to write below.
    void chosen_file(const std::filesystem::path& file);
    void chosen_folder(const std::filesystem::path& folder);

    // Why the resolved `where` may not be written, or nothing when it may; `exports` are the
    // storage roots' Exports folders (resolved).
    std::optional<std::string> refuse(const std::filesystem::path& where,
                                      const std::vector<std::filesystem::path>& exports) const;

private:
    Mode mode_;
    Folders folders_;
    mutable std::mutex mu_;
    std::vector<std::filesystem::path> files_;    // resolved as for writing
    std::vector<std::filesystem::path> folders_chosen_;
};

// The rules of a running program (its StorageHost): installed at start-up, found by the media
// scope and the dialogs, forgotten when the host goes. None: no rules (anywhere the media scope
// allows).
void install_destination_policy(const StorageHost& host, std::shared_ptr<DestinationPolicy> policy);
std::shared_ptr<DestinationPolicy> destination_policy_of(const StorageHost& host);
void forget_destination_policy(const StorageHost& host);

// `target` as the system will find it when a file is created there: each existing folder
// resolved (links followed), ".." taken from what is resolved so far, missing folders kept as
// they are, the last name as it stands.
std::filesystem::path resolve_for_write(const std::filesystem::path& target);

}  // namespace lumora::storage
