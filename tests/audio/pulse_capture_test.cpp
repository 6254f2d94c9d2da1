// Native capture on a real PulseAudio daemon (scripts/audio-tests.sh): a tone played into the
// null sink arrives as system audio, a tone written into the pipe source as microphone audio,
// each with the level it was played at; the microphone is skipped when the default source is
// a monitor, and a source in a format the capture does not read is skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <thread>

#include "json/codec.hpp"
#include "platform/audio/capture.hpp"
#include "services/capture/audio.hpp"
#include "support/command_harness.hpp"
#include "support/event_log.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

constexpr double kPi = 3.14159265358979323846;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// pactl against the private daemon; its standard output.
std::string pactl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = test::run_program(argv, {{"PULSE_SERVER", env("PULSE_SERVER")}, {"HOME", env("HOME")}}, 10s);
    EXPECT_EQ(r.code, 0) << "pactl " << args.at(0) << ": " << r.err;
    return r.out;
}

// Record streams the server has open ("source outputs").
int recording_streams() {
    const auto out = pactl({"list", "short", "source-outputs"});
    return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
}

bool wait_recording_streams(int want, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (recording_streams() == want) return true;
        std::this_thread::sleep_for(50ms);
    }
    return recording_streams() == want;
}

// Plays `seconds` of a sine of `amplitude` at 440 Hz, the same on both channels, into the sink
// (float, 48 kHz, stereo: the null sink's own format), and waits until it was played.
void play_tone(const std::string& sink, double amplitude, double seconds) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 48000, 2};
    int err = 0;
    pa_simple* s = pa_simple_new(nullptr, "lumora-test", PA_STREAM_PLAYBACK, sink.c_str(), "tone", &spec, nullptr,
                                 nullptr, &err);
    ASSERT_NE(s, nullptr) << pa_strerror(err);
    const auto frames = static_cast<std::size_t>(seconds * 48000);
    std::vector<float> data(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        data[2 * i] = data[2 * i + 1] = static_cast<float>(amplitude * std::sin(2 * kPi * 440 * i / 48000.0));
    EXPECT_EQ(pa_simple_write(s, data.data(), data.size() * sizeof(float), &err), 0) << pa_strerror(err);
    EXPECT_EQ(pa_simple_drain(s, &err), 0) << pa_strerror(err);
    pa_simple_free(s);
}

