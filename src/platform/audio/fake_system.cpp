/*
 * An in-memory audio system whose captures are fed by hand. The system and the devices it opens
 * share one state block, with a slot per source holding the configuration, the counters and the
 * callbacks of the capture started last. Opening a device copies the configured format, start()
 * puts its callbacks in the slot, and feed() or report_error() calls them on the caller's thread.
 * One mutex guards all of it.
 */
#include <array>
#include <mutex>

#include "platform/audio/capture.hpp"

namespace lumora::audio {

struct FakeAudioSystem::Shared {
    struct PerSource {
        std::optional<StreamConfig> config;
        std::optional<std::string> start_failure;
        int opened = 0;
        int running = 0;
        DataCallback on_data;  // of the running capture
        ErrorCallback on_error;
        // Goes up with each successful start, so a device can tell whether the callbacks in the
        // slot are still its own.
        std::uint64_t generation = 0;  // of the running capture
    };
    mutable std::mutex mu;
    std::array<PerSource, 2> sources;
    PerSource& at(Source s) { return sources[s == Source::Output ? 0 : 1]; }
    const PerSource& at(Source s) const { return sources[s == Source::Output ? 0 : 1]; }
};

FakeAudioSystem::FakeAudioSystem() : shared_(std::make_shared<Shared>()) {}

namespace {

class FakeDevice final : public CaptureDevice {
public:
    // Holding the shared state by shared_ptr lets a device outlive the system that opened it.
    FakeDevice(std::shared_ptr<FakeAudioSystem::Shared> shared, Source source, StreamConfig config)
        : shared_(std::move(shared)), source_(source), config_(config) {}

    ~FakeDevice() override {
        std::lock_guard lk(shared_->mu);
        auto& s = shared_->at(source_);
        // A device that never started, or whose slot a later start took over, must leave the
        // callbacks alone. If A started as generation 1 and B as 2, destroying A keeps B's
        // callbacks.
        if (started_ && s.generation == generation_) {
            --s.running;
            s.on_data = nullptr;
            s.on_error = nullptr;
        }
    }

    const StreamConfig& config() const override { return config_; }

    Result<void, std::string> start(DataCallback on_data, ErrorCallback on_error) override {
        std::lock_guard lk(shared_->mu);
        auto& s = shared_->at(source_);
        // Returns before anything changes, so a failed start leaves an earlier capture's callbacks
        // in place.
        if (s.start_failure) return Err{*s.start_failure};
        s.on_data = std::move(on_data);
        s.on_error = std::move(on_error);
        ++s.running;
        generation_ = ++s.generation;
        started_ = true;
        return {};
    }

private:
    std::shared_ptr<FakeAudioSystem::Shared> shared_;
    Source source_;
    StreamConfig config_;
    bool started_ = false;
    std::uint64_t generation_ = 0;
};

}  // namespace

std::unique_ptr<CaptureDevice> FakeAudioSystem::open_default(Source source) {
    std::lock_guard lk(shared_->mu);
    auto& s = shared_->at(source);
    if (!s.config) return nullptr;
    // Counts successful opens, whether or not the device is ever started.
    ++s.opened;
    return std::make_unique<FakeDevice>(shared_, source, *s.config);
}

void FakeAudioSystem::set_device(Source source, std::optional<StreamConfig> config) {
    std::lock_guard lk(shared_->mu);
    // Affects later opens only; devices already open keep their own copy.
    shared_->at(source).config = config;
}

void FakeAudioSystem::fail_start(Source source, std::optional<std::string> text) {
    std::lock_guard lk(shared_->mu);
    shared_->at(source).start_failure = std::move(text);
}

// The callbacks run under the lock, as a capture thread runs them one at a time; a device
// destroyed meanwhile waits for the block to finish.
bool FakeAudioSystem::feed(Source source, std::span<const std::byte> block) {
    std::lock_guard lk(shared_->mu);
    auto& s = shared_->at(source);
    if (!s.on_data) return false;
    // The mutex is not recursive, so the callback must not call back into this system or destroy a
    // device of it.
    s.on_data(block);
    return true;
}

bool FakeAudioSystem::report_error(Source source, std::string_view message) {
    std::lock_guard lk(shared_->mu);
    auto& s = shared_->at(source);
    if (!s.on_error) return false;
    s.on_error(message);
    return true;
}

int FakeAudioSystem::opened(Source source) const {
    std::lock_guard lk(shared_->mu);
    return shared_->at(source).opened;
}

int FakeAudioSystem::running(Source source) const {
    std::lock_guard lk(shared_->mu);
    return shared_->at(source).running;
}

}  // namespace lumora::audio
