// The running application: managed state, the shell, the event hub, the blocking pool and
// the storage paths. `AppHandle` is the cheap, clonable handle that commands and background
// tasks hold; it also names the window a command came from.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "app/events.hpp"
#include "core/task_pool.hpp"
#include "database/state.hpp"
#include "platform/shell.hpp"
#include "services/capture/state.hpp"
#include "services/storage/paths.hpp"

namespace lumora::app {

using StoragePaths = storage::StoragePaths;

class AppContext final : public storage::StorageHost {
public:
    AppContext(std::shared_ptr<platform::Shell> shell, StoragePaths paths, std::size_t min_threads = 16);
    ~AppContext();

    // Managed state: null until registered (DbState is never registered when the database
    // failed to open).
    std::shared_ptr<DbState> db() const;
    void manage_db(std::shared_ptr<DbState> state);
    std::shared_ptr<CaptureState> capture() const override;
    void manage_capture(std::shared_ptr<CaptureState> state);

    platform::Shell& shell() { return *shell_; }
    EventHub& events() { return events_; }
    TaskPool& tasks() { return tasks_; }

    StoragePaths paths() const override;
    void set_paths(StoragePaths paths);  // setup, once the folders are resolved
    void set_storage_root(std::filesystem::path root) override;

private:
    std::shared_ptr<platform::Shell> shell_;
    EventHub events_;
    mutable std::mutex mu_;
    std::shared_ptr<DbState> db_;
    std::shared_ptr<CaptureState> capture_;
    StoragePaths paths_;
    TaskPool tasks_;  // last: its threads stop first
};

class AppHandle {
public:
    AppHandle() = default;
    AppHandle(std::shared_ptr<AppContext> ctx, std::string window = "main")
        : ctx_(std::move(ctx)), window_(std::move(window)) {}

    AppContext& ctx() const { return *ctx_; }
    AppContext* operator->() const { return ctx_.get(); }
    const std::shared_ptr<AppContext>& shared() const { return ctx_; }
    // Label of the window the call came from.
    const std::string& window() const { return window_; }

private:
    std::shared_ptr<AppContext> ctx_;
    std::string window_;
};

}  // namespace lumora::app