// Writes one second of a 440 Hz sine of `amplitude` (signed 16-bit, 16 kHz, mono) into the
// pipe source's FIFO.
void write_mic_tone(double amplitude) {
    const int fd = ::open(env("LUMORA_AUDIO_MIC_FIFO").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << "the pipe source does not read its FIFO";
    std::vector<std::int16_t> data(16000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::int16_t>(std::lround(amplitude * 32768 * std::sin(2 * kPi * 440 * i / 16000.0)));
    const auto bytes = data.size() * sizeof(std::int16_t);
    EXPECT_EQ(::write(fd, data.data(), bytes), static_cast<ssize_t>(bytes));
    ::close(fd);
}

struct Chunk {
    std::vector<double> samples;
    std::int64_t rate = 0;
};

Chunk read_chunk(const std::string& payload) {
    EXPECT_EQ(payload.rfind("{\"data\":[", 0), 0u) << payload.substr(0, 40);
    auto v = json::parse(payload);
    EXPECT_TRUE(v.ok());
    Chunk c;
    if (!v.ok()) return c;
    for (const auto& x : v->at("data")) c.samples.push_back(x.get<double>());
    c.rate = v->at("rate").get<std::int64_t>();
    return c;
}

double rms(const std::vector<double>& s) {
    double sum = 0;
    for (double x : s) sum += x * x;
    return s.empty() ? 0 : std::sqrt(sum / static_cast<double>(s.size()));
}

// The loudest chunk's RMS, after checking every chunk's size and rate.
double loudest_chunk(const std::vector<std::string>& payloads, std::int64_t rate, std::size_t threshold) {
    double loudest = 0;
    for (const auto& p : payloads) {
        const auto c = read_chunk(p);
        EXPECT_EQ(c.rate, rate);
        EXPECT_GE(c.samples.size(), threshold);
        loudest = std::max(loudest, rms(c.samples));
    }
    return loudest;
}

// The commands through the dispatcher, with CaptureState managed and the process's audio
// system (PulseAudio, PULSE_SERVER). Every test leaves the daemon's defaults as it found them.
class PulseCaptureTest : public ::testing::Test {
protected:
    PulseCaptureTest() : events_(h_.ctx().events()) { h_.ctx().manage_capture(std::make_shared<CaptureState>()); }

    void TearDown() override {
        EXPECT_EQ(h_.invoke("stop_native_recording").json, "true");
        // The streams stop on a thread of their own; no callback runs once they are gone.
        EXPECT_TRUE(wait_recording_streams(0, 10s));
        pactl({"set-default-sink", "lumora_speakers"});
        pactl({"set-default-source", "lumora_mic"});
        for (const auto& module : loaded_) pactl({"unload-module", module});
    }

    std::string load_module(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"load-module"};
        all.insert(all.end(), args.begin(), args.end());
        auto id = pactl(all);
        while (!id.empty() && id.back() == '\n') id.pop_back();
        loaded_.push_back(id);
        return id;
    }

    test::CommandHarness h_;
    test::EventLog events_;
    std::vector<std::string> loaded_;
};

TEST_F(PulseCaptureTest, TonesArriveAsSystemAndMicrophoneAudioAtTheirLevel) {
    ASSERT_EQ(h_.invoke("start_native_recording", R"({"outputPath":null})").json, "true");
    EXPECT_EQ(recording_streams(), 2);

    write_mic_tone(0.25);
    play_tone("lumora_speakers", 0.5, 1.5);
    ASSERT_TRUE(events_.wait_for("audio_stream_sys", 4, 10s));
    ASSERT_TRUE(events_.wait_for("audio_stream_mic", 3, 10s));

    // A sine of amplitude A, the same on both channels, survives the downmix with RMS A/sqrt(2).
    EXPECT_NEAR(loudest_chunk(events_.named("audio_stream_sys"), 48000, 12000), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(loudest_chunk(events_.named("audio_stream_mic"), 16000, 4000), 0.25 / std::sqrt(2.0), 0.01);
}

TEST_F(PulseCaptureTest, StartWhileCapturingChangesNothingAndStopEndsBothStreams) {
    ASSERT_EQ(h_.invoke("start_native_recording").json, "true");
    ASSERT_EQ(recording_streams(), 2);
    EXPECT_EQ(h_.invoke("start_native_recording").json, "true");
    EXPECT_EQ(recording_streams(), 2);

    EXPECT_EQ(h_.invoke("stop_native_recording").json, "true");
    EXPECT_TRUE(wait_recording_streams(0, 10s));
    events_.clear();
    write_mic_tone(0.25);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(events_.count("audio_stream_mic"), 0u);

    // The next start opens both again.
    ASSERT_EQ(h_.invoke("start_native_recording").json, "true");
    EXPECT_EQ(recording_streams(), 2);
}

TEST_F(PulseCaptureTest, MicrophoneIsSkippedWhenTheDefaultSourceIsAMonitor) {
    pactl({"set-default-source", "lumora_speakers.monitor"});
    ASSERT_EQ(h_.invoke("start_native_recording").json, "true");
    EXPECT_EQ(recording_streams(), 1);

    play_tone("lumora_speakers", 0.5, 0.8);
    ASSERT_TRUE(events_.wait_for("audio_stream_sys", 2, 10s));
    EXPECT_EQ(events_.count("audio_stream_mic"), 0u);
}

TEST_F(PulseCaptureTest, SinkInAnUnreadFormatIsSkippedAndTheMicrophoneStillRuns) {
    load_module({"module-null-sink", "sink_name=lumora_s24", "format=s24le", "rate=48000", "channels=2"});
    pactl({"set-default-sink", "lumora_s24"});
    ASSERT_EQ(h_.invoke("start_native_recording").json, "true");
    EXPECT_EQ(recording_streams(), 1);

    write_mic_tone(0.25);
    play_tone("lumora_s24", 0.5, 0.5);
    ASSERT_TRUE(events_.wait_for("audio_stream_mic", 3, 10s));
    EXPECT_EQ(events_.count("audio_stream_sys"), 0u);
}

// The devices open under both slot locks: a server that never answers must not hold them.
TEST(PulseUnreachableTest, ServerThatNeverAnswersSkipsBothSourcesWithinTheTimeOut) {
    test::TempDir dir("lumora-audio");
    const auto socket_path = (dir.path() / "silent").string();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);  // connections wait in the backlog; nobody answers

    const std::string real = env("PULSE_SERVER");
    ::setenv("PULSE_SERVER", ("unix:" + socket_path).c_str(), 1);
    auto system = audio::make_pulse_system(300ms);
    CaptureState state;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(capture::start_audio_capture(state, *system, [](std::string_view, const std::string&) {}));
    const auto took = std::chrono::steady_clock::now() - started;
    ::setenv("PULSE_SERVER", real.c_str(), 1);
    ::close(fd);

    EXPECT_EQ(state.sys, nullptr);
    EXPECT_EQ(state.mic, nullptr);
    EXPECT_LT(took, 5s);  // two bounded waits of 300 ms, far from a hang
}

}  // namespace
}  // namespace lumora
