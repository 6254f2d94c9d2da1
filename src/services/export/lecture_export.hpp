// The lecture export: one lecture to one file the user chose, as "pdf", "html", "json" or
// "markdown" (export_lecture).
//
// - "markdown": write_lecture_markdown_export (markdown.hpp).
// - "html": the lecture document (screenshots copied into `assets` beside dest, though the
//   page shows no images), escaped into a fixed dark page as preformatted text.
// - "pdf": render_lecture_pdf (pdf.hpp) with the title, newest summary and transcript.
// - "json": the record below, pretty-printed (two spaces, keys in byte order at every level):
//     artifacts    {type: content_json parsed, or the stored text as a string}; of several rows
//                  of one type the later one (by rowid) wins
//     course, semester, teacher, title, id   the lecture's columns
//     createdAt    created_at without its offset (naive_iso_text), a form it does not know
//                  kept as stored, null for NULL
//     notes, summary  the newest note's and summary's content, or null
//     screenshots  [{capturedAt, filePath, isKeyFrame}] by captured_at; isKeyFrame is true for
//                  a non-zero number, false for 0, NULL or anything else
//     transcript   load_full_transcript
//
// Order of failures: an unknown format ("Unsupported export format", Internal) before
// anything else, then the destination check (Io "path must be absolute" / "path contains NUL"),
// then the reads and writes. An unknown lecture is the Database no-rows error; a failing
// artifact query fails "json" (Database); other failing queries leave their part out (null or
// []); folder and file failures are Io errors with the OS text; a PDF writer failure is
// Internal with its text. Parent folders of dest are created. Nothing is written to the
// database. Blocks on the pool: call it from the blocking pool.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "services/storage/media_scope.hpp"

namespace lumora::exports {

AppResult<void> export_lecture_file(db::Pool& pool, const storage::MediaScope& scope, const std::string& lecture_id,
                                    std::string_view format, std::string_view dest);

// The "html" page around an escaped title and document (exposed for tests).
std::string lecture_html_page(std::string_view title, std::string_view markdown);

}  // namespace lumora::exports
