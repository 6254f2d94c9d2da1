// Where the program reads, writes or deletes a file that a page, the extension or a stored row
// names: inside the media folders of a storage root it knows, and nowhere else.
//
//   <root>/Data/videos  Data/screenshots  Data/keyframes  Data/temp  Exports
//
// never the database and its companion files, Settings/ or Logs/. The roots: the root of the
// open database, the root the settings name, and the application's root in use and default
// root (capture writes below the default root even after the library moved). Every folder is
// resolved (links followed) when the scope is made, and a path is judged by where it really
// is, on whole path components.
#pragma once

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "services/storage/destinations.hpp"
#include "services/storage/paths.hpp"

namespace lumora::storage {

inline constexpr std::array<std::string_view, 5> kMediaFolders = {"Data/videos", "Data/screenshots", "Data/keyframes",
                                                                  "Data/temp", "Exports"};

struct MediaScope {
    struct Folder {
        std::filesystem::path path;  // resolved
        std::filesystem::path root;  // the storage root it belongs to, as known
    };
    std::vector<Folder> folders;
    std::vector<std::filesystem::path> off_limits;      // resolved: Settings, Logs, the database files
    std::vector<std::filesystem::path> database_files;  // resolved: each database with -wal, -shm, -journal
    // The host's rules for destinations the page names (refuse_write); none: not applied.
    std::shared_ptr<const DestinationPolicy> destinations;

    // Whether the resolved path `where` is off limits or lies inside something that is.
    bool forbids(const std::filesystem::path& where) const;

    // Whether the resolved path `where` lies strictly inside a media folder and is neither
    // off limits nor inside something that is.
    bool admits(const std::filesystem::path& where) const;
    // The storage root whose media folder holds the resolved path `where`.
    std::optional<std::filesystem::path> root_holding(const std::filesystem::path& where) const;
};

// The scope of the running program: the host's roots and, with the open database's `pool`,
// its root and the one the settings name (a failing query is a Database error).
AppResult<MediaScope> media_scope(const StorageHost& host, db::Pool* pool);
// The scope of the given roots; `database` is the open database file, when there is one.
MediaScope media_scope_of(const std::vector<std::filesystem::path>& roots,
                          const std::optional<std::filesystem::path>& database);

// realpath(3): every link followed; nothing when the path cannot be resolved (errno set).
std::optional<std::filesystem::path> resolved(const std::filesystem::path& p);

// Whether `file`, links followed, is one of the database files (the same file, whatever its
// name: another name or link of it counts too). Decided without opening it: closing any
// descriptor of the open database drops the process's locks on it.
// Inline, so that readers of outside files (the bundle reader) need no more than this header.
inline bool is_database_file(const std::filesystem::path& file, const MediaScope& scope) {
    if (file.empty() || file.native().find('\0') != std::string::npos) return false;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    for (const auto& db : scope.database_files) {
        struct stat other {};
        if (::stat(db.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino) return true;
    }
    return false;
}

// Why `target` may not be created or replaced by a file the user chose to save, or nothing
// when it may: anywhere but the database and its companion files, Settings/ and Logs/ of a
// known root, and with the scope's destination rules only where they allow
// (destinations.hpp). Its folders are resolved as far as they exist (the missing ones are created as
// plain folders); its own name is not followed, as a link there is replaced, not written through.
std::optional<std::string> refuse_write(const std::filesystem::path& target, const MediaScope& scope);

// Why `file` may not be unlinked, or nothing when it may: it must exist as a regular file or
// a symbolic link (a link is removed, never followed) whose own location, its folder
// resolved, the scope admits.
std::optional<std::string> refuse_delete(const std::filesystem::path& file, const MediaScope& scope);

}  // namespace lumora::storage
