// The lecture searches of the search palette and the library: the lecture-level full-text
// search (shared with the memory chat) with its smart mode over stored vectors, the search
// inside one folder, and the filtered library search. Nothing here writes; no statement runs
// in a transaction; every outside value is a bound parameter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "types/args/search.hpp"
#include "types/records/lecture.hpp"
#include "types/records/search.hpp"

namespace lumora::search {

// Up to 20 hits of `search_index` (OCR text of key frames), best rank first: the query's
// words as prefix terms joined by AND (query_text.hpp), one statement; its failure is
// the answer (Database), and a NULL in a result column fails the same way.
AppResult<std::vector<records::SearchHit>> lecture_fts_search(db::Pool& pool, std::string_view query);

// One scored row of `embeddings`.
struct ScoredVector {
    std::string lecture_id;  // "" for NULL
    std::string source_type;
    float score = 0;
};
// The smart mode's additions to `hits`: rows of another length than `query` left out, the
// rest sorted by score (stable), the first ten walked, and a row taken when its score is
// above 0.7 and its lecture is not among `hits`, as "Semantic match (similarity: N%)" (N as
// the universal search rounds it). Scores come from universal.hpp's decoder and cosine.
std::vector<records::SearchHit> semantic_additions(std::vector<ScoredVector> rows,
                                                   std::span<const records::SearchHit> hits);

// search_query: with mode exactly "smart", the full-text hits (a failure counts as none)
// followed by the semantic additions (the query embedded by embed_query_gemini: one request of
// at most 5 s); when the query cannot be embedded, the line
// "[SearchService] Embedding failed, falling back to FTS5: <display text>" goes to standard
// error and the hits are the answer; a failed read of `embeddings` is Internal with the SQL
// layer's text. Any other mode: lecture_fts_search as it answers.
AppResult<std::vector<records::SearchHit>> search_query(db::Pool& pool, std::string_view query,
                                                        const std::optional<std::string>& mode);

// folder_search: up to 50 lectures filed in the folder or one of its direct subfolders whose
// title, notes or tags hold the query as one phrase (`"query*"`, inner quotes doubled: no
// prefix match), best rank first, leaving out lectures whose `trashed_at` is set. Errors:
// Database (a statement failure, a NULL or non-text updated_at).
AppResult<std::vector<records::UniversalSearchResult>> folder_search(db::Pool& pool, std::string_view folder_id,
                                                                     std::string_view query);

inline constexpr std::string_view kUnsupportedSortField = "Unsupported sort field";

// search_library: lectures outside the library's trash, narrowed by each non-empty filter
// list (semester, subject, teacher, exact values) and by the query's words as prefix terms
// over title, notes and tags; ordered by the sort field ("title", "createdAt", "updatedAt",
// "durationMs", then the row order), descending when asked; at most `limit`, with their tags.
// Another field is Internal kUnsupportedSortField before any statement. Errors: Database.
AppResult<std::vector<records::Lecture>> search_library(db::Pool& pool, std::string_view query,
                                                        const args::LibraryFilters& filters,
                                                        const args::SortSpec& sort, std::uint32_t limit);

}  // namespace lumora::search
