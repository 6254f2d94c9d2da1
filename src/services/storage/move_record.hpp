// The record of a storage move in progress, <config_dir>/storage_move: written and synced
// before the first change of a move, updated as it passes its stages and removed when it is
// done, so that a move cut short by a kill is completed or rolled back at the next start,
// before the database opens (relocation.hpp, finish_interrupted_move).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "platform/process.hpp"

namespace lumora::storage {

inline constexpr const char* kMoveRecordName = "storage_move";

struct MoveRecord {
    enum class Stage {
        Moving,    // the tree may be at the old place, on its way (staging) or at the new place
        Recorded,  // the moved database and the pointer file name the new root
        Undoing,   // the move is being taken back
    };
    Stage stage = Stage::Moving;
    bool renamed = false;         // the tree was renamed, not copied (known from Recorded on)
    bool target_existed = false;  // the new root was an empty folder before the move
    std::filesystem::path old_root;
    std::filesystem::path new_root;
    std::filesystem::path staging;           // the copy road's staging folder beside the new root
    std::filesystem::path database;          // where the database is once the tree moved
    std::string new_path;                    // the new root as sent: the settings row and the pointer file
    std::vector<std::string> old_prefixes;   // media paths beginning with these …
    std::string new_prefix;                  // … begin with this after the move
    std::optional<std::string> old_pointer;  // the pointer file's content before (none: no file)
    platform::ProcessStamp owner;

    bool operator==(const MoveRecord&) const = default;
};

// The record as bytes (every path kept byte for byte) and back; nothing for a text that is not
// a whole record.
std::string encode_move_record(const MoveRecord& record);
std::optional<MoveRecord> decode_move_record(std::string_view text);

// Replaces the record file atomically (synced with its folder). Io error on failure.
AppResult<void> write_move_record(const std::filesystem::path& config_dir, const MoveRecord& record);
// The record, or nothing when there is none. An unreadable or foreign file is an Io error.
AppResult<std::optional<MoveRecord>> read_move_record(const std::filesystem::path& config_dir);
// Removes the record (a missing one is fine) and syncs the folder.
void remove_move_record(const std::filesystem::path& config_dir);

}  // namespace lumora::storage
