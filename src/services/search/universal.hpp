// The universal search of the palette: one full-text statement over the universal index
// (global_search_index joined to search_index_meta), grouped by entity type; only when it finds
// nothing for a query with a visible character, a semantic pass over the stored vectors.
//
//   LUMORA_TRY(auto response, search::universal_search_query(pool, "k-means", filters, sort, 10));
//
// The query becomes the prefix expression of query_text.hpp, bound as the MATCH parameter; the
// entity types of the filter are bound as one JSON array. The statement is limited to
// limitPerType × 5 rows (computed in 64 bits); each type keeps its first limitPerType rows,
// totalCounts counts every returned row of the type, bestOverall holds the first
// limitPerType × 2 rows. subject, folder and dateRange are carried and do not filter.
//
// Semantic pass: the query as received goes to embed_query_gemini (one request of at most 5 s:
// call this from the blocking pool); every stored vector of the same length is compared
// by cosine similarity (32-bit floats), the best limitPerType kept, those above 0.65 appended
// to bestOverall as "Semantic Match (N%)" (N = similarity × 100 rounded half away from zero).
// A failing embedding or an unreadable embeddings table leaves the full-text answer.
//
// Writes "[SearchService] universal_search for '<query>' completed in <ms> ms" to standard
// error after the semantic step. Errors: the statement's Database error (nothing is logged).
// No transaction, no lock; connections are borrowed per statement and never held across the
// embedding request.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"
#include "types/args/search.hpp"
#include "types/records/search.hpp"

namespace lumora::db {
class Pool;
}

namespace lumora::search {

inline constexpr float kSemanticThreshold = 0.65f;

AppResult<records::UniversalSearchResponse> universal_search_query(db::Pool& pool, std::string_view query,
                                                                  const args::SearchFilters& filters,
                                                                  args::SearchSort sort,
                                                                  std::uint32_t limit_per_type);

// Cosine similarity of two vectors of one length, accumulated in float in index order; 0 when
// either squared length is 0.
float cosine_similarity(std::span<const float> a, std::span<const float> b);

// A stored vector: consecutive little-endian 32-bit floats; a trailing 1 to 3 bytes are ignored.
std::vector<float> decode_f32_blob(std::span<const std::uint8_t> bytes);

// "Semantic Match (N%)" for a similarity (N: similarity × 100 as a float, rounded half away
// from zero, written in plain digits).
std::string semantic_match_title(float similarity);

}  // namespace lumora::search
