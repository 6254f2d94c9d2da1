/*
 * Forwards the page's capture commands: recording start and stop go to the application's audio
 * capture, while video chunks and key frames go to the capture service, which gets the default
 * storage root.
 */
#include "commands/capture/commands.hpp"

#include "app/capture.hpp"
#include "services/capture/files.hpp"

namespace lumora::commands {
namespace {

// The output path is accepted and has no effect: captured audio goes to the page as events.
AppResult<bool> start_native_recording(const app::AppHandle& app, const std::optional<std::string>&) {
    return app::start_audio_capture(app);
}

AppResult<bool> stop_native_recording(const app::AppHandle& app) { return app::stop_audio_capture(app); }

AppResult<bool> save_video_chunk(const app::AppHandle& app, const args::SaveChunkInput& input) {
    // A failure returns from here as an error, so the page gets true or an error, never false.
    LUMORA_CHECK(capture::save_video_chunk(app->paths().default_root, input.lectureId, input.chunkBase64));
    return true;
}

AppResult<std::string> save_keyframe(const app::AppHandle& app, const args::SaveKeyframeInput& input, DbState& state) {
    // Needs the database as well as the storage root, unlike a video chunk; the service's string
    // is the answer.
    return capture::save_keyframe(*state.pool, app->paths().default_root, input.lectureId, input.timestampMs,
                                  input.imageBase64);
}

const app::Binding kCaptureCommands[] = {
    app::bind<sig::start_native_recording, &start_native_recording>(),
    app::bind<sig::stop_native_recording, &stop_native_recording>(),
    app::bind<sig::save_video_chunk, &save_video_chunk>(),
    app::bind<sig::save_keyframe, &save_keyframe>(),
};

}  // namespace

std::span<const app::Binding> capture_commands() { return kCaptureCommands; }

}  // namespace lumora::commands
