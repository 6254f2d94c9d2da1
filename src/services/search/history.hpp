// The search palette's history and suggestions, and the recently viewed lectures.
//
// Every operation is one statement on a pooled connection, outside any transaction; outside
// text is always a bound parameter. `search_history.created_at` is SQLite's CURRENT_TIMESTAMP
// text (one-second resolution), so rows of one second are told apart by their rowid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "types/records/folders.hpp"
#include "types/records/search.hpp"

namespace lumora::search {

// Appends one row (a new UUID v4, the text as given, the count, CURRENT_TIMESTAMP; not
// pinned). Errors: Database.
AppResult<void> record_search_history(db::Pool& pool, std::string_view query, std::uint32_t result_count);

// Pins or unpins every row whose text equals `query` byte for byte; none is created. Errors:
// Database.
AppResult<void> pin_search(db::Pool& pool, std::string_view query, bool pinned);

// With an id: deletes that row, pinned or not. Without: deletes every unpinned row. Errors:
// Database.
AppResult<void> clear_search_history(db::Pool& pool, const std::optional<std::string>& entry_id);

// One entry per distinct query text, carrying its newest row's id (newest by created_at, then
// rowid), newest first, at most `limit`; pinned rows are not treated apart. Errors: Database.
AppResult<std::vector<records::SearchHistoryEntry>> list_search_history(db::Pool& pool, std::uint32_t limit);

// Up to three distinct earlier queries containing `partial` (LIKE "%partial%": `%` and `_`
// keep their meaning, ASCII case folded) as "history", then the titles of up to four
// universal-index entries matching the phrase `partial` without its double quotes (NULL and
// empty titles dropped after the limit), typed by their entity type. Any failing statement
// fails the whole call with its Database error.
AppResult<std::vector<records::SearchSuggestion>> get_search_suggestions(db::Pool& pool, std::string_view partial);

// Records a view of the lecture now (ms since the epoch), replacing its earlier row. The
// lecture is not looked up: an unknown id fails on the foreign key. Errors: Internal with the
// SQL layer's text ("Internal error: error returned from database: (code: 787) FOREIGN KEY
// constraint failed").
AppResult<void> recently_viewed_add(db::Pool& pool, std::string_view lecture_id);

// The 20 newest views of lectures outside the library's trash, latest first (views of the
// same millisecond: the later recorded first), with the lectures' titles. Errors: Internal
// with the SQL layer's text.
AppResult<std::vector<records::RecentlyViewedItem>> recently_viewed_list(db::Pool& pool);

}  // namespace lumora::search
