/*
 * Exposes the search services as commands: thin bodies that unpack the database pool, pass the
 * arguments in the order the service wants and return its answer. Most work on the pool alone; the
 * two AI commands also pass the application's events. Universal search comes with commands that
 * rebuild its index and report on it, and the history commands record, pin, list and clear past
 * queries. Errors travel as AppError, except in summarize_search_results, which answers with plain
 * text.
 */
#include "commands/search/commands.hpp"

#include "services/search/backfill.hpp"
#include "services/search/history.hpp"
#include "services/search/lecture_search.hpp"
#include "services/search/semantic.hpp"
#include "services/search/stress_seed.hpp"
#include "services/search/universal.hpp"

namespace lumora::commands {
namespace {

// --- universal search and its index -----------------------------------------------------------

// `cursor` is read (text or absent) and pages nothing: nextCursor is always null.
AppResult<records::UniversalSearchResponse> universal_search(DbState& state, const std::string& query,
                                                             const args::SearchFilters& filters,
                                                             args::SearchSort sort, std::uint32_t limit_per_type,
                                                             const std::optional<std::string>& /*cursor*/) {
    // The cursor stops here, which leaves limit_per_type as the one size bound handed to the
    // service.
    return search::universal_search_query(*state.pool, query, filters, sort, limit_per_type);
}

// `full` is read and changes nothing: every rebuild clears the whole index and refills it.
AppResult<records::IndexRebuildResult> rebuild_search_index(DbState& state, bool /*full*/) {
    return search::rebuild_search_index(*state.pool);
}

AppResult<records::SearchIndexStatus> get_index_status(DbState& state) {
    return search::search_index_status(*state.pool);
}

// Seeding goes into the same database the other commands search, not a separate one. The service's
// text is the command's answer.
AppResult<std::string> seed_stress_data(DbState& state) { return search::seed_stress_data(*state.pool); }

// --- lecture, folder and library search ---------------------------------------------------------

AppResult<std::vector<records::SearchHit>> search_query(const std::string& query,
                                                        const std::optional<std::string>& mode, DbState& state) {
    // An absent mode is passed on as absent, so the choice of a default belongs to the service,
    // not to this body.
    return search::search_query(*state.pool, query, mode);
}

// Returns the same result type as the universal search, but as a bare list, and takes no filters,
// sort or limit.
AppResult<std::vector<records::UniversalSearchResult>> folder_search(const std::string& folder_id,
                                                                     const std::string& query, DbState& state) {
    return search::folder_search(*state.pool, folder_id, query);
}

AppResult<std::vector<records::Lecture>> search_library(const std::string& query, const args::LibraryFilters& filters,
                                                        const args::SortSpec& sort,
                                                        const std::optional<std::string>& /*cursor: no pages*/,
                                                        std::uint32_t limit, DbState& state) {
    // With the cursor unused, a caller that wants more rows has to ask again with a larger limit.
    return search::search_library(*state.pool, query, filters, sort, limit);
}

// --- AI over search -------------------------------------------------------------------------------

AppResult<records::SemanticSearchResult> semantic_search(const std::string& query, const app::AppHandle& app,
                                                         DbState& state) {
    // The pool comes from the injected state, while the handle is needed only for its events.
    return search::semantic_search(*state.pool, app->events(), query);
}

// The pool comes from the application handle; without a database the answer is the text of
// a command whose state is missing. Failures are the AI layer's display text, unprefixed.
Result<void, TextError> summarize_search_results(const std::string& query,
                                                 const std::vector<args::UniversalSearchResult>& results,
                                                 const app::AppHandle& app) {
    // Kept in a local so that one and the same database serves the check and the whole call.
    auto db = app->db();
    // This must come before the pool is reached through db. The text is built from the state's
    // name and the command's name, so it says which command lacked its database.
    if (!db) return Err{TextError{args::state_not_managed("state", sig::summarize_search_results.name)}};
    auto r = search::summarize_search_results(*db->pool, app->events(), query, results);
    // The error type here is TextError, so the service's error has to be turned into text rather
    // than returned as it is.
    if (!r.ok()) return Err{TextError{r.error().display()}};
    return {};
}

// --- history and suggestions ----------------------------------------------------------------------

AppResult<void> record_search_history(const std::string& query, std::uint32_t result_count, DbState& state) {
    return search::record_search_history(*state.pool, query, result_count);
}

// Pinning addresses an entry by its query text, whereas clear_search_history addresses one by its
// entry id.
AppResult<void> pin_search(const std::string& query, bool pinned, DbState& state) {
    return search::pin_search(*state.pool, query, pinned);
}

// The optional id goes on unchanged, so it is the service that tells a call for one entry from a
// call without an id.
AppResult<void> clear_search_history(const std::optional<std::string>& entry_id, DbState& state) {
    return search::clear_search_history(*state.pool, entry_id);
}

AppResult<std::vector<records::SearchHistoryEntry>> list_search_history(std::uint32_t limit, DbState& state) {
    return search::list_search_history(*state.pool, limit);
}

// The partial text is passed as typed: it is neither trimmed nor checked for being empty here.
AppResult<std::vector<records::SearchSuggestion>> get_search_suggestions(const std::string& partial_query,
                                                                         DbState& state) {
    return search::get_search_suggestions(*state.pool, partial_query);
}

// --- recently viewed ------------------------------------------------------------------------------

AppResult<void> recently_viewed_add(DbState& state, const std::string& lecture_id) {
    return search::recently_viewed_add(*state.pool, lecture_id);
}

// No limit is taken, unlike list_search_history, so the caller cannot choose the length of the
// list.
AppResult<std::vector<records::RecentlyViewedItem>> recently_viewed_list(DbState& state) {
    return search::recently_viewed_list(*state.pool);
}

// The database state comes first in some bodies and last in others. Take the parameter order for a
// new body from its own signature, not from a neighbouring one.
const app::Binding kSearchCommands[] = {
    app::bind<sig::universal_search, &universal_search>(),
    app::bind<sig::rebuild_search_index, &rebuild_search_index>(),
    app::bind<sig::get_index_status, &get_index_status>(),
    app::bind<sig::seed_stress_data, &seed_stress_data>(),
    app::bind<sig::search_query, &search_query>(),
    app::bind<sig::folder_search, &folder_search>(),
    app::bind<sig::search_library, &search_library>(),
    app::bind<sig::semantic_search, &semantic_search>(),
    app::bind<sig::summarize_search_results, &summarize_search_results>(),
    app::bind<sig::record_search_history, &record_search_history>(),
    app::bind<sig::pin_search, &pin_search>(),
    app::bind<sig::clear_search_history, &clear_search_history>(),
    app::bind<sig::list_search_history, &list_search_history>(),
    app::bind<sig::get_search_suggestions, &get_search_suggestions>(),
    app::bind<sig::recently_viewed_add, &recently_viewed_add>(),
    app::bind<sig::recently_viewed_list, &recently_viewed_list>(),
};

}  // namespace

std::span<const app::Binding> search_commands() { return kSearchCommands; }

}  // namespace lumora::commands
