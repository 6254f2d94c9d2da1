// Capture of the machine's own audio: the default input device (the microphone) and the
// monitor of the default output device (everything the machine plays). The program uses
// PulseAudio (also what PipeWire's pulse server speaks); tests use the fake below.
//
//   auto system = audio::system();                          // the process's audio system
//   auto device = system->open_default(audio::Source::Output);
//   if (device && device->config().format != audio::SampleFormat::Other)
//       device->start([](std::span<const std::byte> block) { ... }, [](std::string_view) {});
//   device.reset();                                          // stops the capture
//
// A CaptureDevice is one opened device with its own connection and its own capture thread; it
// records in the device's own sample format, rate and channel map, so no conversion happens on
// the way. The data callback runs on that capture thread with each block of interleaved
// samples; it must not block for long and must not destroy the device. Destroying the device
// stops the capture and ends the thread: after the destructor returns no callback runs. (A
// device destroyed on its own capture thread hands the shutdown to a thread of its own.)
//
// open_default answers null, without a message, when there is no such device, when the audio
// server cannot be reached or answers nothing within the system's time-out, or, for the
// microphone, when the default input is itself the monitor of an output device (its sound
// would be the system audio a second time).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace lumora::audio {

enum class Source { Output, Input };

// Samples in native byte order. Other: any format the capture does not read (8-bit, 24-bit,
// 32-bit integer, A-law, µ-law, foreign byte order, …).
enum class SampleFormat { I16, U16, F32, Other };

// Bytes of one sample (0 for Other).
constexpr std::size_t sample_bytes(SampleFormat f) { return f == SampleFormat::F32 ? 4 : f == SampleFormat::Other ? 0 : 2; }

struct StreamConfig {
    SampleFormat format = SampleFormat::Other;
    std::uint32_t sample_rate = 0;  // Hz
    std::uint16_t channels = 0;
    bool operator==(const StreamConfig&) const = default;
};

// One block of interleaved samples in the device's format (not necessarily aligned).
using DataCallback = std::function<void(std::span<const std::byte> block)>;
// An error the audio server reported for a running capture (the server's own text).
using ErrorCallback = std::function<void(std::string_view message)>;

class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    // The device's own stream configuration, as opened.
    virtual const StreamConfig& config() const = 0;
    // Starts recording; once. The failure text is the audio server's.
    virtual Result<void, std::string> start(DataCallback on_data, ErrorCallback on_error) = 0;
};

class AudioSystem {
public:
    virtual ~AudioSystem() = default;
    // The default device of `source`, opened but not yet recording; null: none (see above).
    // Blocks until the server answered or the time-out passed; call it from the blocking pool.
    virtual std::unique_ptr<CaptureDevice> open_default(Source source) = 0;
};

// PulseAudio through libpulse's threaded main loop: one main loop, context and record stream
// per device. The server is the one libpulse finds (PULSE_SERVER, then the user's own); it is
// never spawned. `timeout` bounds each wait for the server (connection, queries, stream start).
std::shared_ptr<AudioSystem> make_pulse_system(std::chrono::milliseconds timeout = std::chrono::seconds(5));

// A fake for tests: devices as configured, blocks fed by the test on its own thread.
class FakeAudioSystem final : public AudioSystem {
public:
    FakeAudioSystem();
    std::unique_ptr<CaptureDevice> open_default(Source source) override;

    // The default device of `source` (nothing: there is none).
    void set_device(Source source, std::optional<StreamConfig> config);
    // While set, start() of that source's devices fails with this text.
    void fail_start(Source source, std::optional<std::string> text);

    // Calls the data / error callback of the running capture of `source`; false when none runs.
    bool feed(Source source, std::span<const std::byte> block);
    bool report_error(Source source, std::string_view message);
    // Devices of `source` opened so far, and those running now (started and not destroyed).
    int opened(Source source) const;
    int running(Source source) const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// The process's audio system: PulseAudio unless a test replaced it.
std::shared_ptr<AudioSystem> system();
// Replaces the process's audio system (tests); null goes back to PulseAudio.
void set_system(std::shared_ptr<AudioSystem> replacement);

}  // namespace lumora::audio
