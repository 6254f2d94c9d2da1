// The shareable page of one meeting (generate_magic_link_html): a self-contained HTML file that
// shows the lecture's title, its AI summary and its transcript, for opening offline in any
// browser.
//
// The page inlines everything it needs, so it reaches no outside address: Debian's marked
// (libjs-marked) and DOMPurify (node-dompurify) scripts, linked into the program at build time
// (cmake/export_assets.cmake), and a style sheet of our own (share_page.css) with the page's
// utility classes. A content-security policy forbids every network request as a second guard.
//
// Its script sets the title as text, and the summary and each transcript block as
// DOMPurify.sanitize(marked.parse(…)), so Markdown from AI or transcript text cannot run script.
// The three values sit in the script as JSON with every "<" written as \u003c:
//   titleText      the title, a JSON string
//   summaryRaw     content_json of the lecture's first done 'summary' artifact, as a JSON string
//                  ("" without one)
//   transcriptRaw  content_json of the first done 'transcript_blocks' artifact as the JSON value it
//                  holds ([] without one; a text the strict parser refuses goes in as a string)
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "services/storage/media_scope.hpp"

namespace lumora::exports {

// The page of the lecture; with `dest`, also written there (its folder created with its
// ancestors). Errors: the destination check first, then Internal "Lecture not found", a failing
// query as a Database error, and the folder and file writes. The destination's errors are
// Internal with their text alone ("path must be absolute", the OS text). Blocks on the pool.
AppResult<std::string> magic_link_page(db::Pool& pool, const storage::MediaScope& scope, const std::string& lecture_id,
                                       const std::optional<std::string>& dest);

// The page around the three values (exposed for tests).
std::string share_page(std::string_view title, std::string_view summary_json, std::string_view transcript_json);

// `text` as a script-safe JSON string literal, and a JSON text made script-safe: every "<" as
// \u003c (in valid JSON a "<" can only stand inside a string).
std::string script_json_string(std::string_view text);
std::string script_json_value(std::string_view stored_json);

// The inlined scripts and style sheet (for tests).
std::string_view marked_script();
std::string_view purify_script();
std::string_view share_page_style();

}  // namespace lumora::exports
