// start_native_recording and stop_native_recording through the dispatcher, on the fake audio
// system: which sources open, the events they send, and what a start, a stop and an error do.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "json/codec.hpp"
#include "platform/audio/capture.hpp"
#include "support/command_harness.hpp"
#include "support/event_log.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using audio::SampleFormat;
using audio::Source;

// Returns the raw bytes of count equal samples in the machine's own byte order, the form that feed
// takes. The count is in samples, not frames, so for a stereo device it must be doubled: 5,000
// frames need 2 * 5000.
template <class T>
std::vector<std::byte> block_of(std::size_t count, T value) {
    std::vector<T> samples(count, value);
    std::vector<std::byte> out(count * sizeof(T));
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

// The samples of an event payload.
std::vector<double> samples_of(const std::string& payload) {
    std::vector<double> out;
    auto v = json::parse(payload);
    // A payload that does not parse is recorded as a failure and gives an empty vector, so the
    // caller's size check fails as well instead of the test crashing. The message shows at most 60
    // characters, since a payload can hold thousands of numbers.
    EXPECT_TRUE(v.ok()) << payload.substr(0, 60);
    if (v.ok())
        for (const auto& x : v->at("data")) out.push_back(x.get<double>());
    return out;
}

// Runs the two recording commands against a fake audio system. The fake is installed through a
// free function, so it has to be set before a start and taken out again at the end. The commands
// also need a CaptureState in the context, which the constructor adds. Tests choose devices,
// start, feed raw blocks, then read the recorded events.
class CaptureCommandsTest : public ::testing::Test {
protected:
    CaptureCommandsTest() : events_(h_.ctx().events()) {
        audio::set_system(fake_);
        h_.ctx().manage_capture(std::make_shared<CaptureState>());
    }
    // This body runs before the members are destroyed, so fake_ still exists while it is being
    // replaced.
    ~CaptureCommandsTest() override { audio::set_system(nullptr); }

    std::string start() { return h_.invoke("start_native_recording", R"({"outputPath":"/ignored.wav"})").json; }
    std::string stop() { return h_.invoke("stop_native_recording").json; }
    // The streams stop on a thread of their own.
    bool stopped(Source s) {
        // Polls every 10 ms for at most 500 rounds, about five seconds, and returns at once if the
        // stream has already ended. The answer to stop() alone does not prove that the stream is
        // down.
        for (int i = 0; i < 500 && fake_->running(s) != 0; ++i) std::this_thread::sleep_for(10ms);
        return fake_->running(s) == 0;
    }

    // Must stay above events_: members are initialised in declaration order, and events_ is built
    // from this harness's context.
    test::CommandHarness h_;
    std::shared_ptr<audio::FakeAudioSystem> fake_ = std::make_shared<audio::FakeAudioSystem>();
    test::EventLog events_;
};

// The threshold is a quarter second of mono samples: 48,000 / 4 = 12,000. It counts samples after
// the channels are mixed, so a stereo block of 960 floats adds 480.
TEST_F(CaptureCommandsTest, StereoFloatDeviceSendsEveryQuarterSecondWithoutSplittingBlocks) {
    fake_->set_device(Source::Output, audio::StreamConfig{SampleFormat::F32, 48000, 2});
    ASSERT_EQ(start(), "true");
    ASSERT_EQ(fake_->running(Source::Output), 1);

    // 10 ms blocks of 480 frames, left 0.5 and right 0.25: 11,520 mono samples stay buffered.
    std::vector<float> frames;
    // Channels are interleaved, left then right, which gives 960 floats per block.
    for (int i = 0; i < 480; ++i) frames.insert(frames.end(), {0.5f, 0.25f});
    std::vector<std::byte> block(frames.size() * sizeof(float));
    std::memcpy(block.data(), frames.data(), block.size());
    for (int i = 0; i < 24; ++i) ASSERT_TRUE(fake_->feed(Source::Output, block));
    EXPECT_EQ(events_.count("audio_stream_sys"), 0u);

    // The 25th block reaches 12,000: all of it goes out, as the mean of both channels.
    fake_->feed(Source::Output, block);
    // Read straight after feed with no waiting, so the event has to be out by the time feed
    // returns.
    auto sent = events_.named("audio_stream_sys");
    ASSERT_EQ(sent.size(), 1u);
    // rfind from position 0 is a prefix test. The raw text is checked here because parsing would
    // hide the order of the keys and the way numbers are written. 0.375 is (0.5 + 0.25) / 2 and
    // exact in binary, so equality is fine.
    EXPECT_EQ(sent[0].rfind("{\"data\":[0.375,", 0), 0u);
    EXPECT_NE(sent[0].find("],\"rate\":48000}"), std::string::npos);
    const auto first = samples_of(sent[0]);
    EXPECT_EQ(first.size(), 12000u);
    EXPECT_EQ(std::count(first.begin(), first.end(), 0.375), 12000);

    // A block that carries the buffer past the threshold is sent whole, after what was waiting.
    for (int i = 0; i < 20; ++i) fake_->feed(Source::Output, block);  // 9,600 waiting
    fake_->feed(Source::Output, block_of<float>(2 * 5000, -0.5f));  // 5,000 more
    sent = events_.named("audio_stream_sys");
    ASSERT_EQ(sent.size(), 2u);
    const auto second = samples_of(sent[1]);
    ASSERT_EQ(second.size(), 14600u);
    // Index 9599 is the last of the 20 * 480 waiting samples and 9600 the first of the new block.
    // This shows that order is kept and that the first event emptied the buffer.
    EXPECT_EQ(second[9599], 0.375);
    EXPECT_EQ(second[9600], -0.5);
    EXPECT_EQ(events_.count("audio_stream_mic"), 0u);  // no input device
}

// At 16,000 Hz a quarter second is 4,000 samples. At 8,000 Hz it would be 2,000, yet nothing goes
// out before 4,000, so that number is also the smallest chunk. Samples are scaled by 32,768: 16384
// becomes 0.5 and -32768 becomes -1.0.
TEST_F(CaptureCommandsTest, SixteenBitMicrophoneAtLowRatesSends4000SampleChunks) {
    for (std::uint32_t rate : {16000u, 8000u}) {
        fake_->set_device(Source::Input, audio::StreamConfig{SampleFormat::I16, rate, 1});
        ASSERT_EQ(start(), "true");
        // Drops the event of the previous rate, so the counts below belong to this pass.
        events_.clear();
        fake_->feed(Source::Input, block_of<std::int16_t>(3999, 16384));
        EXPECT_EQ(events_.count("audio_stream_mic"), 0u) << rate;
        fake_->feed(Source::Input, block_of<std::int16_t>(1, -32768));
        const auto sent = events_.named("audio_stream_mic");
        ASSERT_EQ(sent.size(), 1u) << rate;
        const auto samples = samples_of(sent[0]);
        ASSERT_EQ(samples.size(), 4000u);
        EXPECT_EQ(samples.front(), 0.5);
        EXPECT_EQ(samples.back(), -1.0);
        EXPECT_NE(sent[0].find("\"rate\":" + std::to_string(rate) + "}"), std::string::npos);
        ASSERT_EQ(stop(), "true");
        // The next pass changes the device and starts again, which needs the old stream to be
        // gone.
        ASSERT_TRUE(stopped(Source::Input));
    }
    EXPECT_EQ(events_.count("audio_stream_sys"), 0u);
}

// A source that cannot be used does not fail the command: start answers true even when neither
// source runs.
TEST_F(CaptureCommandsTest, UnreadFormatOrFailedStartSkipsOnlyThatSourceAndTheNextStartTriesAgain) {
    fake_->set_device(Source::Output, audio::StreamConfig{SampleFormat::Other, 48000, 2});
    fake_->set_device(Source::Input, audio::StreamConfig{SampleFormat::I16, 16000, 1});
    fake_->fail_start(Source::Input, "Access denied");
    EXPECT_EQ(start(), "true");
    EXPECT_EQ(fake_->running(Source::Output), 0);
    EXPECT_EQ(fake_->running(Source::Input), 0);

    // Nothing opened, so the state is idle and the next start opens both again.
    fake_->set_device(Source::Output, audio::StreamConfig{SampleFormat::I16, 44100, 2});
    // Clears the failure set above, so the microphone can start this time.
    fake_->fail_start(Source::Input, std::nullopt);
    EXPECT_EQ(start(), "true");
    // The count is 2 after two starts, so opened includes the attempt that was given up on the
    // unread format.
    EXPECT_EQ(fake_->opened(Source::Output), 2);
    EXPECT_EQ(fake_->opened(Source::Input), 2);
    EXPECT_EQ(fake_->running(Source::Output), 1);
    EXPECT_EQ(fake_->running(Source::Input), 1);
}

TEST_F(CaptureCommandsTest, PartialStartStaysPartialUntilStopAndStopDropsWhatWaits) {
    fake_->set_device(Source::Input, audio::StreamConfig{SampleFormat::F32, 48000, 1});
    ASSERT_EQ(start(), "true");
    fake_->set_device(Source::Output, audio::StreamConfig{SampleFormat::F32, 48000, 2});
    EXPECT_EQ(start(), "true");  // one slot is taken: nothing is opened, restarted or replaced
    EXPECT_EQ(fake_->opened(Source::Output), 0);
    EXPECT_EQ(fake_->opened(Source::Input), 1);

    // One sample short of 48,000 / 4 = 12,000, so everything fed is still waiting when stop comes.
    fake_->feed(Source::Input, block_of<float>(11999, 0.1f));
    EXPECT_EQ(stop(), "true");
    EXPECT_TRUE(stopped(Source::Input));
    EXPECT_FALSE(fake_->feed(Source::Input, block_of<float>(10, 0.1f)));
    EXPECT_EQ(events_.count("audio_stream_mic"), 0u);  // the 11,999 waiting samples are never sent

    EXPECT_EQ(start(), "true");
    // The output device was set while the first recording ran; it is picked up only now, after a
    // stop.
    EXPECT_EQ(fake_->running(Source::Output), 1);
    EXPECT_EQ(fake_->running(Source::Input), 1);
}

TEST_F(CaptureCommandsTest, MicrophoneErrorsArePrintedAndKeepTheStreamSystemErrorsAreSilent) {
    fake_->set_device(Source::Output, audio::StreamConfig{SampleFormat::F32, 48000, 2});
    fake_->set_device(Source::Input, audio::StreamConfig{SampleFormat::I16, 16000, 1});
    ASSERT_EQ(start(), "true");
    testing::internal::CaptureStderr();
    fake_->report_error(Source::Input, "Connection terminated");
    // Placed between the two microphone errors, so any text it printed would break the exact
    // comparison below.
    fake_->report_error(Source::Output, "Connection terminated");
    fake_->report_error(Source::Input, "Input/Output error");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mic err: Connection terminated\nmic err: Input/Output error\n");
    EXPECT_EQ(fake_->running(Source::Input), 1);
    // 4,000 samples are a full chunk at 16,000 Hz, so an event proves that the stream still
    // delivers after two errors.
    EXPECT_TRUE(fake_->feed(Source::Input, block_of<std::int16_t>(4000, 0)));
    EXPECT_EQ(events_.count("audio_stream_mic"), 1u);
}

// No device is set here, so start also answers true with nothing to open.
TEST_F(CaptureCommandsTest, StopWhileIdleAnswersTrueAndArgumentsAreChecked) {
    EXPECT_EQ(stop(), "true");
    EXPECT_EQ(h_.invoke("start_native_recording").json, "true");  // outputPath may be missing
    EXPECT_EQ(h_.invoke("start_native_recording", R"({"outputPath":5})").error_text(),
              "invalid args `outputPath` for command `start_native_recording`: invalid type: integer `5`, expected a "
              "string");
}

// Uses a bare harness because the fixture's constructor would add the very state that has to be
// absent.
TEST(CaptureWithoutDatabaseTest, CommandsFailWithoutTheCaptureState) {
    test::CommandHarness h;  // no database, so no CaptureState
    for (const char* command : {"start_native_recording", "stop_native_recording"})
        EXPECT_EQ(h.invoke(command).error_text(),
                  "Internal error: native capture is not available: the database did not open")
            << command;
}

}  // namespace
}  // namespace lumora
