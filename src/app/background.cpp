#include "app/background.hpp"

#include <thread>

#include "app/extension_bridge.hpp"
#include "services/search/backfill.hpp"

namespace lumora::app {

void start_database_workers(const AppHandle& app, std::shared_ptr<db::Pool> pool) {
    start_queue_worker(app, pool);
    app->tasks().post([pool] { search::run_search_backfill(pool); });
}

void start_background_work(const AppHandle& app, std::shared_ptr<db::Pool> pool) {
    auto& tasks = app->tasks();
    // Recordings whose pipeline died with an earlier process, or that no stop ever came for,
    // become lectures: at once, then every minute (session_end.hpp).
    if (pool) {
        auto& router = extension_router(app);
        std::thread([&router] {
            while (true) {
                (void)router.recover_interrupted_recordings();
                std::this_thread::sleep_for(std::chrono::minutes(1));
            }
        }).detach();
    }
    tasks.post([app, pool] { start_database_workers(app, pool); });
    tasks.post([app] { run_upload_server(app); });
    tasks.post([app] { run_extension_ws_server(app); });
}

}  // namespace lumora::app
