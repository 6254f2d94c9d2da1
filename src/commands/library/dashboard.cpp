// dashboard_summary.
#include "services/library/dashboard.hpp"
#include "commands/library/bodies.hpp"
#include "services/library/lecture_query.hpp"
#include "services/storage/dir_size.hpp"

namespace lumora::commands::library {

namespace svc = lumora::library;

// Only the listing can fail the command. The storage figure always measures the default
// folder (Documents/LUMORA), also after the storage root moved, and is 0 when that folder is
// missing or anything in it cannot be read.
Result<records::DashboardSummary> dashboard_summary(DbState& state, const app::AppHandle& app) {
    LUMORA_TRY(auto listing, svc::list_lectures(*state.pool));
    auto summary = svc::summarize_lectures(std::move(listing), svc::utc_today());
    const auto folder = app->paths().default_root;
    if (!folder.empty()) {
        auto bytes = storage::dir_size_if_exists(folder);
        summary.storageUsedBytes = bytes.ok() ? *bytes : 0;
    }
    return summary;
}

}  // namespace lumora::commands::library
