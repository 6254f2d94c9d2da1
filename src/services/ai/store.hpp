// The AI layer's SQL: settings rows and the default model of a provider configuration. Each
// call borrows one pooled connection for its one query and gives it back before returning.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"

namespace lumora::ai::store {

// "SELECT value FROM settings WHERE key = ?": the value, none without a row. A value that is
// not text is an error, as is a failed query or a pool time-out.
AppResult<std::optional<std::string>> setting(db::Pool& pool, std::string_view key);

// The preferred provider as stored (settings::read_preferred_provider: "aiProvider", else
// "ai_provider").
AppResult<std::optional<std::string>> preferred_provider(db::Pool& pool);

struct ModelRow {
    bool found = false;                // a row exists
    std::optional<std::string> model;  // its default_model; none for NULL
};
// "SELECT default_model FROM ai_provider_configs WHERE provider = ?", first row only.
AppResult<ModelRow> default_model(db::Pool& pool, std::string_view provider);

}  // namespace lumora::ai::store
