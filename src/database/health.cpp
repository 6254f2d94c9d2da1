#include "database/health.hpp"

#include "database/migrate.hpp"
#include "database/pool.hpp"

namespace lumora::db {

AppResult<HealthStatus> db_health_check(const DbState* state) {
    if (!state || !state->pool) return HealthStatus{false, 0};
    LUMORA_TRY(auto conn, state->pool->acquire());
    auto st = conn->prepare("SELECT version FROM " + std::string(kMigrationsTable) + " ORDER BY version DESC LIMIT 1");
    LUMORA_TRY(bool row, st.step());
    if (!row) return HealthStatus{true, 0};
    LUMORA_TRY(auto version, st.get<std::int64_t>(0));
    return HealthStatus{true, version};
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
