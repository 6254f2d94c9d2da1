/*
 * Keeps collections and their lecture memberships in two tables. Changes to a list of lectures are
 * first assembled as one SQL statement with bound ids, then run in a transaction, so a list is
 * applied whole or not at all. Creating and listing need a single statement each and run directly
 * on a pooled connection. Nothing is cached between calls.
 */
#include "services/collections/collections.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"
#include "services/library/sql_builder.hpp"

namespace lumora::collections {
namespace {

using library::SqlBuilder;

// Runs the statement in one BEGIN IMMEDIATE transaction.
AppResult<void> run_in_transaction(db::Pool& pool, const SqlBuilder& q) {
    // The statement is complete before a connection is taken. The order matters: the placeholders
    // must be in the text before it is prepared, and a failing execute returns before the commit
    // is reached.
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    auto st = conn->prepare(q.text());
    q.bind_to(st);
    LUMORA_CHECK(st.execute());
    return tx.commit();
}

// ", "-separated placeholders of the ids, then ")".
void id_list(SqlBuilder& q, const std::vector<std::string>& ids) {
    // The caller has already written the opening bracket. Both callers return early on an empty
    // list, so at least one id arrives here.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) q.sql(", ");
        q.param(ids[i]);
    }
    q.sql(")");
}

}  // namespace

AppResult<records::Collection> create_collection(db::Pool& pool, const args::CreateCollectionInput& input) {
    // The values are positional and must follow the field order of the record. The 0 is the sort
    // order, which the INSERT below repeats as a literal, so the two have to be changed together.
    records::Collection c{ids::new_uuid_v4(), input.name,
                          input.color,        input.icon,
                          input.is_smart.value_or(false), input.smart_rule_json,
                          0,                  timeutil::rfc3339_utc_now(),
                          ""};
    // Copied rather than read from the clock again, so both times are equal, as the shared ?7
    // makes them in the row.
    c.updated_at = c.created_at;
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_CHECK(conn->prepare("INSERT INTO collections (id, name, color, icon, is_smart, smart_rule_json, sort_order, "
                               "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?7)")
                     .bind(1, c.id)
                     .bind(2, c.name)
                     .bind(3, c.color)
                     .bind(4, c.icon)
                     .bind(5, c.is_smart)
                     .bind(6, c.smart_rule_json)
                     .bind(7, c.created_at)
                     .execute());
    return c;
}

AppResult<std::vector<records::CollectionWithCount>> list_collections(db::Pool& pool) {
    LUMORA_TRY(auto conn, pool.acquire());
    // The LEFT JOIN keeps a collection without members as one row whose lecture_id is NULL.
    // COUNT(cl.lecture_id) skips that NULL and gives 0, where COUNT(*) would give 1.
    auto st = conn->prepare(
        "SELECT c.id, c.name, c.color, c.icon, c.is_smart, c.smart_rule_json, c.sort_order, c.created_at, "
        "c.updated_at, COUNT(cl.lecture_id) AS lecture_count FROM collections c "
        "LEFT JOIN collection_lectures cl ON c.id = cl.collection_id GROUP BY c.id "
        "ORDER BY c.sort_order ASC, c.created_at DESC");
    std::vector<records::CollectionWithCount> out;
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        // Columns are read by position, so the SELECT list and these indexes must change together.
        // The optional fields are the ones that may be NULL; a column that cannot be read ends the
        // listing with its error.
        records::CollectionWithCount c;
        LUMORA_TRY(c.id, row.get<std::string>(0));
        LUMORA_TRY(c.name, row.get<std::string>(1));
        LUMORA_TRY(c.color, row.get<std::optional<std::string>>(2));
        LUMORA_TRY(c.icon, row.get<std::optional<std::string>>(3));
        LUMORA_TRY(c.is_smart, row.get<bool>(4));
        LUMORA_TRY(c.smart_rule_json, row.get<std::optional<std::string>>(5));
        LUMORA_TRY(c.sort_order, row.get<int>(6));
        LUMORA_TRY(c.created_at, row.get<std::string>(7));
        LUMORA_TRY(c.updated_at, row.get<std::string>(8));
        LUMORA_TRY(c.lecture_count, row.get<int>(9));
        out.push_back(std::move(c));
        return {};
    }));
    return out;
}

AppResult<void> delete_collection(db::Pool& pool, const std::string& id) {
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    LUMORA_CHECK(conn->prepare("DELETE FROM collections WHERE id = ?").bind(1, id).execute());
    // Where the cascade has already removed the memberships, this finds none. The number of
    // deleted rows is not looked at, so an unknown id also ends in a commit.
    LUMORA_CHECK(conn->prepare("DELETE FROM collection_lectures WHERE collection_id = ?").bind(1, id).execute());
    return tx.commit();
}

AppResult<void> add_lectures(db::Pool& pool, const std::string& collection_id,
                             const std::vector<std::string>& lecture_ids) {
    // Without this, VALUES would be followed by nothing, which is not valid SQL.
    if (lecture_ids.empty()) return {};
    const std::string now = timeutil::rfc3339_utc_now();
    SqlBuilder q("INSERT OR IGNORE INTO collection_lectures (collection_id, lecture_id, added_at) VALUES ");
    for (std::size_t i = 0; i < lecture_ids.size(); ++i) {
        if (i) q.sql(", ");
        // Each lecture repeats the collection id and the time, so two lectures bind six
        // parameters. The shared time gives all rows added by one call the same `added_at`.
        q.sql("(").param(collection_id).sql(", ").param(lecture_ids[i]).sql(", ").param(now).sql(")");
    }
    return run_in_transaction(pool, q);
}

AppResult<void> remove_lectures(db::Pool& pool, const std::string& collection_id,
                                const std::vector<std::string>& lecture_ids) {
    if (lecture_ids.empty()) return {};
    SqlBuilder q("DELETE FROM collection_lectures WHERE collection_id = ");
    // The collection id takes one parameter of its own, ahead of those of the list.
    q.param(collection_id).sql(" AND lecture_id IN (");
    id_list(q, lecture_ids);
    return run_in_transaction(pool, q);
}

AppResult<void> remove_lectures_from_all(db::Pool& pool, const std::vector<std::string>& lecture_ids) {
    if (lecture_ids.empty()) return {};
    SqlBuilder q("DELETE FROM collection_lectures WHERE lecture_id IN (");
    id_list(q, lecture_ids);
    return run_in_transaction(pool, q);
}

}  // namespace lumora::collections
