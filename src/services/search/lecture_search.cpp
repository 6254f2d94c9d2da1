/*
 * Turns user text into FTS5 operands, runs SELECT statements with bound values and copies the rows
 * into records. search_query layers its steps: lecture_fts_search gives the base hits, then in
 * smart mode read_stored_vectors scores the stored embeddings against the embedded query and
 * semantic_additions picks those to append. search_library instead assembles its statement piece
 * by piece in a SqlBuilder and leaves the reading to read_lectures. The calls share no state but
 * the pool, and the functions that run SQL acquire their own connection.
 */
#include "services/search/lecture_search.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "json/codec.hpp"
#include "services/gemini/service.hpp"
#include "services/library/lecture_query.hpp"
#include "services/library/sql_builder.hpp"
#include "services/search/query_text.hpp"
#include "services/search/universal.hpp"

namespace lumora::search {
namespace {

constexpr std::size_t kSemanticCandidates = 10;
constexpr float kSmartThreshold = 0.7f;

// Score × 100 rounded half away from zero, as the universal search writes its percentages.
std::string percent_text(float score) { return std::to_string(std::lround(score * 100.0f)); }

// Compares the query with the whole embeddings table in C++, so the cost grows with the number of
// stored rows. Each blob is decoded, scored and dropped before the next one; what stays in memory
// is one score and two short strings per row.
AppResult<std::vector<ScoredVector>> read_stored_vectors(db::Pool& pool, std::span<const float> query) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare("SELECT source_id, source_type, lecture_id, embedding_blob FROM embeddings");
    std::vector<ScoredVector> out;
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        LUMORA_TRY(auto source_type, row.get<std::string>(1));
        LUMORA_TRY(auto lecture_id, row.get<std::optional<std::string>>(2));
        LUMORA_TRY(auto blob, row.get<std::vector<std::uint8_t>>(3));
        const auto vector = decode_f32_blob(blob);
        // Cosine needs two vectors of the same length. Returning success passes over just this
        // row, where an error would fail the whole read.
        if (vector.size() != query.size()) return {};
        out.push_back({lecture_id.value_or(""), std::move(source_type), cosine_similarity(query, vector)});
        return {};
    }));
    return out;
}

}  // namespace

AppResult<std::vector<records::SearchHit>> lecture_fts_search(db::Pool& pool, std::string_view query) {
    LUMORA_TRY(auto conn, pool.acquire());
    // FTS5's rank is smaller for a better match, so plain ascending order puts the best hit first.
    // The snippet is cut from column 1, counted from zero, and holds at most 64 tokens.
    auto st = conn->prepare(
        "SELECT lecture_id, snippet(search_index, 1, '<b>', '</b>', '...', 64) AS snippet, source_type FROM "
        "search_index WHERE search_index MATCH ? ORDER BY rank LIMIT 20");
    st.bind(1, fts_prefix_expression(query));
    std::vector<records::SearchHit> hits;
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        LUMORA_TRY(auto lecture_id, row.get<std::string>(0));
        LUMORA_TRY(auto snippet, row.get<std::string>(1));
        LUMORA_TRY(auto source_type, row.get<std::string>(2));
        hits.push_back({std::move(lecture_id), std::move(snippet), std::move(source_type)});
        return {};
    }));
    return hits;
}

// The limit of ten counts the rows walked, not the rows taken: if four of the ten best belong to
// lectures already in hits, at most six are added and the eleventh is not looked at. Rows are
// compared with hits alone, so two embeddings of one lecture can both be added.
std::vector<records::SearchHit> semantic_additions(std::vector<ScoredVector> rows,
                                                   std::span<const records::SearchHit> hits) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ScoredVector& a, const ScoredVector& b) { return a.score > b.score; });
    // Holds views into the lectureId strings of hits, so hits must stay unchanged while this set
    // is in use.
    std::set<std::string_view> found;
    for (const auto& h : hits) found.insert(h.lectureId);
    std::vector<records::SearchHit> out;
    for (std::size_t i = 0; i < rows.size() && i < kSemanticCandidates; ++i) {
        const auto& r = rows[i];
        // The comparison is strict, so a score equal to the threshold is left out. A score of
        // 0.876 passes and is shown as 88%.
        if (!(r.score > kSmartThreshold) || found.contains(r.lecture_id)) continue;
        out.push_back({r.lecture_id, "Semantic match (similarity: " + percent_text(r.score) + "%)", r.source_type});
    }
    return out;
}

