// The lecture Markdown document: everything the library holds about one lecture (title and
// course lines, newest summary and note, every artifact rendered, transcript, screenshots) as
// one Markdown text, and the file export of it.
//
// Callers: export_lecture's "markdown" (write_lecture_markdown_export) and "html"
// (build_lecture_markdown) formats, and the job worker after a completed lecture-intelligence
// job (auto_export_lecture_markdown, meeting_export.hpp).
//
// Every function blocks on the pool: call them from the blocking pool.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "services/storage/media_scope.hpp"

namespace lumora::exports {

// The storage root's Data folder (the open database's folder): relative screenshot paths are
// found below it.
std::filesystem::path data_folder(const db::Pool& pool);

// The lecture's title; the Database no-rows error for an unknown id.
AppResult<std::string> read_lecture_title(db::Pool& pool, const std::string& lecture_id);

// The lecture's screenshot paths as stored, by captured_at (then as stored). Database error.
AppResult<std::vector<std::string>> read_screenshot_paths(db::Pool& pool, const std::string& lecture_id);

// The lecture's transcript pieces, oldest first, joined by "\n\n"; "" without pieces and also
// when the query fails. Never fails.
std::string load_full_transcript(db::Pool& pool, const std::string& lecture_id);

// The document of the lecture:
//   "# {title}\n\n", "**Course:** {}  \n" / "**Semester:** {}  \n" / "**Teacher:** {}  \n" for each
//   non-NULL column, "\n", then "## Summary\n\n{}\n\n" and "## Notes\n\n{}\n\n" when a row exists
//   (also an empty one), "## Artifacts\n\n" with every artifact row (render_artifact; ordered by
//   type, then as stored), "## Transcript\n\n{}\n" when the transcript is not empty, and
//   "## Visuals\n\n" with "![Screenshot]({link})\n\n" per placed screenshot when the lecture has
//   screenshot rows.
// With `output_path` (the file the document is meant for; not touched), the screenshots are
// copied into the folder `assets` beside it (only those `scope` admits) and linked as "assets/{name}"
// (place_screenshots). The only error is the lecture row's: Database, "no rows returned by a query that expected to
// return at least one row" for an unknown id; then nothing is read or copied. Any other failing
// query leaves its section out.
AppResult<std::string> build_lecture_markdown(db::Pool& pool, const storage::MediaScope& scope,
                                              const std::string& lecture_id,
                                              const std::optional<std::filesystem::path>& output_path);

// Builds the document for `output_path` (copying the screenshots), creates the folder that
// holds it with all missing ancestors and writes it there (write_whole_file). Errors: the
// destination check (before anything is read) and the folder and file writes as Io errors
// with the OS text; the builder's error unchanged.
AppResult<void> write_lecture_markdown_export(db::Pool& pool, const storage::MediaScope& scope,
                                              const std::string& lecture_id, std::string_view output_path);

// One artifact row: "### {TYPE}\n\n" (type with "_" as blanks, upper-cased with the full Unicode
// mapping of the root locale) and its content by kind: an object's members in byte order of
// their names as "**{name}**: {text}\n\n", an array's elements as "- {text}\n" and one "\n", a
// string's value and "\n\n", anything else (other JSON values, invalid JSON) the stored text
// and "\n\n". The text of a value is a string's value, else its compact JSON.
std::string render_artifact(std::string_view type, std::string_view content_json);

}  // namespace lumora::exports
