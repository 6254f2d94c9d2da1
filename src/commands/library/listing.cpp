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
    const auto selection = svc::lecture_list_selection(args::lecture_filter(filter_json));
    auto conn = state.pool->acquire();
    if (!conn.ok()) return Err{AppError::internal(conn.error().message())};
    auto listing = svc::lectures_json(**conn, selection, svc::OnTagError::EmptyTags);
    if (!listing.ok()) return Err{AppError::internal(listing.error().message())};
    return std::move(*listing);
}

Result<json::RawJson> lectures_list_trash(DbState& state) {
    LUMORA_TRY(auto conn, state.pool->acquire());
    const svc::LectureSelection trash{svc::SqlBuilder(" WHERE deleted_at IS NOT NULL"), " ORDER BY deleted_at DESC"};
    return svc::lectures_json(*conn, trash, svc::OnTagError::Fail);
}

Result<std::optional<records::Lecture>> lectures_get(DbState& state, std::string id) {
    return svc::get_lecture(*state.pool, id);
}

}  // namespace lumora::commands::library
