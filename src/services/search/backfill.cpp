#include "services/search/backfill.hpp"

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "database/pool.hpp"

namespace lumora::search {
namespace {

struct CommandEntry {
    const char* id;
    const char* title;
    const char* body;
};

const CommandEntry kCommands[] = {
    {"cmd_settings", "Settings", "Open application settings configuration preferences"},
    {"cmd_record", "Start Recording", "Start a new lecture recording capture"},
    {"cmd_search", "Universal Search", "Search across everything in LUMORA"},
    {"cmd_theme", "Switch Theme", "Toggle dark mode light mode appearance"},
};

// The lookup row of the full-text row this connection inserted last.
AppResult<void> add_rowid_of_last_insert(db::Connection& conn) {
    LUMORA_CHECK(
        conn.prepare("INSERT INTO global_search_rowids(fts_rowid, entity_type, entity_id) "
                     "SELECT rowid, entity_type, entity_id FROM global_search_index WHERE rowid = last_insert_rowid()")
            .execute());
    return {};
}

std::string placeholders(std::size_t n) {
    std::string s;
    s.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
    return s;
}

// One batch inside one short write transaction: the ids still missing, then both inserts.
// Selecting and inserting under the same write lock means a concurrent backfill, rebuild or
// trigger cannot index the same row in between (which would leave a duplicate full-text row
// and fail the meta insert). Yields the number of rows indexed (0: the kind is done).
AppResult<std::size_t> index_one_batch(db::Connection& conn, const EntityKind& k, std::size_t batch_size) {
    const std::string table(k.table);
    const bool typed = !k.type_column.empty();

    LUMORA_TRY(auto tx, conn.begin());

    std::string select;
    if (typed) {
        // An artifact counts as missing when no meta row has both its id and its current type;
        // the inserts below take the same column as the type, so the two cannot disagree.
        const std::string col(k.type_column);
        select =
            "SELECT id AS id, " + col + " AS etype FROM " + table +
            " t WHERE NOT EXISTS (SELECT 1 FROM search_index_meta m WHERE m.entity_id = t.id AND m.entity_type = t." +
            col + ") AND t.id IS NOT NULL LIMIT ?1";
    } else {
        select = "SELECT id AS id FROM " + table +
                 " WHERE id NOT IN (SELECT entity_id FROM search_index_meta WHERE entity_type = '" +
                 std::string(k.entity_type) + "') AND id IS NOT NULL LIMIT ?1";
    }
    std::vector<std::string> ids;
    {
        auto st = conn.prepare(select);
        st.bind(1, batch_size);
        LUMORA_TRY(ids, st.rows<std::string>());
    }
    if (ids.empty()) return std::size_t{0};

    // The ids are bound, never spliced into the SQL. The full-text rows go in one by one, each
    // followed by its lookup row (index_mapping.hpp), which takes the rowid just written.
    const std::string type = entity_type_expr(k, "");
    auto fts = conn.prepare(
        "INSERT INTO global_search_index(entity_type, entity_id, parent_lecture_id, title, body, metadata) SELECT " +
        type + ", id, " + render(k.parent, "") + ", " + render(k.title, "") + ", " + render(k.body, "") + ", " +
        render(k.metadata, "") + " FROM " + table + " WHERE id = ?1");
    for (const auto& id : ids) {
        fts.reset();
        LUMORA_TRY(auto added, fts.bind(1, id).execute());
        if (added == 0) continue;
        LUMORA_CHECK(add_rowid_of_last_insert(conn));
    }
    const std::string in = " FROM " + table + " WHERE id IN (" + placeholders(ids.size()) + ")";
    auto meta = conn.prepare(
        "INSERT INTO search_index_meta(entity_type, entity_id, parent_lecture_id, updated_at, last_opened_at, "
        "is_favorite, is_pinned, is_archived, popularity_score) SELECT " +
        type + ", id, " + render(k.parent, "") + ", " + render(k.updated_at, "") + ", " + render(k.last_opened_at, "") +
        ", " + render(k.is_favorite, "") + ", " + render(k.is_pinned, "") + ", " + render(k.is_archived, "") + ", 0" +
        in);
    for (std::size_t i = 0; i < ids.size(); ++i) meta.bind(static_cast<int>(i + 1), ids[i]);
    LUMORA_TRY(auto added_meta, meta.execute());
    LUMORA_CHECK(tx.commit());
    // Nothing indexed although ids were missing would repeat forever: report it as done.
    if (added_meta == 0) return std::size_t{0};
    return ids.size();
}

}  // namespace

AppResult<std::uint64_t> index_entity_batch(const EntityKind& kind, db::Pool& pool, const BackfillOptions& options) {
    std::uint64_t total = 0;
    const std::size_t batch = options.batch_size ? options.batch_size : 500;
    while (true) {
        std::size_t n = 0;
        {
            LUMORA_TRY(auto conn, pool.acquire());
            LUMORA_TRY(n, index_one_batch(*conn, kind, batch));
        }
        if (n == 0) return total;
        total += n;
        if (options.on_batch) options.on_batch(kind, n);
        if (options.pause.count() > 0) std::this_thread::sleep_for(options.pause);
    }
}

AppResult<std::uint64_t> backfill_search_index(db::Pool& pool, const BackfillOptions& options) {
    std::uint64_t total = 0;
    for (const auto& kind : entity_kinds()) {
        LUMORA_TRY(auto n, index_entity_batch(kind, pool, options));
        total += n;
    }
    for (const auto& c : kCommands) {
        LUMORA_TRY(auto conn, pool.acquire());
        LUMORA_TRY(auto tx, conn->begin());
        auto exists = conn->prepare("SELECT 1 FROM search_index_meta WHERE entity_type = 'command' AND entity_id = ?");
        exists.bind(1, c.id);
        LUMORA_TRY(bool found, exists.step());
        if (found) continue;  // the transaction rolls back; nothing was written
        LUMORA_CHECK(conn->prepare("INSERT INTO global_search_index(entity_type, entity_id, parent_lecture_id, "
                                   "title, body) VALUES ('command', ?, NULL, ?, ?)")
                         .bind(1, c.id)
                         .bind(2, c.title)
                         .bind(3, c.body)
                         .execute());
        LUMORA_CHECK(add_rowid_of_last_insert(*conn));
        LUMORA_CHECK(conn->prepare("INSERT INTO search_index_meta(entity_type, entity_id, updated_at) VALUES "
                                   "('command', ?, datetime('now'))")
                         .bind(1, c.id)
                         .execute());
        LUMORA_CHECK(tx.commit());
        ++total;
    }
    return total;
}

void run_search_backfill(std::shared_ptr<db::Pool> pool) {
    if (!pool) return;
    auto r = backfill_search_index(*pool);
    if (!r.ok()) std::fprintf(stderr, "[SearchIndexer] Backfill failed: %s\n", r.error().display().c_str());
}

}  // namespace lumora::search
