// Total size of the files below a folder, with one walking core for both ways of counting:
// strict (the first entry that cannot be listed or examined fails the whole count: the
// dashboard's figure) and tolerant (such entries are skipped: the storage breakdown's).
//
// Sizes are those of the entries themselves (lstat): a symbolic link counts its own size
// and is never followed, folders add nothing of their own. Subfolders are opened relative
// to their parent with O_NOFOLLOW, so a folder swapped for a link mid-walk is not entered.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/error.hpp"
#include "core/result.hpp"

namespace lumora::storage {

enum class WalkMode { Strict, Tolerant };

// 0 when `dir` does not exist. Strict: an Io error for the first failure to open, list or
// examine anything below (or at) `dir`. Tolerant: never fails; what cannot be read counts 0.
AppResult<std::uint64_t> walk_size(const std::filesystem::path& dir, WalkMode mode);

// The strict count.
inline AppResult<std::uint64_t> dir_size_if_exists(const std::filesystem::path& dir) {
    return walk_size(dir, WalkMode::Strict);
}

}  // namespace lumora::storage
