// One statement on a pooled connection of its own, its values bound in order (the chat
// services run every write this way: no transaction, the connection given back at once).
#pragma once

#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"

namespace lumora::chat {

template <class... V>
AppResult<void> run_statement(db::Pool& pool, std::string_view sql, const V&... values) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(sql);
    int index = 1;
    (st.bind(index++, values), ...);
    LUMORA_CHECK(st.execute());
    return {};
}

}  // namespace lumora::chat
