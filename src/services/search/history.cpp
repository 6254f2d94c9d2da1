/*
 * Reads and writes the search history, the palette's suggestions and the recently viewed lectures,
 * using plain statements on a pooled connection. Each search adds its own history row; repeats are
 * folded only when the list is read, so pinning works by query text and not by row. The recently
 * viewed functions wrap their errors through internal_on_error, while the history and suggestion
 * functions return them as they come.
 */
#include "services/search/history.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"
#include "services/search/lecture_operands.hpp"

namespace lumora::search {

AppResult<void> record_search_history(db::Pool& pool, std::string_view query, std::uint32_t result_count) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_CHECK(conn->prepare("INSERT INTO search_history (id, query, result_count, created_at) VALUES (?, ?, ?, "
                               "CURRENT_TIMESTAMP)")
                     .bind(1, ids::new_uuid_v4())
                     .bind(2, query)
                     .bind(3, result_count)
                     .execute());
    return {};
}

AppResult<void> pin_search(db::Pool& pool, std::string_view query, bool pinned) {
    LUMORA_TRY(auto conn, pool.acquire());
    // The list shows one row for each text, so the flag goes to all rows with that text. Pinning
    // just the visible one would let a general clear delete the others. Matching no row is a
    // success.
    LUMORA_CHECK(
        conn->prepare("UPDATE search_history SET is_pinned = ? WHERE query = ?").bind(1, pinned).bind(2, query).execute());
    return {};
}

AppResult<void> clear_search_history(db::Pool& pool, const std::optional<std::string>& entry_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    if (entry_id) {
        LUMORA_CHECK(conn->prepare("DELETE FROM search_history WHERE id = ?").bind(1, *entry_id).execute());
    } else {
        LUMORA_CHECK(conn->prepare("DELETE FROM search_history WHERE is_pinned = 0").execute());
    }
    return {};
}

AppResult<std::vector<records::SearchHistoryEntry>> list_search_history(db::Pool& pool, std::uint32_t limit) {
    LUMORA_TRY(auto conn, pool.acquire());
    // Within each text the rows are numbered from the newest, and number 1 is kept. With "dna" at
    // 10:00 and 10:05 and "rna" at 10:03, the result is the later "dna", then "rna". The subquery
    // exports rowid as row_no because the outer query needs it to break ties.
    auto st = conn->prepare(
        "SELECT id, query FROM (SELECT id, query, created_at, rowid AS row_no, row_number() OVER (PARTITION BY query "
        "ORDER BY created_at DESC, rowid DESC) AS newest FROM search_history) WHERE newest = 1 "
        "ORDER BY created_at DESC, row_no DESC LIMIT ?");
    st.bind(1, limit);
    std::vector<records::SearchHistoryEntry> out;
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        LUMORA_TRY(auto id, row.get<std::string>(0));
        LUMORA_TRY(auto query, row.get<std::string>(1));
        out.push_back({std::move(id), std::move(query)});
        return {};
    }));
    return out;
}

AppResult<std::vector<records::SearchSuggestion>> get_search_suggestions(db::Pool& pool, std::string_view partial) {
    LUMORA_TRY(auto conn, pool.acquire());
    std::vector<records::SearchSuggestion> out;

    auto history = conn->prepare(
        "SELECT DISTINCT query FROM search_history WHERE query LIKE ? ORDER BY created_at DESC LIMIT 3");
    // The wildcards are part of the bound value. Empty input gives "%%", which matches every
    // stored query.
    history.bind(1, "%" + std::string(partial) + "%");
    LUMORA_CHECK(history.each_row([&](const db::Statement& row) -> AppResult<void> {
        LUMORA_TRY(auto text, row.get<std::string>(0));
        out.push_back({std::move(text), "history"});
        return {};
    }));

    auto titles = conn->prepare(
        "SELECT title, entity_type FROM global_search_index WHERE global_search_index MATCH ? ORDER BY rank LIMIT 4");
    // MATCH parses its operand as a query expression even when it is bound, so the typed text goes
    // through suggestion_phrase first.
    titles.bind(1, suggestion_phrase(partial));
    LUMORA_CHECK(titles.each_row([&](const db::Statement& row) -> AppResult<void> {
        LUMORA_TRY(auto title, row.get<std::optional<std::string>>(0));
        LUMORA_TRY(auto type, row.get<std::string>(1));
        // Kinds indexed without a title, such as transcripts and notes, can match by their body.
        // They use up places in the limit of four, so fewer titles may come back.
        if (title && !title->empty()) out.push_back({std::move(*title), std::move(type)});
        return {};
    }));
    return out;
}

AppResult<void> recently_viewed_add(db::Pool& pool, std::string_view lecture_id) {
    // The lambda gathers every failure, from acquiring the connection to executing, so that a
    // single internal_on_error call converts them all.
    auto run = [&]() -> AppResult<void> {
        LUMORA_TRY(auto conn, pool.acquire());
        LUMORA_CHECK(conn->prepare("INSERT OR REPLACE INTO recently_viewed (lecture_id, viewed_at) VALUES (?, ?)")
                         .bind(1, lecture_id)
                         .bind(2, timeutil::now_epoch_ms())
                         .execute());
        return {};
    };
    return internal_on_error(run());
}

AppResult<std::vector<records::RecentlyViewedItem>> recently_viewed_list(db::Pool& pool) {
    auto run = [&]() -> AppResult<std::vector<records::RecentlyViewedItem>> {
        LUMORA_TRY(auto conn, pool.acquire());
        // A view whose lecture row is gone also passes the filter: the left join gives it a NULL
        // deleted_at, and it is listed without a title.
        auto st = conn->prepare(
            "SELECT rv.lecture_id, rv.viewed_at, l.title FROM recently_viewed rv LEFT JOIN lectures l ON l.id = "
            "rv.lecture_id WHERE l.deleted_at IS NULL ORDER BY rv.viewed_at DESC, rv.rowid DESC LIMIT 20");
        std::vector<records::RecentlyViewedItem> out;
        LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
            LUMORA_TRY(auto id, row.get<std::optional<std::string>>(0));
            LUMORA_TRY(auto viewed_at, row.get<std::int64_t>(1));
            LUMORA_TRY(auto title, row.get<std::optional<std::string>>(2));
            out.push_back({id.value_or(""), viewed_at, std::move(title)});
            return {};
        }));
        return out;
    };
    return internal_on_error(run());
}

}  // namespace lumora::search
