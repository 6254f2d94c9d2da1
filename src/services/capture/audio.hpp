// Native audio capture: the machine's microphone and the sound it plays, each turned into mono
// 32-bit float samples and handed to the front end in chunks, as events, while it runs. Nothing
// is written to a file.
//
//   Starting (start_audio_capture): under both slot locks (system audio first, then the
//   microphone, as CaptureState says), and only when both slots are empty: open the default
//   output's monitor into `sys`, then the default input into `mic`. A source that is missing,
//   unreachable, in an unsupported format (see to_f32) or that does not start is skipped
//   without a message; the other is still tried. The locks are held while the devices open
//   (each wait for the audio server is bounded), so starts and stops run one after another.
//   Stopping (stop_audio_capture): takes both streams out (each lock held only for that) and
//   destroys them on a new, detached thread, the system audio first.
//
// Per stream, each block the device delivers becomes f32 samples (to_f32), is mixed down to
// mono (downmix_to_mono) and appended to the stream's buffer; once the buffer holds at least
// chunk_threshold(rate) samples they all go out in one event, `audio_stream_sys` or
// `audio_stream_mic`, with the payload {"data":[…],"rate":N}. Blocks are never split and no
// sample is sent twice; samples below the threshold when the stream stops are dropped. The
// event is emitted on the capture thread under the buffer lock: `emit` must not block.
//
// Errors of a running microphone stream print "mic err: {text}" on standard error (the stream
// stays in its slot); those of the system-audio stream are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/capture.hpp"
#include "services/capture/state.hpp"

namespace lumora {

// One open capture stream of CaptureState; destroying it stops the capture.
class AudioStream {
public:
    explicit AudioStream(std::unique_ptr<audio::CaptureDevice> device) : device_(std::move(device)) {}

private:
    std::unique_ptr<audio::CaptureDevice> device_;
};

namespace capture {

inline constexpr std::string_view kSystemAudioEvent = "audio_stream_sys";
inline constexpr std::string_view kMicAudioEvent = "audio_stream_mic";

// Emits one event (name, compact JSON payload) to every window.
using EmitFn = std::function<void(std::string_view name, const std::string& payload_json)>;

// Answers true (also when nothing opened or a capture was already running).
bool start_audio_capture(CaptureState& state, audio::AudioSystem& system, const EmitFn& emit);
// Empties both slots; the streams stop on a thread of their own, which nobody waits for.
void stop_audio_capture(CaptureState& state);

// --- the conversion, step by step ---------------------------------------------------------------
// Signed 16-bit x -> x / 32768; unsigned 16-bit x -> (x - 32768) / 32768; f32 as it is.
// floor(bytes / sample size) samples; empty for SampleFormat::Other.
std::vector<float> to_f32(audio::SampleFormat format, std::span<const std::byte> block);
// Empty for no samples or 0 channels; a copy for 1 channel; otherwise one value per whole frame,
// the frame's samples summed in order into an f32 starting at 0 and divided by the channel
// count. A trailing partial frame is dropped.
std::vector<float> downmix_to_mono(std::span<const float> samples, std::uint16_t channels);
// max(4000, rate / 4), integer division.
std::size_t chunk_threshold(std::uint32_t sample_rate);
// {"data":[samples in their shortest f32 form, null for a non-finite one],"rate":rate}
std::string audio_chunk_payload(std::span<const float> samples, std::uint32_t sample_rate);

}  // namespace capture
}  // namespace lumora
