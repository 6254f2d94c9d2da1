// The one file writer of every export: whole files replaced through a temporary file in the
// target folder, and the screenshot copies into an `assets` folder beside an export.
//
// Destinations are chosen by the user (a save dialog, the export-folder setting) and are
// honoured wherever they are, with three checks before anything is read or written: the path
// must be absolute ("path must be absolute"), hold no NUL ("path contains NUL") and name
// neither the open database and its companion files nor anything in Settings/ or Logs/ of a
// storage root the program knows ("refusing to write over the program's database, settings or
// logs"; see storage::refuse_write). All are Io errors here; each command turns every writer
// error into its own failure form.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "services/storage/media_scope.hpp"

namespace lumora::exports {

// The Io error when `path` may not be written (see above).
AppResult<void> check_destination(std::string_view path, const storage::MediaScope& scope);

// Writes `content` as the whole file at `path` after check_destination, creating or replacing
// it through a temporary file that is renamed over it: a reader, or a process killed
// half-way, leaves the old bytes or the new ones. A new file gets 0666 under the umask, a
// replaced one keeps its permission bits; a symbolic link at `path` is replaced, not written
// through. The parent folder must exist. Io error (the OS text).
AppResult<void> write_whole_file(std::string_view path, std::string_view content, const storage::MediaScope& scope);

// write_whole_file after creating the folder that holds `path` with its missing ancestors (new
// folders 0777 under the umask; a file where a folder is needed fails): the file step of most
// exports. Io errors.
AppResult<void> write_with_folders(std::string_view path, std::string_view content, const storage::MediaScope& scope);

// Copies the regular file `source` to `target` the same way, after the checks of `target`
// (anything but a regular file, such as a folder or a FIFO, fails with "Not a regular file").
// The caller decides whether `source` may be read. Io error.
AppResult<void> copy_regular_file(const std::filesystem::path& source, const std::filesystem::path& target,
                                  const storage::MediaScope& scope);

// Where a lecture's screenshots go and how they are linked.
struct ScreenshotPlacement {
    // The folder `assets` the files are copied into (created with its ancestors when it does
    // not exist; a failure is ignored); none: nothing is copied and each link is the stored
    // path with "\\" turned into "/".
    std::optional<std::filesystem::path> assets;
    // Relative stored paths are found below this folder (the storage root's Data folder).
    std::filesystem::path data_dir;
    // Where stored files may be read, and copies written.
    const storage::MediaScope& scope;
};

// For each stored path in order, the link target of its Markdown image: "assets/{name}" (the
// file name, invalid UTF-8 as U+FFFD) with an assets folder, the stored path otherwise.
// Skipped, without a copy or a link: a path where nothing exists, a path outside the media
// folders of the scope (links followed) or naming a database file, and a path without a
// usable file name (see screenshot_file_name). A failed copy keeps its link. `assets` is created only
// when `stored` is not empty.
std::vector<std::string> place_screenshots(const std::vector<std::string>& stored, const ScreenshotPlacement& where);

}  // namespace lumora::exports
