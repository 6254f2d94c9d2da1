/*
 * Stands in for the application behind the extension bridge: posted tasks run on a real pool,
 * while window requests, routes, broadcasts and jobs are only written down. Tasks may record from
 * several threads, so the host's lists and counters share one mutex, and events have another
 * inside the recorder. The getters return copies taken under the lock. A test should wait for the
 * host to be idle before it compares them, or it may see only part of the work.
 */
#include "support/bridge_host.hpp"

#include "database/pool.hpp"

namespace lumora::test {

namespace {

// Gives the keyframe code a storage host with one fixed folder as both default root and root in
// use. Changing the root does nothing, and there is no capture state.
class RootHost final : public storage::StorageHost {
public:
    explicit RootHost(std::filesystem::path root) : root_(std::move(root)) {}
    storage::StoragePaths paths() const override {
        storage::StoragePaths p;
        p.default_root = p.root = root_;
        return p;
    }
    void set_storage_root(std::filesystem::path) override {}
    std::shared_ptr<CaptureState> capture() const override { return nullptr; }

private:
    std::filesystem::path root_;
};

}  // namespace

AppResult<keyframes::FrameFiles> BridgeTestHost::frame_files(db::Pool& pool) {
    return keyframes::frame_files(RootHost(root_), pool);
}

BridgeTestHost::BridgeTestHost(std::filesystem::path default_root, std::shared_ptr<db::Pool> pool)
    : root_(std::move(default_root)), pool_(std::move(pool)) {}

// Tasks may still record into this object, so they are waited for while all its members are alive.
BridgeTestHost::~BridgeTestHost() { tasks_.wait_idle(); }

bool BridgeTestHost::reveal_main_window() {
    std::lock_guard lock(mu_);
    // A test clears window_exists to play a closed window: the call then answers false and counts
    // nothing.
    if (!window_exists) return false;
    ++reveals_;
    return true;
}

bool BridgeTestHost::present_main_window() {
    std::lock_guard lock(mu_);
    if (!window_exists) return false;
    // A counter of its own: presenting the window does not raise reveals().
    ++presents_;
    return true;
}

void BridgeTestHost::enqueue_lecture_intelligence(const std::string& lecture_id) {
    std::lock_guard lock(mu_);
    enqueued_.push_back(lecture_id);
}

std::vector<std::string> BridgeTestHost::enqueued() const {
    std::lock_guard lock(mu_);
    return enqueued_;
}

int BridgeTestHost::presents() const {
    std::lock_guard lock(mu_);
    return presents_;
}

void BridgeTestHost::navigate_route(const std::string& route) {
    std::lock_guard lock(mu_);
    routes_.push_back(route);
}

bool BridgeTestHost::broadcast_to_extensions(const std::string& text) {
    std::lock_guard lock(mu_);
    broadcasts_.push_back(text);
    // Reports success whether or not a test has any extension in play.
    return true;
}

void BridgeTestHost::Recorder::emit(std::string_view name, const std::string& payload_json) {
    std::lock_guard lock(mu);
    seen.emplace_back(std::string(name), payload_json);
}

std::vector<std::string> BridgeTestHost::events_seen() const {
    std::lock_guard lock(recorder_.mu);
    std::vector<std::string> out;
    // An event "saved" with payload {} reads "saved {}".
    for (const auto& [n, p] : recorder_.seen) out.push_back(n + " " + p);
    return out;
}

std::vector<std::string> BridgeTestHost::event_names() const {
    std::lock_guard lock(recorder_.mu);
    std::vector<std::string> out;
    for (const auto& e : recorder_.seen) out.push_back(e.first);
    return out;
}

std::vector<std::string> BridgeTestHost::routes() const {
    std::lock_guard lock(mu_);
    return routes_;
}

std::vector<std::string> BridgeTestHost::broadcasts() const {
    std::lock_guard lock(mu_);
    return broadcasts_;
}

int BridgeTestHost::reveals() const {
    std::lock_guard lock(mu_);
    return reveals_;
}

extension::ReplyCallback ReplyLog::callback() {
    // The callback holds its own shares of the mutex and the list, so a reply that arrives after
    // the ReplyLog is gone still has somewhere to go.
    return [mu = mu, replies = replies](records::NativeMessage m) {
        std::lock_guard lock(*mu);
        replies->push_back(std::move(m));
    };
}

std::vector<std::string> ReplyLog::texts() const {
    std::lock_guard lock(*mu);
    std::vector<std::string> out;
    for (const auto& m : *replies) out.push_back(records::serialize_native_message(m));
    return out;
}

}  // namespace lumora::test
