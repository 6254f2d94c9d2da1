/*
 * Answers one search query in two stages that share a single response object. The full-text pass
 * streams rows in the requested order and sorts each into a per-type list, an overall list, or
 * just a count. If the overall list stays empty and the query is not blank, the semantic pass
 * embeds the query, scores the stored vectors in memory and appends its hits to that overall list
 * alone. A full-text failure ends the search with an error, while a semantic failure just adds
 * nothing.
 */
#include "services/search/universal.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/time.hpp"
#include "core/white_space.hpp"
#include "database/pool.hpp"
#include "json/writer.hpp"
#include "services/gemini/service.hpp"
#include "services/search/query_text.hpp"

namespace lumora::search {
namespace {

using records::UniversalSearchResponse;
using records::UniversalSearchResult;

// result_of_row reads these columns by position, so a change to the select list must be matched
// there. Columns 3 and 4 inside snippet() are positions in the index table, not in this list.
constexpr std::string_view kSelect =
    "SELECT m.entity_type, m.entity_id, m.parent_lecture_id, m.updated_at, m.popularity_score, fts.title, "
    "snippet(global_search_index, 3, '<b>', '</b>', '...', 64) as title_snippet, "
    "snippet(global_search_index, 4, '<b>', '</b>', '...', 64) as body_snippet, fts.rank "
    "FROM global_search_index fts JOIN search_index_meta m ON fts.entity_type = m.entity_type AND fts.entity_id = "
    "m.entity_id WHERE global_search_index MATCH ?1";

std::string_view order_by(args::SearchSort sort) {
    switch (sort) {
        case args::SearchSort::Newest: return " ORDER BY m.updated_at DESC";
        case args::SearchSort::Oldest: return " ORDER BY m.updated_at ASC";
        case args::SearchSort::Alphabetical: return " ORDER BY fts.title ASC";
        case args::SearchSort::Popularity: return " ORDER BY m.popularity_score DESC";
        case args::SearchSort::Relevance:
        case args::SearchSort::Duration: break;
    }
    // FTS5 ranks are lower for better matches, so ascending order puts the best first. Duration
    // has no ordering of its own here and is treated as Relevance.
    return " ORDER BY fts.rank";
}

// The statement text from fixed fragments only: 2 × 2 × 5 shapes, each cached by the connection.
std::string statement_text(bool by_type, bool favorites_only, args::SearchSort sort) {
    std::string sql(kSelect);
    if (by_type) sql += " AND m.entity_type IN (SELECT value FROM json_each(?2))";
    if (favorites_only) sql += " AND m.is_favorite = 1";
    sql += order_by(sort);
    // The parameters carry explicit numbers, so the limit stays ?3 even when the type filter, and
    // with it ?2, is left out.
    sql += " LIMIT ?3";
    return sql;
}

// A text column, or none when it is NULL or holds another type.
std::optional<std::string> lenient_text(const db::Statement& row, int column) {
    auto v = row.opt_text(column);
    if (!v.ok()) return std::nullopt;
    return std::move(*v);
}

// Type, id and update time are required, and a failure to read one fails the whole search; parent,
// title and snippet just become empty.
AppResult<UniversalSearchResult> result_of_row(const db::Statement& row) {
    UniversalSearchResult r;
    LUMORA_TRY(r.entityType, row.text(0));
    LUMORA_TRY(r.entityId, row.text(1));
    r.parentLectureId = lenient_text(row, 2);
    LUMORA_TRY(r.updatedAt, row.text(3));
    r.title = lenient_text(row, 5);
    r.bodySnippet = lenient_text(row, 7);
    // This is the raw FTS5 rank, where lower is better. Semantic hits put a similarity in the same
    // field, where higher is better, so the two scores cannot be compared.
    r.score = static_cast<float>(sqlite3_column_double(row.handle(), 8));
    return r;
}

AppResult<void> full_text_pass(db::Pool& pool, std::string_view query, const args::SearchFilters& filters,
                               args::SearchSort sort, std::uint32_t limit_per_type, UniversalSearchResponse& out) {
    // An empty type list means no filter, the same as an absent one; otherwise json_each over an
    // empty array would match nothing.
    const bool by_type = filters.entityTypes && !filters.entityTypes->empty();
    const bool favorites_only = filters.favoritesOnly.value_or(false);
    const std::uint64_t limit = std::uint64_t{limit_per_type} * 5;
    const std::uint64_t best_cap = std::uint64_t{limit_per_type} * 2;

    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(statement_text(by_type, favorites_only, sort));
    st.bind(1, fts_prefix_expression(query));
    if (by_type) {
        // Builds for example ["lecture","note"]. One bound array keeps the statement text the same
        // for any number of types, and the quoting keeps special characters inside their string.
        std::string types = "[";
        for (const auto& t : *filters.entityTypes) {
            if (types.size() > 1) types += ',';
            json::append_quoted(types, t);
        }
        types += ']';
        st.bind(2, types);
    }
    st.bind(3, static_cast<std::int64_t>(limit));

    // Position over all types together, unlike the per-type list sizes. With limit_per_type 10 the
    // statement returns at most 50 rows: the first 20 go to bestOverall, and a type's 11th row at
    // position 30 is only counted.
    std::uint64_t index = 0;
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        LUMORA_TRY(auto type, row.text(0));
        auto& count = out.totalCounts[type];
        ++count;
        auto [it, created] = out.resultsByType.try_emplace(type);
        const bool into_type = it->second.size() < limit_per_type;
        const bool into_best = index < best_cap;
        ++index;
        if (!into_type && !into_best) {
            if (created) out.resultsByType.erase(it);
            return {};
        }
        // Built only for rows that will be kept; the counting above needs no more than the type
        // column.
        LUMORA_TRY(auto r, result_of_row(row));
        if (into_type && into_best) {
            it->second.push_back(r);
            out.bestOverall.push_back(std::move(r));
        } else if (into_type) {
            it->second.push_back(std::move(r));
        } else {
            out.bestOverall.push_back(std::move(r));
        }
        if (it->second.empty()) out.resultsByType.erase(it);
        return {};
    }));
    return {};
}

