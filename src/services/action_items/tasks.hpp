// The task list gathered across the library from lecture artifacts (documents.hpp says how
// a document is read), and the status change of one task inside the stored documents.
//
// Collecting: one statement over the 'done' rows of types "lecture_intelligence" and
// "action_items" joined with their lecture (lectures in the trash included), in insertion
// order (rowid), on one borrowed connection; items in row order, then stored order. A lecture
// intelligence document that gained a default status is written back to the row it came
// from only, after the read, inside BEGIN IMMEDIATE, as a compare-and-set on the text as read
// (`… WHERE id = ? AND content_json = ?old`): a row rewritten in between keeps its writer's
// content. Write-back failures are ignored.
//
// Status change: one BEGIN IMMEDIATE transaction on one connection reads every row of the
// lecture of both types (every status, rowid order) and updates the rows whose document
// changed, by id. A failing UPDATE is undone alone and the other rows still commit. So status
// changes, live decisions (which append in BEGIN IMMEDIATE too) and the pipeline cannot lose
// one another's updates.
//
// Errors: Database ("Database error: …") when the reading query (or the BEGIN before it) or
// the final COMMIT fails. Documents that do not parse or have the wrong shape add nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "json/codec.hpp"
#include "types/records/search.hpp"

namespace lumora {
class TaskPool;
}

namespace lumora::db {
class Pool;
}

namespace lumora::action_items {

// Test seam: runs after the read and before the write-backs.
using BeforeWriteBack = std::function<void()>;

// The items as records.
AppResult<std::vector<records::LectureActionItem>> collect_action_items(db::Pool& pool,
                                                                        const BeforeWriteBack& hook = {});
// The same items, as the command's JSON array. With `helpers`, a long list's documents are
// also read by up to two tasks posted there while its rows are being stepped; the answer is
// the same.
AppResult<json::RawJson> collect_action_items_json(db::Pool& pool, TaskPool* helpers = nullptr,
                                                   const BeforeWriteBack& hook = {});

// Sets `status` on every matching item of the lecture (documents.hpp: set_intelligence_status,
// set_decision_status). No match is no error.
AppResult<void> update_action_item_status(db::Pool& pool, const std::string& lecture_id, const std::string& task,
                                          const std::string& status);

}  // namespace lumora::action_items
