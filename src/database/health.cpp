/*
 * Reports whether the database is usable and how far its schema has advanced, borrowing a pooled
 * connection for one query and rendering the answer as JSON.
 */
#include "database/health.hpp"

#include "database/migrate.hpp"
#include "database/pool.hpp"

namespace lumora::db {

AppResult<HealthStatus> db_health_check(const DbState* state) {
    if (!state || !state->pool) return HealthStatus{false, 0};
    LUMORA_TRY(auto conn, state->pool->acquire());
    auto st = conn->prepare("SELECT version FROM " + std::string(kMigrationsTable) + " ORDER BY version DESC LIMIT 1");
    LUMORA_TRY(auto version, st.first_row<std::int64_t>());
    // An empty table still gives ok true with version 0, so ok alone separates it from a database
    // that is not open.
    return HealthStatus{true, version.value_or(0)};
}

void write_json(json::Writer& w, const HealthStatus& h) {
    w.begin_object();
    w.key("ok");
    w.boolean(h.ok);
    w.key("migrationVersion");
    w.i64(h.migrationVersion);
    w.end_object();
}

std::string to_json(const HealthStatus& h) {
    std::string out;
    json::Writer w(out);
    write_json(w, h);
    return out;
}

}  // namespace lumora::db
