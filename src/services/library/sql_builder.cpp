/*
 * Binds the recorded values to a prepared statement in order, counting placeholder numbers up from
 * 1.
 */
#include "services/library/sql_builder.hpp"

namespace lumora::library {

void SqlBuilder::bind_to(db::Statement& st) const {
    int index = 1;
    for (const auto& v : params_) {
        std::visit([&](const auto& x) { st.bind(index, x); }, v);
        ++index;
    }
}

}  // namespace lumora::library
