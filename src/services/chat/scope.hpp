// A chat scope turned into lecture ids (resolution) and into the bounded context text that an
// AI request over the scope carries. Used by the chat turn, the study actions and the pattern
// and comparison commands; read only, one pooled connection per statement, no transaction.
//
//   LUMORA_TRY(auto ids, chat::resolve_scope_lecture_ids(pool, scope));
//   LUMORA_TRY(auto context, chat::build_scope_context(pool, scope, question));
//   // context.text: "[LECTURE: Title]\nSUMMARY: …\nRELEVANT TRANSCRIPT EXCERPT: …\n\n…"
//
// The text comes from the full-text table `lectures_fts` (title, summary, transcript), not from
// the lecture tables. Lengths are UTF-8 bytes; every cut backs off to a character boundary.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "services/chat/search_words.hpp"
#include "types/args/chat.hpp"

namespace lumora::chat {

inline constexpr std::size_t kContextBudget = 100'000;  // several lectures; one transcript alone
inline constexpr std::size_t kTranscriptCut = 30'000;   // each transcript of several lectures
inline constexpr int kContextRowLimit = 20;             // rows of the several-lecture query

inline constexpr std::string_view kEmptyScopeText = "No lectures found in this scope.";

struct ScopeContext {
    std::string text;                      // the context, or one of the two fixed answers
    std::vector<std::string> lecture_ids;  // lectures whose block `text` holds, in order
    bool truncated = false;                // a transcript was cut or a block left out
};

// lecture: the id alone; multi_lecture: the ids as given (order, duplicates); folder: live
// lectures filed in the folder or in one of its direct subfolders; subject, semester: live
// lectures whose column equals the name exactly; library: every live lecture. "Live" means
// `deleted_at IS NULL`; lecture and multi_lecture touch no table. The database order, no
// limit; NULL ids are skipped. Error: the query's Database error.
AppResult<std::vector<std::string>> resolve_scope_lecture_ids(db::Pool& pool, const args::ChatScope& scope);

// Whether the question, fully lower-cased, contains "how many lectures".
bool is_count_question(std::string_view question);

// The context of a scope for a question (which may be empty):
//   no ids                   → "No lectures found in this scope."
//   a count question         → "There are {n} lectures in this scope.", every resolved id
//   one id                   → its index row's block (transcript cut to 100,000 bytes)
//   several ids              → up to 20 matching rows, best first (no words: no match, no
//                              order), each block's transcript cut to 30,000 bytes, blocks
//                              added while the text stays within 100,000 bytes; the first
//                              block that does not fit ends the text
// Error: AppError Database of a failing statement (display "Database error: …").
AppResult<ScopeContext> build_scope_context(db::Pool& pool, const args::ChatScope& scope, std::string_view question);

}  // namespace lumora::chat
