// Moving the storage root (storage_change_location) without ever losing data, even when the
// process is killed at any moment.
//
// A move refuses an empty, relative or padded path, a new root inside the old one (or the
// old inside the new, or the same folder under another name) and a target that is not an
// empty folder. It then holds the root lock exclusively, takes the database out of use
// (checkpoint, every pooled connection closed), writes and syncs the move record
// (move_record.hpp) and moves the tree:
//   - rename when the file system allows it;
//   - otherwise copies into a staging folder beside the target, fsyncs, checks that every
//     file arrived with its size and that the database passes quick_check, and renames the
//     staging folder into place.
// In one transaction on the moved database it rewrites the media paths that pointed into
// the old root and records the new root in the settings; storage_location.txt is replaced
// atomically before the commit. If any of that fails the move is undone and the old root
// stays in use. The record then says "recorded", the pool reopens at the new place, and only
// then is the old tree removed (copy road; failures to remove are reported on stderr, never
// to the caller). The record goes last.
//
// At the next start, before the database opens, finish_interrupted_move reads a record left by
// a process that is no longer running: a move whose tree reached the new place is completed
// (the database step again, the pointer file, the old tree of a copy removed); any other is
// taken back (the staging folder removed, a renamed tree renamed back, the pointer file as it
// was). Either way the library is found where the pointer file says.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <shared_mutex>
#include <string>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/state.hpp"
#include "services/storage/paths.hpp"
#include "types/records/storage.hpp"

namespace lumora::storage {

// Held exclusively while the root moves. Code that writes files under a storage root outside
// of a database transaction (capture, exports, the log) holds it shared while it writes, so a
// move never copies a file that is still growing.
std::shared_mutex& root_lock();

// Test hooks of the copy road.
struct CopyHooks {
    // Called before each file is copied; an error ends the copy with that error.
    std::function<AppResult<void>(const std::filesystem::path& source)> before_file;
};

// Copies the tree `source` into `target` (created, with missing parents, 0700 for new
// folders). Folders are copied recursively (a symbolic link to a folder is not followed as a
// folder); every other entry is copied as a file with its contents, which fails for anything
// that is not a regular file after following links (FIFO, device, link to a folder). Copied
// files and folders are fsynced. The first failure ends the copy with its Io error.
AppResult<void> copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target,
                                   const CopyHooks& hooks = {});

// The points a move passes, in order (the test hook `at_stage` is called at each).
enum class MoveStage {
    RecordWritten,   // nothing changed yet
    TreeMoved,       // the tree is at the new root
    PointerWritten,  // … and the pointer file names it; the database step is not committed
    Committed,       // the moved database names the new root
    Recorded,        // the record says so
    OldRemoved,      // the old tree of a copy is gone; only the record is left
};

struct MoveOptions {
    CopyHooks hooks;
    bool force_copy = false;                          // take the copy road even when rename works
    std::chrono::milliseconds drain_timeout{30'000};  // wait for borrowed connections
    std::function<void(MoveStage)> at_stage;          // test hook
};

// The whole of storage_change_location: `new_path` as sent by the page. Answers the layout
// of the new root.
AppResult<records::StorageLayout> change_storage_root(StorageHost& host, DbState& state, const std::string& new_path,
                                                      const MoveOptions& options = {});

// Completes or takes back a move that a killed process left unfinished (see above); reports
// what it did on stderr. Start-up calls it before it reads the pointer file.
void finish_interrupted_move(const std::filesystem::path& config_dir);

}  // namespace lumora::storage
