/*
 * Three DROP TRIGGER statements per entity kind, without IF EXISTS, precede the scanning triggers,
 * so the batch fails unless those triggers exist.
 */
#include "support/search_triggers.hpp"

#include "services/search/index_mapping.hpp"

namespace lumora::test {

std::string scanning_search_triggers_sql() {
    std::string sql;
    for (const auto& k : search::entity_kinds())
        for (const char* ev : {"_ai", "_au", "_ad"})
            sql += "DROP TRIGGER search_" + std::string(k.trigger_word) + ev + ";\n";
    return sql + search::universal_trigger_sql();
}

}  // namespace lumora::test
