// CaptureState: the managed state of native recording: one slot for the microphone stream
// and one for the system-audio stream, each behind its own mutex. Recording starts only
// when both slots are empty.
#pragma once

#include <memory>
#include <mutex>

namespace lumora {

class AudioStream;  // defined by the capture code

struct CaptureState {
    std::mutex mic_mutex;
    std::shared_ptr<AudioStream> mic;  // shared_ptr: AudioStream may stay incomplete here
    std::mutex sys_mutex;
    std::shared_ptr<AudioStream> sys;
};

}  // namespace lumora
