/*
 * Fills the search index from the source tables, and clears and refills it on request. The
 * functions that write take the run lock and then call helpers that do not, since the mutex is not
 * recursive. Each entity kind is walked in batches, every batch in its own transaction, with a
 * rowid cursor carried from one to the next; the fixed command entries follow. An entry spans a
 * full-text row, a lookup row and a meta row written together, and a missing meta row marks an
 * entity as still to be indexed, so a run that stopped can be repeated.
 */
#include "services/search/backfill.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/time.hpp"
#include "database/pool.hpp"
#include "json/writer.hpp"

namespace lumora::search {
namespace {

struct CommandEntry {
    const char* id;
    const char* title;
    const char* body;
};

// Commands have no source table, so no trigger maintains them; the backfill alone adds them. The
// id decides whether an entry exists: a changed title or body under the same id reaches the index
// only after a rebuild.
const CommandEntry kCommands[] = {
    {"cmd_settings", "Settings", "Open application settings configuration preferences"},
    {"cmd_record", "Start Recording", "Start a new lecture recording capture"},
    {"cmd_search", "Universal Search", "Search across everything in LUMORA"},
    {"cmd_theme", "Switch Theme", "Toggle dark mode light mode appearance"},
};

// Held by one backfill or rebuild at a time, for the whole run.
std::mutex& run_lock() {
    static std::mutex m;
    return m;
}

// The lookup row of the full-text row this connection inserted last.
AppResult<void> add_rowid_of_last_insert(db::Connection& conn) {
    LUMORA_CHECK(
        conn.prepare("INSERT INTO global_search_rowids(fts_rowid, entity_type, entity_id) "
                     "SELECT rowid, entity_type, entity_id FROM global_search_index WHERE rowid = last_insert_rowid()")
            .execute());
    return {};
}

// Builds the text that json_each expands in SQL. One bound parameter then carries a batch of any
// size, and the statement text does not depend on the number of ids. Two ids a and b give
// ["a","b"], an empty list gives [].
std::string json_array(const std::vector<std::string>& ids) {
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) out += ',';
        json::append_quoted(out, ids[i]);
    }
    out += ']';
    return out;
}

struct BatchOutcome {
    std::size_t indexed = 0;      // rows given an entry
    std::int64_t last_rowid = 0;  // the cursor: the source rowid of the last row looked at
    bool done = false;            // no row left behind the cursor
};

// One batch inside one short write transaction: the next missing rows after the cursor, their
// full-text rows, their lookup rows and their meta rows. Selecting and inserting under the same
// write lock means a trigger or another process cannot index the same row in between.
AppResult<BatchOutcome> index_one_batch(db::Connection& conn, const EntityKind& k, std::int64_t after_rowid,
                                        std::size_t batch_size) {
    const std::string table(k.table);
    const std::string type = entity_type_expr(k, "");
    BatchOutcome out;
    out.last_rowid = after_rowid;

    // Every early return below leaves the transaction uncommitted, so it rolls back and the three
    // tables never keep part of a batch.
    LUMORA_TRY(auto tx, conn.begin());

    // An entity is missing when no meta row has its id and its type; for artifacts the type is
    // the row's own column, which the inserts below take too, so the two cannot disagree.
    const std::string type_of_row = k.type_column.empty() ? type : "t." + std::string(k.type_column);
    std::vector<std::tuple<std::int64_t, std::string>> rows;
    {
        auto st = conn.prepare("SELECT t.rowid, t.id FROM " + table +
                               " t WHERE t.rowid > ?1 AND NOT EXISTS (SELECT 1 FROM search_index_meta m WHERE "
                               "m.entity_type = " +
                               type_of_row + " AND m.entity_id = t.id) AND t.id IS NOT NULL ORDER BY t.rowid LIMIT ?2");
        st.bind(1, after_rowid).bind(2, batch_size);
        LUMORA_TRY(rows, (st.rows<std::int64_t, std::string>()));
    }
    if (rows.empty()) {
        out.done = true;
        return out;
    }
    // The rows are sorted by rowid, so the last one holds the highest. Moving the id strings out
    // afterwards leaves the rowids untouched.
    out.last_rowid = std::get<0>(rows.back());
    std::vector<std::string> ids;
    ids.reserve(rows.size());
    for (auto& r : rows) ids.push_back(std::move(std::get<1>(r)));
    const std::string id_array = json_array(ids);
    // Shared by the full-text and the meta insert, so both select exactly the ids found above. It
    // also has no alias, which is why their expressions are rendered with an empty prefix.
    const std::string in = " FROM " + table + " WHERE id IN (SELECT value FROM json_each(?1))";

    // The highest full-text rowid before the insert: every row the insert adds lies above it
    // (new rowids follow the largest), so their lookup rows come from a rowid range, not a scan.
    std::int64_t top = 0;
    {
        LUMORA_TRY(auto r, conn.prepare("SELECT rowid FROM global_search_index ORDER BY rowid DESC LIMIT 1")
                               .first_row<std::int64_t>());
        top = r.value_or(0);
    }
    LUMORA_TRY(auto added_fts,
               conn.prepare("INSERT INTO global_search_index(entity_type, entity_id, parent_lecture_id, title, body, "
                            "metadata) SELECT " +
                            type + ", id, " + render(k.parent, "") + ", " + render(k.title, "") + ", " +
                            render(k.body, "") + ", " + render(k.metadata, "") + in)
                   .bind(1, id_array)
                   .execute());
    // With a highest rowid of 40 and three rows added, the new ones are 41 to 43 and this range
    // picks just those. In an empty index the bound is 0.
    LUMORA_TRY(auto added_lookup,
               conn.prepare("INSERT INTO global_search_rowids(fts_rowid, entity_type, entity_id) SELECT rowid, "
                            "entity_type, entity_id FROM global_search_index WHERE rowid > ?1")
                   .bind(1, top)
                   .execute());
    // Once the largest possible rowid is in use, SQLite picks unused rowids below it. Those fall
    // outside the range above, the two counts differ, and returning here undoes the batch before
    // an entry without a lookup row can be kept.
    if (added_lookup != added_fts)  // rowids no longer ascending (the largest rowid is taken)
        return Err{AppError::database("the search index's row ids are exhausted; clear it with a rebuild")};
    LUMORA_TRY(auto added_meta,
               conn.prepare("INSERT INTO search_index_meta(entity_type, entity_id, parent_lecture_id, updated_at, "
                            "last_opened_at, is_favorite, is_pinned, is_archived, popularity_score) SELECT " +
                            type + ", id, " + render(k.parent, "") + ", " + render(k.updated_at, "") + ", " +
                            render(k.last_opened_at, "") + ", " + render(k.is_favorite, "") + ", " +
                            render(k.is_pinned, "") + ", " + render(k.is_archived, "") + ", 0" + in)
                   .bind(1, id_array)
                   .execute());
    LUMORA_CHECK(tx.commit());
    out.indexed = static_cast<std::size_t>(added_meta);
    return out;
}