// One embeddings row held in memory, so the connection can go back to the pool before scoring
// starts.
struct StoredVector {
    std::string source_id;
    std::string source_type;
    std::optional<std::string> lecture_id;
    std::vector<float> values;
};

AppResult<std::vector<StoredVector>> read_embeddings(db::Pool& pool) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare("SELECT source_id, source_type, lecture_id, embedding_blob FROM embeddings");
    std::vector<StoredVector> all;
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        StoredVector v;
        LUMORA_TRY(v.source_id, row.text(0));
        LUMORA_TRY(v.source_type, row.text(1));
        LUMORA_TRY(v.lecture_id, row.opt_text(2));
        LUMORA_TRY(auto blob, row.get<std::vector<std::uint8_t>>(3));
        v.values = decode_f32_blob(blob);
        all.push_back(std::move(v));
        return {};
    }));
    return all;
}

// Works on a best-effort basis: a failed embedding or table read returns with best untouched. It
// receives neither the filters nor the sort, so hits come from all source types, ordered by
// similarity.
void semantic_pass(db::Pool& pool, std::string_view query, std::uint32_t limit_per_type,
                   std::vector<UniversalSearchResult>& best) {
    auto vector = gemini::embed_query_gemini(query, pool);
    if (!vector.ok()) return;
    auto stored = read_embeddings(pool);
    if (!stored.ok()) return;

    struct Scored {
        float similarity;
        // Points into the vector held by stored, which must not be changed or moved while scored
        // is in use.
        const StoredVector* row;
    };
    std::vector<Scored> scored;
    for (const auto& row : *stored) {
        // cosine_similarity would quietly compare just the shared leading part, so vectors of
        // another length are skipped here.
        if (row.values.size() != vector->size()) continue;
        scored.push_back({cosine_similarity(*vector, row.values), &row});
    }
    // The stable sort keeps equal similarities in the order the table returned them.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored& a, const Scored& b) { return a.similarity > b.similarity; });
    if (scored.size() > limit_per_type) scored.resize(limit_per_type);
    for (const auto& s : scored) {
        // The comparison is strict, so a similarity equal to the threshold is dropped; the negated
        // form also drops NaN.
        if (!(s.similarity > kSemanticThreshold)) continue;
        UniversalSearchResult r;
        r.entityType = s.row->source_type;
        r.entityId = s.row->source_id;
        r.parentLectureId = s.row->lecture_id;
        r.title = semantic_match_title(s.similarity);
        r.score = s.similarity;
        // The rows read from embeddings carry no timestamp, so this is the time of the search, not
        // of the source's last change.
        r.updatedAt = timeutil::rfc3339_utc_now();
        best.push_back(std::move(r));
    }
}

}  // namespace

// For {3, 4} and {4, 3} the dot product is 24 and both squared lengths are 25, giving 24 / (5 × 5)
// = 0.96. The zero check keeps a zero vector from dividing by zero.
float cosine_similarity(std::span<const float> a, std::span<const float> b) {
    float dot = 0, na = 0, nb = 0;
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    if (na == 0.0f || nb == 0.0f) return 0.0f;
    return dot / (std::sqrt(na) * std::sqrt(nb));
}

std::vector<float> decode_f32_blob(std::span<const std::uint8_t> bytes) {
    std::vector<float> out(bytes.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint8_t* p = bytes.data() + i * 4;
        // Assembling the value by shifts makes the result independent of the host's byte order: 00
        // 00 80 3F becomes 0x3F800000, which is 1.0. memcpy then reinterprets the bits without
        // breaking aliasing rules.
        const std::uint32_t bits = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                   std::uint32_t{p[3]} << 24;
        std::memcpy(&out[i], &bits, sizeof bits);
    }
    return out;
}

// For example, 0.876 becomes 87.6 and is written as "Semantic Match (88%)".
std::string semantic_match_title(float similarity) {
    const float percent = similarity * 100.0f;
    return "Semantic Match (" + std::to_string(std::lround(percent)) + "%)";
}

AppResult<UniversalSearchResponse> universal_search_query(db::Pool& pool, std::string_view query,
                                                         const args::SearchFilters& filters, args::SearchSort sort,
                                                         std::uint32_t limit_per_type) {
    const auto start = std::chrono::steady_clock::now();
    UniversalSearchResponse out;
    LUMORA_CHECK(full_text_pass(pool, query, filters, sort, limit_per_type, out));

    // With a limit above 0 the first full-text row always enters bestOverall, so empty means that
    // no row matched. The blank check spares an embedding request for a query with nothing to
    // embed.
    if (out.bestOverall.empty() && !text::is_blank(query)) semantic_pass(pool, query, limit_per_type, out.bestOverall);

    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    const std::string line = "[SearchService] universal_search for '" + std::string(query) + "' completed in " +
                             std::to_string(ms) + " ms\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return out;
}

}  // namespace lumora::search
