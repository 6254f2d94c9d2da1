/*
 * Turns a database path into a ready state: the parent folder is made if missing, the pool is
 * opened, then the migrations run on it. The order matters, since opening needs the folder and the
 * runner needs the pool. A failure at any step ends the start-up with that step's error.
 */
#include "database/init.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace lumora::db {
namespace {

// mkdir -p with mode 0700 for every folder it creates.
AppResult<void> create_folders(const std::filesystem::path& dir) {
    // Grows one part at a time: "/a/b" checks "/a", then "/a/b", so parents exist before their
    // children.
    std::filesystem::path current;
    for (const auto& part : dir) {
        current /= part;
        if (part.empty() || part == "/") continue;
        struct stat st {};
        if (::stat(current.c_str(), &st) == 0) continue;
        // EEXIST means something else created the folder after the stat above, which is as good as
        // creating it here.
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) return Err{AppError::io_errno(errno)};
    }
    return {};
}

}  // namespace

AppResult<DbState> init_database(const std::filesystem::path& path, const InitOptions& options) {
    const auto parent = path.parent_path();
    // A bare file name has an empty parent and needs no folder.
    if (!parent.empty()) {
        struct stat st {};
        if (::stat(parent.c_str(), &st) != 0) LUMORA_CHECK(create_folders(parent));
    }

    LUMORA_TRY(auto pool, Pool::open(path, options.pool));

    if (auto r = run_migrations(*pool, migrations(), options.hooks); !r.ok()) {
        pool->close();
        return Err{std::move(r).error()};
    }
    return DbState{std::move(pool)};
}

}  // namespace lumora::db
