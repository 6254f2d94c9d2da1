// The extension bridge's host (services/extension/host.hpp) without a database or windows, for
// the extension servers' tests: events recorded, its own blocking pool, a default root. The
// servers never reach the key-frame selection (it needs a database).
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/task_pool.hpp"
#include "services/extension/host.hpp"

namespace lumora::test {

class MemoryBridgeHost final : public extension::BridgeHost {
public:
    explicit MemoryBridgeHost(std::filesystem::path default_root) : root_(std::move(default_root)) {}
    ~MemoryBridgeHost() { tasks_.wait_idle(); }

    std::shared_ptr<db::Pool> pool() const override { return nullptr; }
    EventSink& events() override { return recorder_; }
    void post(UniqueTask task) override { tasks_.post(std::move(task)); }
    std::filesystem::path default_root() const override { return root_; }
    bool reveal_main_window() override { return false; }
    bool present_main_window() override { return false; }
    void enqueue_lecture_intelligence(const std::string&) override {}
    void navigate_route(const std::string&) override {}
    bool broadcast_to_extensions(const std::string&) override { return false; }
    AppResult<keyframes::FrameFiles> frame_files(db::Pool&) override {
        return Err{AppError::internal("no storage roots in this host")};
    }

    void wait_idle() { tasks_.wait_idle(); }
    // "name payload" per event, in order.
    std::vector<std::string> events_seen() const;

private:
    class Recorder final : public EventSink {
    public:
        void emit(std::string_view name, const std::string& payload_json) override;
        mutable std::mutex mu;
        std::vector<std::string> seen;
    };

    std::filesystem::path root_;
    Recorder recorder_;
    TaskPool tasks_{4};
};

}  // namespace lumora::test
