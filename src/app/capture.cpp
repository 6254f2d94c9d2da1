/*
 * Connects the application context to the capture service: both calls need the managed capture
 * state, and chunks travel back as events through a callback.
 */
#include "app/capture.hpp"

#include "platform/audio/capture.hpp"
#include "services/capture/audio.hpp"
#include "services/extension/broadcast.hpp"

namespace lumora::app {
namespace {

AppError no_capture_state() { return AppError::internal("native capture is not available: the database did not open"); }

// The stream outlives no context: it holds the context weakly and drops events once it is gone.
capture::EmitFn emitter(const AppHandle& app) {
    // Each event locks the context just while it emits, so a running stream can't keep the context
    // alive.
    return [weak = std::weak_ptr<AppContext>(app.shared())](std::string_view name, const std::string& payload) {
        if (auto ctx = weak.lock()) ctx->events().emit(name, payload);
    };
}

}  // namespace

AppResult<bool> start_audio_capture(const AppHandle& app) {
    auto state = app->capture();
    if (!state) return Err{no_capture_state()};
    return capture::start_audio_capture(*state, *audio::system(), emitter(app));
}

AppResult<bool> stop_audio_capture(const AppHandle& app) {
    auto state = app->capture();
    if (!state) return Err{no_capture_state()};
    // Capture is stopped before the broadcast, whose result is ignored: stopping succeeds even if
    // no extension hears it.
    capture::stop_audio_capture(*state);
    (void)extension::broadcast_to_extensions(R"({"type":"STOP_RECORDING"})");
    return true;
}

}  // namespace lumora::app
