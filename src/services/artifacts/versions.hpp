// Versioned lecture artifacts: which rows a lecture has, which row of a type is current, and
// how a new version is appended. Also the one representation of a `summaries` row written
// beside an artifact.
//
//   LUMORA_TRY(auto current, artifacts::current_artifact(pool, lecture_id, "summary"));
//   if (current) use(current->contentJson);
//   LUMORA_TRY(auto version, artifacts::append_artifact_version(pool, {lecture_id, type, content,
//                                                                       artifacts::kRegeneratedModel}));
//
// The current artifact of a (lecture, type) pair is the row with status 'done' and the
// highest version; equal versions (translations are always 1) are decided by the latest
// generated_at, then by the latest inserted row (kCurrentArtifactOrder). Rows of other
// statuses ('pending', 'generating', 'error', the job queue's own) are never current.
//
// `summaries.generated_at` is written by every writer as integer milliseconds since the Unix
// epoch (never the column's date-time text default, which SQLite sorts above every integer),
// so "newest by generated_at" holds across the pipeline, summary_generate and regeneration.
//
// Errors: the database's, as Database ("Database error: …"), unless said otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "types/records/search.hpp"

namespace lumora::db {
class Pool;
class Connection;
}  // namespace lumora::db

namespace lumora::artifacts {

// Label stored as model_used by regeneration, whatever provider answered.
inline constexpr std::string_view kRegeneratedModel = "gemini-2.0-flash-lite";

// The ORDER BY of every current-artifact read (over rows already limited to status 'done').
inline constexpr std::string_view kCurrentArtifactOrder = "ORDER BY version DESC, generated_at DESC, rowid DESC";

// One summary per artifact type of the lecture, types in byte order: the highest version and
// the latest generated_at of the type's rows of every status (two independent maxima), and the
// status of its newest row (highest version, then generated_at, then the latest inserted). A
// lecture without rows, or an unknown lecture, gives an empty list.
AppResult<std::vector<records::ArtifactSummary>> list_artifacts(db::Pool& pool, std::string_view lecture_id);

// The current artifact of the type (above), none when the type has no 'done' row.
AppResult<std::optional<records::LectureArtifact>> current_artifact(db::Pool& pool, std::string_view lecture_id,
                                                                    std::string_view artifact_type);
AppResult<std::optional<records::LectureArtifact>> current_artifact(db::Connection& conn,
                                                                    std::string_view lecture_id,
                                                                    std::string_view artifact_type);

struct NewVersion {
    std::string_view lecture_id;
    std::string_view artifact_type;
    std::string_view content_json;
    std::string_view model_used;
    std::optional<std::int64_t> generated_at;  // none: the clock, in epoch milliseconds
};

// Appends a 'done' row with a new UUID v4 id whose version is one more than the highest
// version of the pair over rows of every status (1 for the first). The version is computed
// inside the INSERT, in one BEGIN IMMEDIATE transaction, so concurrent appends of one pair
// (from this process or another one on the same file) each get a version of their own.
// Answers the new row's version. A plain INSERT: the search index triggers see the row.
AppResult<std::int64_t> append_artifact_version(db::Pool& pool, const NewVersion& row);

// INSERT OR REPLACE of a summaries row: a new UUID v4 id, the lecture, `content`, generated_at
// = epoch milliseconds now, `model_used`. (`summaries` feeds no search index.)
AppResult<void> insert_summary_row(db::Pool& pool, std::string_view lecture_id, std::string_view content,
                                   std::string_view model_used);

}  // namespace lumora::artifacts
