/*
 * Answers the AI layer's lookups: the settings reads go to the settings store, and only the
 * default model is queried with SQL here. A failed acquire or step returns at once.
 */
#include "services/ai/store.hpp"

#include "services/settings/store.hpp"

namespace lumora::ai::store {

AppResult<std::optional<std::string>> setting(db::Pool& pool, std::string_view key) {
    LUMORA_TRY(auto conn, pool.acquire());
    return settings::read_setting(*conn, key);
}

AppResult<std::optional<std::string>> preferred_provider(db::Pool& pool) {
    LUMORA_TRY(auto conn, pool.acquire());
    return settings::read_preferred_provider(*conn);
}

AppResult<ModelRow> default_model(db::Pool& pool, std::string_view provider) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare("SELECT default_model FROM ai_provider_configs WHERE provider = ? LIMIT 1");
    st.bind(1, provider);
    LUMORA_TRY(bool row, st.step());
    // A missing row is a success with found false; a row with NULL gives found true and no model.
    if (!row) return ModelRow{};
    LUMORA_TRY(auto model, st.get<std::optional<std::string>>(0));
    return ModelRow{true, std::move(model)};
}

}  // namespace lumora::ai::store
