// The folder cram sheet (export_folder_cram_sheet): for every lecture filed in a folder, its
// newest summary, newest note and flashcards, assembled as Markdown and shown escaped, as
// preformatted text, in a fixed dark page. Reads the library, changes nothing in it.
//
// The Markdown document:
//   "# Collection: {name}\n\n", "**Subject:** {}  \n" and "**Description:** {}  \n" when not NULL, "\n",
//   then "*This collection is empty.*\n" for a folder without lectures, else per lecture
//   (oldest first by created_at, numbered from 1; trashed ones too):
//     "## {n}. {title}\n\n", "### Executive Summary\n{}\n\n" and "### Personal Notes\n{}\n\n" when
//     there is one, "### Key Concepts (Flashcards)\n" with "- **{question}**: {answer}\n" per card
//     (in stored order) and "\n\n" when there is any, then "---\n\n".
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "services/storage/media_scope.hpp"

namespace lumora::exports {

// Errors, in order: the destination check (Io "path must be absolute" / "path contains NUL");
// no folder with the id (read twice: before and after the lectures) is the Database no-rows
// error; a failing folder, lecture list or flashcard query is a Database error; a failing
// summary or note read leaves that block out. Then the folder of dest is created with its
// ancestors and the page written whole (Io errors with the OS text). The reads are separate
// statements without a transaction: summaries, notes and flashcards are read for the whole
// folder at once (three statements) rather than per lecture. Blocks on the pool.
AppResult<void> export_folder_cram_sheet(db::Pool& pool, const storage::MediaScope& scope, const std::string& folder_id,
                                         std::string_view dest);

// The page around the escaped name and document (exposed for tests).
std::string cram_sheet_page(std::string_view folder_name, std::string_view markdown);

}  // namespace lumora::exports
