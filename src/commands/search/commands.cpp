#include "commands/search/commands.hpp"

#include "services/search/backfill.hpp"
#include "services/search/stress_seed.hpp"
#include "services/search/universal.hpp"

namespace lumora::commands {
namespace {

// `cursor` is read (text or absent) and pages nothing: nextCursor is always null.
AppResult<records::UniversalSearchResponse> universal_search(DbState& state, const std::string& query,
                                                             const args::SearchFilters& filters,
                                                             args::SearchSort sort, std::uint32_t limit_per_type,
                                                             const std::optional<std::string>& /*cursor*/) {
    return search::universal_search_query(*state.pool, query, filters, sort, limit_per_type);
}

// `full` is read and changes nothing: every rebuild clears the whole index and refills it.
AppResult<records::IndexRebuildResult> rebuild_search_index(DbState& state, bool /*full*/) {
    return search::rebuild_search_index(*state.pool);
}

AppResult<records::SearchIndexStatus> get_index_status(DbState& state) {
    return search::search_index_status(*state.pool);
}

AppResult<std::string> seed_stress_data(DbState& state) { return search::seed_stress_data(*state.pool); }

const app::Binding kSearchCommands[] = {
    app::bind<sig::universal_search, &universal_search>(),
    app::bind<sig::rebuild_search_index, &rebuild_search_index>(),
    app::bind<sig::get_index_status, &get_index_status>(),
    app::bind<sig::seed_stress_data, &seed_stress_data>(),
};

}  // namespace

std::span<const app::Binding> search_commands() { return kSearchCommands; }

}  // namespace lumora::commands
