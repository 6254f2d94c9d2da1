/*
 * Turns raw blocks from the default output and input devices into JSON events of mono float
 * samples. Starting opens one device per empty slot and gives its callback a Chunker, which
 * converts, mixes and collects blocks until enough samples are there to emit. Stopping empties the
 * slots and leaves the destruction of the streams to another thread. The slot mutexes guard
 * starting and stopping, while each Chunker has its own mutex for its buffer.
 */
#include "services/capture/audio.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "json/number.hpp"

namespace lumora::capture {
namespace {

// The buffer of one stream and what it needs to turn blocks into events. Shared by the data
// callback (capture thread) only.
class Chunker {
public:
    // Before each append the buffer holds fewer than threshold_ samples, so with twice that
    // reserved a block of up to threshold_ mono samples fits without reallocating on the capture
    // thread.
    Chunker(audio::StreamConfig config, std::string_view event, EmitFn emit)
        : config_(config), threshold_(chunk_threshold(config.sample_rate)), event_(event), emit_(std::move(emit)) {
        buffer_.reserve(2 * threshold_);
    }

    // Conversion works on local data and needs no lock; the append, the check and the emit share
    // one. At 48000 Hz the threshold is 12000, so blocks of 5000 frames bring the buffer to 5000,
    // 10000 and 15000, and the third sends all 15000.
    void on_block(std::span<const std::byte> block) {
        const auto samples = to_f32(config_.format, block);
        auto mono = downmix_to_mono(samples, config_.channels);
        if (mono.empty()) return;
        std::lock_guard lk(mu_);
        buffer_.insert(buffer_.end(), mono.begin(), mono.end());
        if (buffer_.size() < threshold_) return;
        auto payload = audio_chunk_payload(buffer_, config_.sample_rate);
        buffer_.clear();  // keeps its capacity
        emit_(event_, payload);
    }

private:
    audio::StreamConfig config_;
    std::size_t threshold_;
    // A view, not a copy: the name must outlive the stream, as the constants passed by
    // start_audio_capture do.
    std::string_view event_;
    EmitFn emit_;
    std::mutex mu_;
    std::vector<float> buffer_;
};

void on_mic_stream_error(std::string_view message) {
    std::fprintf(stderr, "mic err: %.*s\n", static_cast<int>(message.size()), message.data());
}

std::shared_ptr<AudioStream> open_source(audio::AudioSystem& system, audio::Source source, std::string_view event,
                                         const EmitFn& emit, audio::ErrorCallback on_error) {
    auto device = system.open_default(source);
    if (!device) return nullptr;
    const auto config = device->config();
    if (config.format == audio::SampleFormat::Other) return nullptr;
    // The mutex makes a Chunker neither copyable nor movable, so the callback holds it by shared
    // pointer, which also keeps it alive after this function returns.
    auto chunker = std::make_shared<Chunker>(config, event, emit);
    auto started = device->start([chunker](std::span<const std::byte> block) { chunker->on_block(block); },
                                 std::move(on_error));
    if (!started.ok()) return nullptr;
    return std::make_shared<AudioStream>(std::move(device));
}

template <class T>
T load(const std::byte* p) {
    // A block is plain bytes with no promised alignment for T, so the value is copied out instead
    // of read through a cast pointer.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

bool start_audio_capture(CaptureState& state, audio::AudioSystem& system, const EmitFn& emit) {
    std::lock_guard sys_lock(state.sys_mutex);
    std::lock_guard mic_lock(state.mic_mutex);
    // One filled slot is enough to skip the start. If only the system audio opened, the microphone
    // is not tried again until a stop has emptied both slots.
    if (state.sys || state.mic) return true;
    state.sys = open_source(system, audio::Source::Output, kSystemAudioEvent, emit, [](std::string_view) {});
    state.mic = open_source(system, audio::Source::Input, kMicAudioEvent, emit, &on_mic_stream_error);
    return true;
}

void stop_audio_capture(CaptureState& state) {
    std::shared_ptr<AudioStream> sys, mic;
    {
        // The locks are taken one after the other, never together, so this cannot deadlock with
        // the nested locking in start_audio_capture.
        std::lock_guard lk(state.sys_mutex);
        sys = std::move(state.sys);
    }
    {
        std::lock_guard lk(state.mic_mutex);
        mic = std::move(state.mic);
    }
    if (!sys && !mic) return;
    // The thread owns both streams through its captures, so the caller does not wait for the
    // devices to close. The lambda is mutable because reset changes those captures.
    std::thread([sys = std::move(sys), mic = std::move(mic)]() mutable {
        sys.reset();
        mic.reset();
    }).detach();
}

std::vector<float> to_f32(audio::SampleFormat format, std::span<const std::byte> block) {
    const std::size_t size = audio::sample_bytes(format);
    std::vector<float> out;
    if (size == 0) return out;
    // Integer division drops an incomplete last sample: 7 bytes of 16-bit audio give 3 samples.
    const std::size_t n = block.size() / size;
    out.resize(n);
    const std::byte* p = block.data();
    switch (format) {
        case audio::SampleFormat::I16:
            // Dividing by 32768 maps -32768 to exactly -1.0 and keeps 32767 just below 1.0.
            for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(load<std::int16_t>(p + 2 * i)) / 32768.0f;
            break;
        case audio::SampleFormat::U16:
            for (std::size_t i = 0; i < n; ++i)
                out[i] = (static_cast<float>(load<std::uint16_t>(p + 2 * i)) - 32768.0f) / 32768.0f;
            break;
        case audio::SampleFormat::F32:
            std::memcpy(out.data(), p, n * sizeof(float));
            break;
        case audio::SampleFormat::Other:
            break;
    }
    return out;
}

std::vector<float> downmix_to_mono(std::span<const float> samples, std::uint16_t channels) {
    if (samples.empty() || channels == 0) return {};
    if (channels == 1) return {samples.begin(), samples.end()};
    // Only whole frames count: the samples 0.5, -0.25, 1.0 with 2 channels make one frame, (0.5 -
    // 0.25) / 2 = 0.125, and the 1.0 is dropped.
    const std::size_t frames = samples.size() / channels;
    std::vector<float> out(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c) sum += samples[f * channels + c];
        out[f] = sum / static_cast<float>(channels);
    }
    return out;
}

std::size_t chunk_threshold(std::uint32_t sample_rate) {
    // A quarter of a second of audio, with a floor that takes over below 16000 Hz: 44100 gives
    // 11025, while 8000 would give 2000 and is raised to 4000.
    const std::size_t quarter = sample_rate / 4;
    return quarter > 4000 ? quarter : 4000;
}

std::string audio_chunk_payload(std::span<const float> samples, std::uint32_t sample_rate) {
    std::string out;
    out.reserve(samples.size() * 12 + 32);
    out += "{\"data\":[";
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (i) out += ',';
        // JSON has no notation for NaN or infinity; null keeps the array valid and the later
        // samples at their positions.
        if (std::isfinite(samples[i]))
            json::append_f32(out, samples[i]);
        else
            out += "null";
    }
    out += "],\"rate\":";
    json::append_u64(out, sample_rate);
    out += '}';
    return out;
}

}  // namespace lumora::capture
