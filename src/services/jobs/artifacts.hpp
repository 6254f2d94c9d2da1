// Status rows and the stored lecture intelligence in `lecture_artifacts`.
//
// The table is append-mostly: several rows of one lecture and type stand side by side (one per
// status change, one per run), and each reader picks its row. Lookups here that take "the" row
// of several take the earliest inserted one (ORDER BY rowid), never whatever the store returns
// first.
//
//   (void)jobs::upsert_artifact_status(pool, lecture_id, "lecture_intelligence", "pending", "{}");
//   LUMORA_TRY(auto stored, jobs::get_cached_lecture_intelligence(pool, lecture_id));
//   if (stored) use(*stored);                           // none: no done row, or not JSON
//
// Both block on the pool: call them from the blocking pool or the job worker's thread. No
// transaction: each is one statement.
#pragma once

#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "json/value.hpp"

namespace lumora::jobs {

// The model every AI-made and progress row names.
inline constexpr const char* kArtifactModel = "gemini-2.0-flash-lite";

// Adds one row (a new id each call, so equal calls add equal rows side by side): the lecture,
// the type, `content_json` as given, generated_at = now in Unix milliseconds, model
// kArtifactModel, version 1, `status`. The insert keeps an ON CONFLICT(id) clause that never
// applies. A database failure is Internal with the database's own text ("Internal error:
// error returned from database: …"), e.g. the foreign key of an unknown lecture.
AppResult<void> upsert_artifact_status(db::Pool& pool, const std::string& lecture_id, const std::string& artifact_type,
                                       const std::string& status, const std::string& content_json);

// The content of the lecture's earliest done lecture_intelligence row, parsed (objects hold
// their keys in byte order). None when there is no such row or its content is not one JSON
// document. A failing query or a content that is not text: Database.
AppResult<std::optional<json::Value>> get_cached_lecture_intelligence(db::Pool& pool, const std::string& lecture_id);

}  // namespace lumora::jobs
