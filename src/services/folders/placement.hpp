// Where a folder may go and where it lands among its siblings; shared by create, move and
// duplicate, run inside their transactions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/connection.hpp"

namespace lumora::folders {

// The parent check of the one-level rule: no folder `parent_id` → Internal "Parent folder does
// not exist."; a folder that has a parent itself → Internal `nested_text`.
AppResult<void> check_parent(db::Connection& conn, std::string_view parent_id, std::string_view nested_text);

// One more than the largest sort_order under `parent` (none: the root level), trashed folders
// included; 0 when there are none.
AppResult<std::int64_t> next_sort_order(db::Connection& conn, const std::optional<std::string>& parent);

}  // namespace lumora::folders