AppResult<std::uint64_t> index_kind(const EntityKind& kind, db::Pool& pool, const BackfillOptions& options) {
    std::uint64_t total = 0;
    // A batch size of zero would make LIMIT return nothing and end the walk at once, so it stands
    // for 500.
    const std::size_t batch = options.batch_size ? options.batch_size : 500;
    // Rowids may be negative, so the cursor starts at the lowest integer rather than at 0.
    std::int64_t cursor = std::numeric_limits<std::int64_t>::min();
    // The end is recognised by an empty batch, not a short one. With 1200 missing rows and a size
    // of 500, the batches add 500, 500 and 200, and a fourth finds nothing; the callback and the
    // pause run three times.
    while (true) {
        BatchOutcome b;
        {
            // The connection is held for this block only, so neither the callback nor the pause
            // keeps it from other users of the pool.
            LUMORA_TRY(auto conn, pool.acquire());
            LUMORA_TRY(b, index_one_batch(*conn, kind, cursor, batch));
        }
        if (b.done) return total;
        cursor = b.last_rowid;
        total += b.indexed;
        if (options.on_batch) options.on_batch(kind, b.indexed);
        if (options.pause.count() > 0) std::this_thread::sleep_for(options.pause);
    }
}

AppResult<std::uint64_t> backfill_locked(db::Pool& pool, const BackfillOptions& options) {
    std::uint64_t total = 0;
    for (const auto& kind : entity_kinds()) {
        LUMORA_TRY(auto n, index_kind(kind, pool, options));
        total += n;
    }
    for (const auto& c : kCommands) {
        // Each command gets its own connection and transaction. A failure at the third command
        // leaves the first two indexed.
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
        // Must come right after the full-text insert and on the same connection, because
        // last_insert_rowid() is kept per connection and another insert would replace it.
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

// Clamps instead of truncating: 4294967296 becomes 4294967295, where a plain cast would give 0.
std::uint32_t saturate32(std::uint64_t v) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

AppResult<std::uint64_t> index_entity_batch(const EntityKind& kind, db::Pool& pool, const BackfillOptions& options) {
    std::lock_guard hold(run_lock());
    return index_kind(kind, pool, options);
}

AppResult<std::uint64_t> backfill_search_index(db::Pool& pool, const BackfillOptions& options) {
    std::lock_guard hold(run_lock());
    return backfill_locked(pool, options);
}

// Taking the shared pointer by value keeps the pool alive for the whole run, even if the caller
// drops its own reference. A null pool means there is nothing to do.
void run_search_backfill(std::shared_ptr<db::Pool> pool) {
    if (!pool) return;
    auto r = backfill_search_index(*pool);
    if (!r.ok()) std::fprintf(stderr, "[SearchIndexer] Backfill failed: %s\n", r.error().display().c_str());
}

AppResult<records::IndexRebuildResult> rebuild_search_index(db::Pool& pool, const BackfillOptions& options) {
    // Read before the lock is taken, so the reported duration includes waiting for another run to
    // finish.
    const auto start = std::chrono::steady_clock::now();
    std::lock_guard hold(run_lock());
    {
        LUMORA_TRY(auto conn, pool.acquire());
        // The three deletes commit together. If the meta rows outlived the full-text rows, the
        // backfill would take their entities for indexed and skip them.
        LUMORA_TRY(auto tx, conn->begin());
        LUMORA_CHECK(conn->prepare("DELETE FROM global_search_index").execute());
        LUMORA_CHECK(conn->prepare("DELETE FROM search_index_meta").execute());
        LUMORA_CHECK(conn->prepare("DELETE FROM global_search_rowids").execute());
        LUMORA_CHECK(tx.commit());
    }
    LUMORA_TRY(auto total, backfill_locked(pool, options));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return records::IndexRebuildResult{saturate32(total), saturate32(static_cast<std::uint64_t>(ms))};
}

// Takes no run lock, so during a backfill or rebuild it answers at once with the number of meta
// rows committed so far.
AppResult<records::SearchIndexStatus> search_index_status(db::Pool& pool) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto count, conn->prepare("SELECT COUNT(*) FROM search_index_meta").first_row<std::int64_t>());
    records::SearchIndexStatus s;
    s.totalDocuments = saturate32(static_cast<std::uint64_t>(std::max<std::int64_t>(0, count.value_or(0))));
    s.lastBackfillAt = timeutil::rfc3339_utc_now();
    s.isHealthy = true;
    return s;
}

}  // namespace lumora::search
