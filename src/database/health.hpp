// The body of the `db_health_check` command: whether the database is open and which
// migration it has reached.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/state.hpp"
#include "json/writer.hpp"

namespace lumora::db {

struct HealthStatus {
    bool ok = false;
    std::int64_t migrationVersion = 0;
};

// `state` is null when the database failed to open at start-up: {ok false, version 0}.
// Otherwise the highest recorded migration version (0 when none); a failing query is the
// Database error.
AppResult<HealthStatus> db_health_check(const DbState* state);

// {"ok":true,"migrationVersion":28}
void write_json(json::Writer& w, const HealthStatus& h);
std::string to_json(const HealthStatus& h);

}  // namespace lumora::db