AppResult<std::vector<records::SearchHit>> search_query(db::Pool& pool, std::string_view query,
                                                        const std::optional<std::string>& mode) {
    if (!mode || *mode != "smart") return lecture_fts_search(pool, query);

    auto fts = lecture_fts_search(pool, query);
    std::vector<records::SearchHit> hits = fts.ok() ? std::move(fts).value() : std::vector<records::SearchHit>{};
    // lecture_fts_search has given its connection back by now, so none is held by this function
    // during the network request.
    auto embedded = gemini::embed_query_gemini(query, pool);
    if (!embedded.ok()) {
        std::fprintf(stderr, "[SearchService] Embedding failed, falling back to FTS5: %s\n",
                     embedded.error().display().c_str());
        return hits;
    }
    auto rows = read_stored_vectors(pool, *embedded);
    if (!rows.ok()) return Err{AppError::internal(rows.error().message())};
    // Must run before the insert below, because the additions are checked against the full-text
    // hits alone. Appending them keeps those hits in front in their own order.
    auto added = semantic_additions(std::move(rows).value(), hits);
    hits.insert(hits.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    return hits;
}

AppResult<std::vector<records::UniversalSearchResult>> folder_search(db::Pool& pool, std::string_view folder_id,
                                                                     std::string_view query) {
    LUMORA_TRY(auto conn, pool.acquire());
    // A full-text row and its lecture share a rowid, which is the join key. The subquery looks one
    // level down, which is why folder_id is bound twice: with folder A holding B and B holding C,
    // a search in A covers A and B but not C.
    auto st = conn->prepare(
        "SELECT l.id AS entity_id, f.title, snippet(lectures_fts, 1, '<b>', '</b>', '...', 64) AS snippet, "
        "l.updated_at, rank AS score FROM lectures_fts f JOIN lectures l ON f.rowid = l.rowid WHERE lectures_fts "
        "MATCH ? AND (l.folder_id = ? OR l.folder_id IN (SELECT id FROM folders WHERE parent_id = ?)) AND "
        "l.trashed_at IS NULL ORDER BY rank LIMIT 50");
    st.bind(1, fts_phrase_operand(query)).bind(2, folder_id).bind(3, folder_id);
    std::vector<records::UniversalSearchResult> out;
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        records::UniversalSearchResult r;
        r.entityType = "lecture";
        LUMORA_TRY(r.entityId, row.get<std::string>(0));
        LUMORA_TRY(r.title, row.get<std::optional<std::string>>(1));
        LUMORA_TRY(r.bodySnippet, row.get<std::optional<std::string>>(2));
        LUMORA_TRY(r.updatedAt, row.get<std::string>(3));
        LUMORA_TRY(auto score, row.get<double>(4));
        // This is the raw FTS5 rank narrowed to float: smaller means better, the reverse of a
        // similarity score.
        r.score = static_cast<float>(score);
        out.push_back(std::move(r));
        return {};
    }));
    return out;
}

