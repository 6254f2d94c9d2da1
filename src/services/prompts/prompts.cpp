#include "services/prompts/prompts.hpp"

#include "core/ids.hpp"
#include "services/library/sql_builder.hpp"

namespace lumora::prompts {

AppResult<std::vector<records::SavedPrompt>> list_prompts(db::Pool& pool) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(
        "SELECT id, name, body, category, is_favorite, is_builtin, created_at, updated_at FROM saved_prompts "
        "ORDER BY is_builtin DESC, name ASC");
    std::vector<records::SavedPrompt> out;
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        records::SavedPrompt p;
        LUMORA_TRY(p.id, row.text(0));
        LUMORA_TRY(p.name, row.text(1));
        LUMORA_TRY(p.body, row.text(2));
        LUMORA_TRY(p.category, row.opt_text(3));
        p.isFavorite = row.coerced_int64(4) != 0;
        p.isBuiltin = row.coerced_int64(5) != 0;
        LUMORA_TRY(p.createdAt, row.text(6));
        LUMORA_TRY(p.updatedAt, row.text(7));
        out.push_back(std::move(p));
        return {};
    }));
    return out;
}

AppResult<records::SavedPrompt> create_prompt(db::Pool& pool, const args::CreatePromptInput& input,
                                              const std::string& now) {
    records::SavedPrompt p{ids::new_uuid_v4(), input.name, input.body, input.category, false, false, now, now};
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(
        "INSERT INTO saved_prompts (id, name, body, category, is_favorite, is_builtin, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, 0, 0, ?, ?)");
    st.bind(1, p.id).bind(2, p.name).bind(3, p.body).bind(4, p.category).bind(5, now).bind(6, now);
    LUMORA_CHECK(st.execute());
    return p;
}

AppResult<void> update_prompt(db::Pool& pool, const args::UpdatePromptInput& input, const std::string& now) {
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
    if (changed == 0) return Err{AppError::internal(std::string(kNotFoundOrReadOnly))};
    return {};
}

AppResult<void> delete_prompt(db::Pool& pool, const std::string& id) {
    LUMORA_TRY(auto conn, pool.acquire());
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
    if (changed == 0) return Err{AppError::internal(std::string(kNotFound))};
    return {};
}

}  // namespace lumora::prompts
