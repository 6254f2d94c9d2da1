#include "app/background.hpp"

#include "services/extension/session_end.hpp"
#include "services/search/backfill.hpp"

namespace lumora::app {

void start_database_workers(const AppHandle& app, std::shared_ptr<db::Pool> pool) {
    start_queue_worker(app, pool);
    app->tasks().post([pool] { search::run_search_backfill(pool); });
}

void start_background_work(const AppHandle& app, std::shared_ptr<db::Pool> pool) {
    auto& tasks = app->tasks();
    // Before the extension's servers take messages: recordings whose pipeline died with an
    // earlier process are moved into place, so none stays invisible in the temp folder.
    if (pool) (void)extension::recover_interrupted_recordings(*pool, app->paths().default_root);
    tasks.post([app, pool] { start_database_workers(app, pool); });
    tasks.post([app] { run_upload_server(app); });
    tasks.post([app] { run_extension_ws_server(app); });
}

}  // namespace lumora::app
