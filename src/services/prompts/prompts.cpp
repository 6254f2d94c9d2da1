/*
 * Lists, creates, changes and deletes saved prompts. Each function borrows a connection, prepares
 * one statement and passes on the first error it meets. Listing writes JSON while the rows are
 * stepped, whereas creation fills a record first and inserts from it. The functions that change an
 * existing row judge success by the number of rows changed, so no lookup precedes the write.
 */
#include "services/prompts/prompts.hpp"

#include "core/ids.hpp"
#include "json/writer.hpp"
#include "services/library/sql_builder.hpp"

namespace lumora::prompts {

AppResult<json::RawJson> list_prompts_json(db::Pool& pool) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(
        "SELECT id, name, body, category, is_favorite, is_builtin, created_at, updated_at FROM saved_prompts "
        "ORDER BY is_builtin DESC, name ASC");
    json::RawJson out;
    json::Writer w(out.text);
    w.begin_array();
    // Written straight from the row, in the record's key order (SavedPrompt); a required text
    // column holding anything but text is the row reader's Database error.
    auto text = [&](const db::Statement& row, int c, std::string_view key) -> AppResult<void> {
        w.key(key);
        if (row.column_type(c) != SQLITE_TEXT) {
            LUMORA_TRY(auto v, row.text(c));
            w.string(v);
            return {};
        }
        w.string(row.text_view(c));
        return {};
    };
    // An error in any row ends the listing, and the half-written array is dropped with it: the
    // caller gets the whole list or an error.
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        w.begin_object();
        LUMORA_CHECK(text(row, 0, "id"));
        LUMORA_CHECK(text(row, 1, "name"));
        LUMORA_CHECK(text(row, 2, "body"));
        // Tested first because the text helper treats NULL as an error.
        if (row.is_null(3)) {
            w.key("category");
            w.null();
        } else {
            LUMORA_CHECK(text(row, 3, "category"));
        }
        w.key("isFavorite");
        w.boolean(row.coerced_int64(4) != 0);
        w.key("isBuiltin");
        w.boolean(row.coerced_int64(5) != 0);
        LUMORA_CHECK(text(row, 6, "createdAt"));
        LUMORA_CHECK(text(row, 7, "updatedAt"));
        w.end_object();
        return {};
    }));
    w.end_array();
    return out;
}

AppResult<records::SavedPrompt> create_prompt(db::Pool& pool, const args::CreatePromptInput& input,
                                              const std::string& now) {
    records::SavedPrompt p{ids::new_uuid_v4(), input.name, input.body, input.category, false, false, now, now};
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(
        "INSERT INTO saved_prompts (id, name, body, category, is_favorite, is_builtin, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, 0, 0, ?, ?)");
    // The two flags are literal zeros in the SQL and must agree with the two false values in p,
    // which is returned as the stored row.
    st.bind(1, p.id).bind(2, p.name).bind(3, p.body).bind(4, p.category).bind(5, now).bind(6, now);
    LUMORA_CHECK(st.execute());
    return p;
}

AppResult<void> update_prompt(db::Pool& pool, const args::UpdatePromptInput& input, const std::string& now) {
    // updated_at opens the SET list, so it is never empty and each optional part can begin with a
    // comma. With only a name given, the values are the time, the name and the id, in that order.
    library::SqlBuilder q("UPDATE saved_prompts SET updated_at = ");
    q.param(now);
    if (input.name) q.sql(", name = ").param(*input.name);
    if (input.body) q.sql(", body = ").param(*input.body);
    if (input.category) q.sql(", category = ").param(*input.category);
    q.sql(" WHERE id = ").param(input.id).sql(" AND is_builtin = 0");
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(q.text());
    q.bind_to(st);
    LUMORA_TRY(auto changed, st.execute());
    // SQLite counts a matched row as changed even when its new values equal the old ones, so 0
    // means that no row met the WHERE clause.
    if (changed == 0) return Err{AppError::internal(std::string(kNotFoundOrReadOnly))};
    return {};
}

AppResult<void> delete_prompt(db::Pool& pool, const std::string& id) {
    LUMORA_TRY(auto conn, pool.acquire());
    // Testing is_builtin inside the DELETE leaves no gap between the check and the removal.
    auto st = conn->prepare("DELETE FROM saved_prompts WHERE id = ?1 AND is_builtin = 0");
    st.bind(1, id);
    LUMORA_TRY(auto changed, st.execute());
    if (changed == 0) return Err{AppError::internal(std::string(kNotFoundOrReadOnly))};
    return {};
}

AppResult<void> set_prompt_favorite(db::Pool& pool, const std::string& id, bool favorite, const std::string& now) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare("UPDATE saved_prompts SET is_favorite = ?1, updated_at = ?2 WHERE id = ?3");
    st.bind(1, favorite).bind(2, now).bind(3, id);
    LUMORA_TRY(auto changed, st.execute());
    // The WHERE clause tests only the id, so 0 here means a missing prompt, hence the different
    // message.
    if (changed == 0) return Err{AppError::internal(std::string(kNotFound))};
    return {};
}

}  // namespace lumora::prompts
