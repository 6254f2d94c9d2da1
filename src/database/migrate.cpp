/*
 * Brings a database's schema up to date and records each applied migration with a checksum of its
 * SQL. The runner first checks the bookkeeping table against the given set, then walks the set in
 * order, skipping recorded versions whose checksum matches and applying the others. Each migration
 * has its own transaction, so a failure keeps the earlier ones and a later run continues from
 * there.
 */
#include "database/migrate.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "database/pool.hpp"

namespace lumora::db {

std::array<std::uint8_t, 48> sha384(std::string_view bytes) {
    std::array<std::uint8_t, 48> out{};
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha384(), nullptr);
    return out;
}

// Built and sorted on the first call; the static vector keeps the returned span valid afterwards.
std::span<const Migration> migrations() {
    static const std::vector<Migration> all = [] {
        std::vector<Migration> v;
        for (const auto& e : embedded_migrations()) v.push_back({e.version, e.description, e.sql, sha384(e.sql)});
        std::sort(v.begin(), v.end(), [](const Migration& a, const Migration& b) { return a.version < b.version; });
        return v;
    }();
    return all;
}

namespace {

const std::string kTable(kMigrationsTable);

// "while executing migrations: …": the bookkeeping, the connection or a transaction step failed.
AppError executing(const AppError& db_error) {
    return AppError::migration("while executing migrations: " + db_error.message());
}

// The migration's SQL and its bookkeeping row commit together, so an interrupted run leaves both
// or neither.
AppResult<void> apply(Connection& conn, const Migration& m, const MigrationHooks& hooks) {
    auto tx = conn.begin();
    if (!tx.ok()) return Err{executing(tx.error())};
    const auto started = std::chrono::steady_clock::now();

    // The whole text as one batch. Never split it on ';' (trigger bodies hold semicolons).
    if (auto r = conn.exec(m.sql); !r.ok()) {
        (void)tx->rollback();
        // The rollback result is ignored so that the caller gets the SQL error that caused it.
        return Err{
            AppError::migration("while executing migration " + std::to_string(m.version) + ": " + r.error().message())};
    }
    if (hooks.after_execute) hooks.after_execute(m.version);

    // The -1 stands in for execution_time until the commit is done, as the measured time includes
    // the commit.
    auto ins = conn.prepare("INSERT INTO " + kTable +
                            " (version, description, success, checksum, execution_time) VALUES (?1, ?2, TRUE, ?3, -1)");
    ins.bind(1, m.version).bind(2, m.description).bind_blob(3, m.checksum);
    if (auto r = ins.execute(); !r.ok()) return Err{executing(r.error())};
    if (auto r = tx->commit(); !r.ok()) return Err{executing(r.error())};
    if (hooks.after_commit) hooks.after_commit(m.version);

    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
    auto upd = conn.prepare("UPDATE " + kTable + " SET execution_time = ?1 WHERE version = ?2");
    upd.bind(1, static_cast<std::int64_t>(elapsed.count())).bind(2, m.version);
    // The migration is already committed here: after an error the next run finds its row and skips
    // it, leaving execution_time at -1.
    if (auto r = upd.execute(); !r.ok()) return Err{executing(r.error())};
    return {};
}

}  // namespace

AppResult<void> run_migrations(Pool& pool, std::span<const Migration> set, const MigrationHooks& hooks) {
    auto acquired = pool.acquire();
    if (!acquired.ok()) return Err{executing(acquired.error())};
    Connection& conn = **acquired;

    if (auto r = conn.exec("CREATE TABLE IF NOT EXISTS " + kTable +
                           " (\n"
                           "    version BIGINT PRIMARY KEY,\n"
                           "    description TEXT NOT NULL,\n"
                           "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                           "    success BOOLEAN NOT NULL,\n"
                           "    checksum BLOB NOT NULL,\n"
                           "    execution_time BIGINT NOT NULL\n"
                           ")");
        !r.ok())
        return Err{executing(r.error())};

    {
        // A row with success false stops the run before any migration is applied; apply() itself
        // only inserts TRUE.
        auto st = conn.prepare("SELECT version FROM " + kTable + " WHERE success = false ORDER BY version LIMIT 1");
        auto partial = st.first_row<std::int64_t>();
        if (!partial.ok()) return Err{executing(partial.error())};
        if (*partial)
            return Err{AppError::migration("migration " + std::to_string(**partial) +
                                           " is partially applied; fix and remove row from `" + kTable + "` table")};
    }

    struct Applied {
        std::int64_t version;
        std::vector<std::uint8_t> checksum;
    };
    std::vector<Applied> applied;
    {
        auto st = conn.prepare("SELECT version, checksum FROM " + kTable + " ORDER BY version");
        auto rows = st.rows<std::int64_t, std::vector<std::uint8_t>>();
        if (!rows.ok()) return Err{executing(rows.error())};
        for (auto& [version, checksum] : *rows) applied.push_back({version, std::move(checksum)});
    }

    // Every recorded version must be in the set. With 1, 2 and 3 recorded but only 1 and 2 in the
    // set, the run stops at 3 before changing the schema.
    for (const auto& a : applied) {
        const bool known =
            std::any_of(set.begin(), set.end(), [&](const Migration& m) { return m.version == a.version; });
        if (!known) return Err{AppError::migration_missing_in_resolved(a.version)};
    }

    for (const auto& m : set) {
        auto it =
            std::find_if(applied.begin(), applied.end(), [&](const Applied& a) { return a.version == m.version; });
        if (it != applied.end()) {
            // Both lengths are compared too, so a stored checksum that is not 48 bytes long counts
            // as modified.
            if (!std::equal(it->checksum.begin(), it->checksum.end(), m.checksum.begin(), m.checksum.end()))
                return Err{AppError::migration_modified(m.version)};
            continue;
        }
        // With 1 and 3 recorded and a set of 1 to 4, this applies 2 and then 4; gaps are filled,
        // and the first failure ends the loop.
        LUMORA_CHECK(apply(conn, m, hooks));
    }
    return {};
}

}  // namespace lumora::db
