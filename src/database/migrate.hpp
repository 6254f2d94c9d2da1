// The schema migrations and their runner. The SQL texts live in src/database/migrations/ and
// are embedded byte for byte at build time; each is checksummed with SHA-384 and recorded in
// the bookkeeping table when applied. A released text never changes: a schema change is a new
// file with the next number.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"

namespace lumora::db {

class Pool;

// As embedded by the build (cmake/migrations.cmake): version and description come from the
// file name "NNNN_description_words.sql".
struct EmbeddedMigration {
    std::int64_t version;
    const char* description;
    std::string_view sql;
};
std::span<const EmbeddedMigration> embedded_migrations();

struct Migration {
    std::int64_t version;
    std::string description;
    std::string_view sql;
    std::array<std::uint8_t, 48> checksum;  // SHA-384 of the SQL bytes
};

// All migrations in ascending order of version.
std::span<const Migration> migrations();

inline constexpr std::string_view kMigrationsTable = "schema_migrations";

// Test hooks: called on the runner's thread at fixed points of applying one migration.
struct MigrationHooks {
    // After the migration's SQL ran, inside its transaction, before its row is written.
    std::function<void(std::int64_t version)> after_execute;
    // After the COMMIT, before execution_time is written.
    std::function<void(std::int64_t version)> after_commit;
};

// Brings the database up to date. Errors are AppError Migration with the runner's text.
AppResult<void> run_migrations(Pool& pool, std::span<const Migration> set = migrations(),
                               const MigrationHooks& hooks = {});

// SHA-384 of `bytes`.
std::array<std::uint8_t, 48> sha384(std::string_view bytes);

}  // namespace lumora::db
