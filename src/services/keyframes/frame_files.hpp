// Where the frame image files that stored rows and callers name are read from.
//
// A screenshot row's file_path is stored as its writer chose: the extension bridge stores the
// absolute path of <default root>/Data/screenshots/{id}.png, the front end's key frames the
// relative text "keyframes/{file}". A relative text is read below <default root>/Data, where
// those files are written, or below <root in use>/Data when the roots differ and the file is
// only there; an absolute one as it is. The stored text itself is never changed: the rows
// are found by it and the results carry it.
//
// Every read goes through the media scope (services/storage/media_scope.hpp): only files in a
// storage root's media folders, links followed, never the database, Settings or Logs; and at
// most a given number of bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "services/storage/media_scope.hpp"
#include "services/storage/paths.hpp"

namespace lumora::keyframes {

struct FrameFiles {
    storage::MediaScope scope;
    std::filesystem::path default_root;
    std::filesystem::path root;

    // The file that a stored or given path text names (see above).
    std::filesystem::path locate(const std::string& stored) const;

    // The whole file, at most `cap` bytes. Errors (Internal): the system's text ("No such file
    // or directory (os error 2)"), "refusing to read a file outside the storage folders",
    // "not a regular file", "the file is larger than {cap} bytes".
    AppResult<std::string> read(const std::string& stored, std::uint64_t cap) const;

    // The average hash of the image at the stored path (hash.hpp), read through read() with
    // the image cap; errors carry hash.hpp's prefix.
    AppResult<std::uint64_t> hash(const std::string& stored) const;
};

// The hash stored in column `column` of the current row: its text form read back; nothing
// for NULL, for another storage class and for a text that does not read.
std::optional<std::uint64_t> stored_hash(const db::Statement& row, int column);

// The files of the running program: the host's roots and those of the open database (a
// failing settings query is a Database error).
AppResult<FrameFiles> frame_files(const storage::StorageHost& host, db::Pool& pool);

// For callers that have the database alone: the root that holds the database file (the root
// in use), the root the settings name, and the default root below the user's Documents
// folder.
AppResult<FrameFiles> frame_files(db::Pool& pool);

}  // namespace lumora::keyframes
