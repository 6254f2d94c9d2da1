/*
 * Guards the database state, the capture state and the storage paths with one mutex. The getters
 * return copies, so a caller can go on using what it got after another thread has replaced the
 * member.
 */
#include "app/context.hpp"

#include "services/storage/destinations.hpp"

namespace lumora::app {

AppContext::AppContext(std::shared_ptr<platform::Shell> shell, StoragePaths paths, std::size_t min_threads)
    : shell_(std::move(shell)), paths_(std::move(paths)), tasks_(min_threads) {}

// The body runs before any member is destroyed, so the storage service is still handed a whole
// context.
AppContext::~AppContext() { storage::forget_destination_policy(*this); }

std::shared_ptr<DbState> AppContext::db() const {
    std::lock_guard lock(mu_);
    return db_;
}

void AppContext::manage_db(std::shared_ptr<DbState> state) {
    std::lock_guard lock(mu_);
    db_ = std::move(state);
}

std::shared_ptr<CaptureState> AppContext::capture() const {
    std::lock_guard lock(mu_);
    return capture_;
}

void AppContext::manage_capture(std::shared_ptr<CaptureState> state) {
    std::lock_guard lock(mu_);
    capture_ = std::move(state);
}

StoragePaths AppContext::paths() const {
    std::lock_guard lock(mu_);
    return paths_;
}

void AppContext::set_paths(StoragePaths paths) {
    std::lock_guard lock(mu_);
    paths_ = std::move(paths);
}

// Replaces the root alone; copies from `paths()` taken earlier keep the old one.
void AppContext::set_storage_root(std::filesystem::path root) {
    std::lock_guard lock(mu_);
    paths_.root = std::move(root);
}

}  // namespace lumora::app
