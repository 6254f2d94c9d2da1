// The two automatic Markdown exports. Both run only when the setting auto_export_markdown is
// exactly "true", and both write into the folder of the setting markdown_export_path, so one
// finished meeting leaves two files there.
//
// The meeting export (auto_export_meeting_markdown) is the last step of the end-of-recording
// pipeline, which ignores its answer, and the body of sync_meeting_to_markdown:
//
//   auto written = exports::auto_export_meeting_markdown(pool, lecture_id);
//   // Ok(none): off or no folder; Ok(path): written; Err: see below.
//
// Its document: "---\n", "title: {yaml_quoted(title)}\n", "date: {yaml_date(createdAt)}\n",
// "tags: [meeting, lumora]\n", "---\n\n", "# {title}\n\n", then each of "## Summary", "## Action
// Items" (every action_items row's content_json as stored, each followed by "\n\n"), "## Notes"
// and "## Transcript" (every piece followed by "\n\n") as "## {}\n\n{text}\n\n" when its text
// is not empty, and "## Visuals\n\n" with a "![Screenshot](assets/{name})\n\n" line per
// screenshot file that exists (copied into `assets` inside the export folder). The file is
// "{date} - {title}.md" (meeting_file_name) in the export folder; when a file of that name
// holds another meeting (its front matter's title and date differ), "{date} - {title} (2).md",
// then (3) and so on. A new name is claimed by creating the file exclusively, so two exports
// at once never share one.
//
// The lecture export of the job worker (auto_export_lecture_markdown) runs after a completed
// lecture-intelligence job and writes the lecture document (markdown.hpp) as "{title}.md"
// (lecture_file_name); its failures are dropped.
//
// Both block on the pool: call them from the blocking pool (or the job worker's thread).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "services/storage/media_scope.hpp"
#include "types/records/settings.hpp"

namespace lumora::exports {

// In order:
// 1. auto_export_markdown: a failing query is a Database error; anything but "true": none.
// 2. markdown_export_path: a failing query is a Database error; no row or a blank value: none.
//    The value is used untrimmed; it must be absolute, hold no NUL and not lie in Settings/
//    or Logs/ of a storage root, otherwise Internal "Failed to write markdown file: {the
//    destination check's text}" (files.hpp).
// 3. When nothing exists at that path the folder is created with its ancestors; failure:
//    Internal "Failed to create export directory: {OS text}".
// 4. get_lecture: its error unchanged; no lecture: Internal "Lecture not found".
// 5. Transcript pieces, newest summary, newest note, action_items rows, screenshot paths: any
//    failing query is a Database error and nothing is written.
// 6. The file is chosen (see above) and written (replaced whole); failure, also a title or
//    date holding a NUL: Internal "Failed to write markdown file: {OS text}" (a file claimed
//    for it is removed). Copied screenshots stay.
// Answers the written file's path.
AppResult<std::optional<std::filesystem::path>> auto_export_meeting_markdown(db::Pool& pool,
                                                                             const storage::MediaScope& scope,
                                                                             const std::string& lecture_id);

// The job worker's export after a completed lecture-intelligence job, given the settings
// snapshot and the documents folder (platform::documents_dir). Nothing unless
// settings.autoExportMarkdown. The folder is settings.markdownExportPath when not empty (not
// trimmed), else "{documents}/LUMORA/Exports" (no documents folder: no export, since a relative
// path is never written). The file is lecture_file_name of the lecture's title, written with
// write_lecture_markdown_export (folders created). On success writes "[QueueWorker]
// Auto-exported markdown to {path}\n" to standard error and answers the path; every failure
// answers none, silently.
std::optional<std::filesystem::path> auto_export_lecture_markdown(
    db::Pool& pool, const storage::MediaScope& scope, const std::string& lecture_id,
    const records::AppSettings& settings, const std::optional<std::filesystem::path>& documents);

}  // namespace lumora::exports
