// Action items inside lecture artifact documents: reading them as task-list entries and
// changing one task's status. Pure text work over json::parse (strict, with its depth limit)
// and json::to_compact (keys in byte order, shortest floats, invalid UTF-8 as U+FFFD); no
// database, so the fuzz targets link it with the base library alone. Nothing here throws.
//
// Two kinds of document:
// - "lecture_intelligence": an object whose array at /crm_metadata/action_items holds
//   action-item objects;
// - "action_items": an array of decision texts ("[Key Decision] …", "[Decision] …") and of
//   action-item objects (a text becomes an object once its status is changed).
//
// An action-item object is read key by key; where a key has an alternative, the first one
// present decides, even when its value is not a text (which then reads as the default):
//   task                      ""  (an item without a task text is not listed)
//   owner                     "Me"
//   raw_quote | rawQuote      null
//   context                   null
//   timestamp | timestamp_str null
//   due_date | dueDate        null
//   due_date_iso | dueDateIso null
//   priority                  "medium"
//   category                  "general"
//   id                        null
//   status                    "todo"
// A present text is kept as it is, the empty one included.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/records/search.hpp"

namespace lumora::action_items {

// The lecture a document belongs to, copied into every item.
struct Owner {
    std::string_view lecture_id;
    std::string_view lecture_title;
};

// A decision text as a task: every leading "[Key Decision]" removed, then white space
// (Unicode) trimmed at both ends. "[Decision]" stays; a blank between two prefixes stops the
// removal.
std::string_view decision_task(std::string_view text);

// The items of a "lecture_intelligence" document, appended to `out` in stored order. When an
// action-item object has no "status" key, "status":"todo" is added to it (also to an item
// that is not listed for want of a task) and the answer is the re-encoded document, to be
// written back; otherwise none. A document that does not parse, or has no array at
// /crm_metadata/action_items, gives nothing and none. Non-objects are skipped.
std::optional<std::string> collect_intelligence(std::string_view content, const Owner& owner,
                                                std::vector<records::LectureActionItem>& out);

// The same answer, always through the whole document's tree. collect_intelligence reads the
// text directly and builds only the action items, turning to this one when a status is
// missing (fuzz targets compare the two).
std::optional<std::string> collect_intelligence_tree(std::string_view content, const Owner& owner,
                                                     std::vector<records::LectureActionItem>& out);

// The listed items of a lecture intelligence document written straight into `out` as the
// task list's JSON objects (the record's keys in its order), each preceded by a comma when
// `count` is not zero; `count` grows by the number written. The text is read once and
// checked as strictly as json::parse does. Gives false, with `out` and `count` as they were,
// whenever the document needs more than that reading: an item without "status" (the
// document is to be rewritten), a "\u" surrogate escape, an exponent or a very long number,
// deep nesting, a repeated "crm_metadata" or "action_items", an escaped key, or anything
// invalid; collect_intelligence then answers for it. `quoted_id` and `quoted_title` are the
// lecture's id and title already written as JSON strings.
bool append_intelligence_items(std::string_view content, std::string_view quoted_id, std::string_view quoted_title,
                               std::string& out, std::size_t& count);

// The items of an "action_items" document, appended to `out`: a text element becomes a task
// (decision_task, listed even when empty) with owner "Me", priority "high", category
// "general", status "todo" and nulls; an object is read as above (and left out without a
// task). Content that is not an array gives nothing. Never changes the document.
void collect_decisions(std::string_view content, const Owner& owner, std::vector<records::LectureActionItem>& out);

// The items of an "action_items" document written into `out` as append_intelligence_items
// does, the same as collect_decisions gives; false, with `out` and `count` as they were, in
// the same cases (except that an object without "status" is read here, as "todo").
bool append_decision_items(std::string_view content, std::string_view quoted_id, std::string_view quoted_title,
                           std::string& out, std::size_t& count);

// `content` with "status" set to `status` in every action-item object whose "task" is a text
// byte-equal to `task` (never trimmed), re-encoded; none when nothing matched, when the
// document does not parse or has the wrong shape, or when the re-encoded text equals
// `content`.
std::optional<std::string> set_intelligence_status(std::string_view content, std::string_view task,
                                                   std::string_view status);

// The same for an "action_items" array: a text whose decision_task equals `task` becomes
// {"owner":"Me","priority":"high","status":status,"task":that task}; an object whose "task"
// text equals `task` gets its "status" set. None when nothing matched or the content is not
// an array.
std::optional<std::string> set_decision_status(std::string_view content, std::string_view task,
                                               std::string_view status);

}  // namespace lumora::action_items
