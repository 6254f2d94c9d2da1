// Seeds a folder tree, in one transaction with prepared statements (tests and benchmarks share
// it; it does not depend on the test framework).
//
//   auto ids = test::seed_folders(*pool, {.roots = 500, .children_per_root = 9, .orphans = 20});
//
// What it writes, all of it deterministic:
// - root r (from 0) "root-<r>" named "Root r" or "root r" (odd r lower case), sort_order r / 3
//   (three roots share each value), created_at/updated_at 1700000000000 + r;
// - its children "root-<r>-c0", … named "Child k" / "child k" (odd k), sort_order k / 2;
// - `orphans` folders "orphan-<i>" whose parent "missing-<i>" does not exist, and
//   `self_parents` folders "self-<i>" that name themselves as parent (written with foreign keys
//   off on that one connection, then on again);
// - every `trashed_every`-th root (r % n == n - 1) is in the trash, its children not.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "database/pool.hpp"

namespace lumora::test {

struct FolderSeed {
    std::size_t roots = 10;
    std::size_t children_per_root = 3;
    std::size_t orphans = 0;
    std::size_t self_parents = 0;
    std::size_t trashed_every = 0;  // 0: none trashed
};

// The ids written, in writing order.
AppResult<std::vector<std::string>> seed_folders(db::Pool& pool, const FolderSeed& seed);

}  // namespace lumora::test
