// Opening the library database at start-up: folder, pool, migrations.
#pragma once

#include <filesystem>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/migrate.hpp"
#include "database/pool.hpp"
#include "database/state.hpp"

namespace lumora::db {

struct InitOptions {
    PoolOptions pool{};
    MigrationHooks hooks{};  // tests only
};

// Creates the database's folder when it is missing (0700, with its ancestors; an existing
// folder is used as it is), opens the pool with its first connection and brings the schema
// up to date. Errors: Io (folder), Database (open), Migration (runner; the pool is closed).
AppResult<DbState> init_database(const std::filesystem::path& path, const InitOptions& options = {});

}  // namespace lumora::db
