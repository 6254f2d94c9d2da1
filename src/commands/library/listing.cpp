// lectures_list, lectures_list_trash, lectures_get.
#include "commands/library/bodies.hpp"
#include "database/pool.hpp"
#include "services/library/lecture_query.hpp"

namespace lumora::commands::library {

namespace svc = lumora::library;

// Unlike the other queries, the list reports its database failures as internal errors, and a
// failed tag query only leaves that lecture without tags. A filter that does not parse is
// dropped silently: the list comes back unfiltered.
Result<json::RawJson> lectures_list(DbState& state, std::optional<std::string> filter_json) {
    const auto query = svc::lecture_list_query(args::lecture_filter(filter_json));
    LUMORA_TRY(auto conn, internal_on_error(state.pool->acquire()));
    LUMORA_TRY(auto rows, internal_on_error(svc::read_lectures(*conn, query, svc::OnTagError::EmptyTags)));
    return svc::lectures_json(rows);
}

Result<json::RawJson> lectures_list_trash(DbState& state) {
    LUMORA_TRY(auto conn, state.pool->acquire());
    svc::SqlBuilder q(svc::kSelectLectures);
    q.sql(" WHERE deleted_at IS NOT NULL ORDER BY deleted_at DESC");
    LUMORA_TRY(auto rows, svc::read_lectures(*conn, q, svc::OnTagError::Fail));
    return svc::lectures_json(rows);
}

Result<std::optional<records::Lecture>> lectures_get(DbState& state, std::string id) {
    return svc::get_lecture(*state.pool, id);
}

}  // namespace lumora::commands::library
