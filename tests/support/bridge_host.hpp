// The extension bridge's host (services/extension/host.hpp) in memory, over a real database:
// events, window requests, routes and broadcasts recorded; its own blocking pool; frame images
// read below its default root, which is also the root in use.
//
//   test::TempDir dir;
//   test::BridgeTestHost host(dir.path(), test::migrated_pool(dir.path()));
//   extension::Router router(host);
//   router.handle_native_message(message, reply);
//   host.wait_idle();
//   EXPECT_EQ(host.event_names(), ...);
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/task_pool.hpp"
#include "services/extension/router.hpp"

namespace lumora::test {

class BridgeTestHost final : public extension::BridgeHost {
public:
    BridgeTestHost(std::filesystem::path default_root, std::shared_ptr<db::Pool> pool);
    ~BridgeTestHost();

    std::shared_ptr<db::Pool> pool() const override { return pool_; }
    EventSink& events() override { return recorder_; }
    void post(UniqueTask task) override { tasks_.post(std::move(task)); }
    std::filesystem::path default_root() const override { return root_; }
    bool reveal_main_window() override;
    // Counted with the reveals ("present" in presents()).
    bool present_main_window() override;
    void navigate_route(const std::string& route) override;
    bool broadcast_to_extensions(const std::string& text) override;
    AppResult<keyframes::FrameFiles> frame_files(db::Pool& pool) override;
    // Recorded (enqueued()); the job queue itself is tested on its own.
    void enqueue_lecture_intelligence(const std::string& lecture_id) override;

    // Waits until every posted task (and what they posted) has ended.
    void wait_idle() { tasks_.wait_idle(); }

    // Recorded: "name payload" per event, in order; window reveals; routes; broadcasts.
    std::vector<std::string> events_seen() const;
    std::vector<std::string> event_names() const;
    std::vector<std::string> routes() const;
    std::vector<std::string> broadcasts() const;
    int reveals() const;
    int presents() const;
    std::vector<std::string> enqueued() const;

    bool window_exists = true;

private:
    class Recorder final : public EventSink {
    public:
        void emit(std::string_view name, const std::string& payload_json) override;
        mutable std::mutex mu;
        std::vector<std::pair<std::string, std::string>> seen;
    };

    std::filesystem::path root_;
    std::shared_ptr<db::Pool> pool_;
    Recorder recorder_;
    mutable std::mutex mu_;
    int reveals_ = 0;
    int presents_ = 0;
    std::vector<std::string> routes_, broadcasts_, enqueued_;
    TaskPool tasks_{4};
};

// Collects the replies of one channel.
struct ReplyLog {
    extension::ReplyCallback callback();
    std::vector<std::string> texts() const;  // serialised, in order
    std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<records::NativeMessage>> replies = std::make_shared<std::vector<records::NativeMessage>>();
};

}  // namespace lumora::test
