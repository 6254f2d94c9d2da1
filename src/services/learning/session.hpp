// The saved study position of a lecture (`study_sessions`): video position, open tab, scroll
// position, open note and layout, one row per lecture, given back when the lecture is opened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "types/records/study.hpp"

namespace lumora::learning {

// Saves the session of its lecture at `now` (its own `updatedAt` is not used), then sets the
// lecture's `updated_at` to the current time as RFC 3339 text (so the lecture moves up in the
// library) and logs a 'lecture_open' learning event at `now`. Three statements, each run
// whatever became of the one before; a failing one (a lecture that does not exist fails the
// save and the event on the foreign key) is logged ("[SessionMemory]", with the lecture id)
// and not reported.
void save_session(db::Pool& pool, const records::SessionState& session, std::int64_t now);

// The lecture's saved session; none when it has none. Errors: Database.
AppResult<std::optional<records::SessionState>> load_session(db::Pool& pool, const std::string& lecture_id);

}  // namespace lumora::learning
