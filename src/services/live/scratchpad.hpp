// The scratchpad a user types while a recording runs: the lecture's one 'live_scratchpad'
// artifact, its notes stored as plain text in content_json (not JSON-encoded), model_used
// 'manual', version 1, status 'done'. The lecture's notes reader and the pipeline's lecture
// context read the same row.
#pragma once

#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"

namespace lumora::db {
class Pool;
}

namespace lumora::live {

// Replaces the lecture's scratchpad: every earlier 'live_scratchpad' row of the lecture is
// deleted and one row inserted (a new UUID v4 id, generated_at now in epoch ms), both in one
// BEGIN IMMEDIATE transaction, so a failed insert keeps the earlier scratchpad and concurrent
// saves leave exactly one row. Error: Internal with the database text ("Internal error: error
// returned from database: (code: 787) FOREIGN KEY constraint failed" for an unknown lecture),
// after the rollback.
AppResult<void> save_scratchpad(db::Pool& pool, std::string_view lecture_id, std::string_view notes);

}  // namespace lumora::live
