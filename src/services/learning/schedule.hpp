// The review schedule of study items (`spaced_repetition_schedule`): one row per item type
// and item id, written by a review, listed in four buckets by how soon each item falls due.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "json/codec.hpp"

namespace lumora::learning {

// Grades one item (rules.hpp, review_item) and writes its schedule at `now`. The lookup of
// the item's row and the upsert by its id run in one BEGIN IMMEDIATE transaction, so two
// first reviews of one item cannot both insert. A new item gets a new UUID and `lecture_id`;
// an existing row keeps its item type, item id and lecture. Errors: Database (a lecture id
// that names no lecture fails the first review on the foreign key; nothing is written).
AppResult<void> review_study_item(db::Pool& pool, const std::string& item_type, const std::string& item_id,
                                  const std::optional<std::string>& lecture_id, std::uint8_t rating, std::int64_t now);

// Every scheduled item as the JSON of a SpacedRepetitionQueue (types/records/study.hpp):
// {"dueToday":[…],"dueTomorrow":[…],"dueThisWeek":[…],"upcoming":[…]}, each bucket in
// ascending order of next review; the title is the lecture's (deleted ones included) or the
// item's fallback title. Written in one pass from the query into the answer. A failing
// query answers four empty lists and logs one "[SpacedRepetition]" line to standard error.
json::RawJson review_queue(db::Pool& pool, std::int64_t now);

}  // namespace lumora::learning