namespace {

struct SortColumn {
    std::string_view field;
    library::Sql inner_asc, inner_desc;  // inside the selection (alias l)
    library::Sql outer_asc, outer_desc;  // the listing's ORDER BY
};

// ORDER BY text cannot be a bound parameter, so the requested field only selects an entry here and
// never enters the SQL. The rowid breaks ties and turns with the direction, which makes the
// descending order the exact reverse of the ascending one. Inner and outer clauses of an entry
// must sort alike, or the page would be chosen in one order and listed in another.
constexpr SortColumn kSortColumns[] = {
    {"title", " ORDER BY l.title, l.rowid", " ORDER BY l.title DESC, l.rowid DESC", " ORDER BY title, rowid",
     " ORDER BY title DESC, rowid DESC"},
    {"createdAt", " ORDER BY l.created_at, l.rowid", " ORDER BY l.created_at DESC, l.rowid DESC",
     " ORDER BY created_at, rowid", " ORDER BY created_at DESC, rowid DESC"},
    {"updatedAt", " ORDER BY l.updated_at, l.rowid", " ORDER BY l.updated_at DESC, l.rowid DESC",
     " ORDER BY updated_at, rowid", " ORDER BY updated_at DESC, rowid DESC"},
    {"durationMs", " ORDER BY l.duration_ms, l.rowid", " ORDER BY l.duration_ms DESC, l.rowid DESC",
     " ORDER BY duration_ms, rowid", " ORDER BY duration_ms DESC, rowid DESC"},
};

// The list travels as one JSON array parameter that json_each unfolds, so the SQL text does not
// depend on its length. The clause must end with two parentheses open, IN ( and json_each(, which
// are closed here. An absent list and an empty one both mean no filter.
void filter_list(library::SqlBuilder& q, library::Sql clause, const std::optional<std::vector<std::string>>& values) {
    if (!values || values->empty()) return;
    q.sql(clause).param(json::to_json(*values)).sql("))");
}

// A query such as "--" holds no word, and its prefix expression would match no row. search_library
// asks here first and drops the text condition, so such a query lists lectures as a blank one
// does.
bool has_word(std::string_view query) { return !query_words(query).empty(); }

}  // namespace

AppResult<std::vector<records::Lecture>> search_library(db::Pool& pool, std::string_view query,
                                                        const args::LibraryFilters& filters,
                                                        const args::SortSpec& sort, std::uint32_t limit) {
    const SortColumn* column = nullptr;
    for (const auto& c : kSortColumns)
        if (c.field == sort.field) column = &c;
    if (!column) return Err{AppError::internal(std::string(kUnsupportedSortField))};

    // The selection picks the page's lectures (order and limit inside), so the tags read for
    // it are those of exactly the listed lectures.
    library::LectureSelection selection{
        library::SqlBuilder(" WHERE id IN (SELECT l.id FROM lectures l WHERE l.deleted_at IS NULL"),
        sort.descending ? column->outer_desc : column->outer_asc, true};
    // The calls below extend the subquery left open above, so their order is the order of the SQL:
    // conditions, ORDER BY, LIMIT, and last the parenthesis that closes IN (.
    auto& q = selection.where;
    filter_list(q, " AND l.semester IN (SELECT value FROM json_each(", filters.semesters);
    filter_list(q, " AND l.subject IN (SELECT value FROM json_each(", filters.subjects);
    filter_list(q, " AND l.teacher IN (SELECT value FROM json_each(", filters.teachers);
    if (has_word(query))
        q.sql(" AND l.rowid IN (SELECT rowid FROM lectures_fts WHERE lectures_fts MATCH ")
            .param(fts_prefix_expression(query))
            .sql(")");
    // The inner order decides which lectures survive the limit: titles A, B and C, descending with
    // limit 2, keep C and B. IN passes no order on, so the outer clause sorts the kept rows again.
    q.sql(sort.descending ? column->inner_desc : column->inner_asc)
        .sql(" LIMIT ")
        .param(static_cast<std::int64_t>(limit))
        .sql(")");

    LUMORA_TRY(auto conn, pool.acquire());
    return library::read_lectures(*conn, selection, library::OnTagError::Fail);
}

}  // namespace lumora::search
