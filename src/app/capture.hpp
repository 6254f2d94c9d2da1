// Native audio capture as the running application starts and stops it: the capture service
// (services/capture/audio.hpp) on the process's audio system, with its chunks going out as
// events to every window. start_native_recording and stop_native_recording call these, and so
// does the extension WebSocket's START_AUTO_RECORD.
//
// Both block (opening the devices waits for the audio server; stopping waits for the
// STOP_RECORDING broadcast): call them from the blocking pool, never from an io thread.
// CaptureState is managed only when the database opened; without it both fail with
// Internal "native capture is not available: the database did not open" and do nothing.
#pragma once

#include "app/context.hpp"
#include "core/error.hpp"

namespace lumora::app {

// true; a running capture is left as it is.
AppResult<bool> start_audio_capture(const AppHandle& app);
// Empties both slots (the streams stop on a thread of their own), then sends
// {"type":"STOP_RECORDING"} to every connected extension, also when nothing was capturing; true.
AppResult<bool> stop_audio_capture(const AppHandle& app);

}  // namespace lumora::app
