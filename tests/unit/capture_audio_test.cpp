// The steps that turn a captured block into an audio event: sample conversion, downmix, the
// chunk threshold and the payload.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "services/capture/audio.hpp"

namespace lumora {
namespace {

using audio::SampleFormat;

// Copies the raw object bytes of the values, so samples come out in the byte order of the host,
// and T has to be trivially copyable.
template <class T>
std::vector<std::byte> bytes_of(std::initializer_list<T> values) {
    std::vector<std::byte> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

TEST(CaptureAudioTest, SampleConversions) {
    // I16 is divided by 32768: the lowest value lands exactly on -1.0, while the highest stops
    // just short of 1.0.
    EXPECT_EQ(capture::to_f32(SampleFormat::I16, bytes_of<std::int16_t>({-32768, 16384, 0, 32767})),
              (std::vector<float>{-1.0f, 0.5f, 0.0f, 32767.0f / 32768.0f}));
    // U16 has its silence at 32768, so 65535 becomes (65535 - 32768) / 32768.
    EXPECT_EQ(capture::to_f32(SampleFormat::U16, bytes_of<std::uint16_t>({0, 32768, 65535})),
              (std::vector<float>{-1.0f, 0.0f, 32767.0f / 32768.0f}));
    // Floats pass through without clamping, so -2.0 stays outside the usual range.
    EXPECT_EQ(capture::to_f32(SampleFormat::F32, bytes_of<float>({0.25f, -2.0f, 1e-30f})),
              (std::vector<float>{0.25f, -2.0f, 1e-30f}));
    EXPECT_TRUE(capture::to_f32(SampleFormat::Other, bytes_of<std::int16_t>({1, 2})).empty());

    // A trailing partial sample is dropped; the block need not be aligned.
    auto odd = bytes_of<std::int16_t>({16384, 16384});
    // Three bytes are left: one whole sample and half of the next.
    odd.pop_back();
    EXPECT_EQ(capture::to_f32(SampleFormat::I16, odd), std::vector<float>{0.5f});
    // The float starts one byte into the buffer, an address from which a plain float load would be
    // misaligned.
    std::vector<std::byte> shifted(1 + sizeof(float));
    const float quarter = 0.25f;
    std::memcpy(shifted.data() + 1, &quarter, sizeof quarter);
    EXPECT_EQ(capture::to_f32(SampleFormat::F32, std::span(shifted).subspan(1)), std::vector<float>{0.25f});
}

TEST(CaptureAudioTest, DownmixAveragesWholeFrames) {
    using V = std::vector<float>;
    EXPECT_EQ(capture::downmix_to_mono(V{1, 2, 3, 4, 5}, 2), (V{1.5f, 3.5f}));  // the fifth sample is dropped
    EXPECT_EQ(capture::downmix_to_mono(V{1, 2, 3, 4, 5, 6}, 3), (V{2.0f, 5.0f}));
    EXPECT_EQ(capture::downmix_to_mono(V{0.1f, -0.2f}, 1), (V{0.1f, -0.2f}));
    EXPECT_EQ(capture::downmix_to_mono(V{1}, 2), V{});
    // Zero channels give an empty result instead of a division by zero.
    EXPECT_EQ(capture::downmix_to_mono(V{1, 2}, 0), V{});
    EXPECT_EQ(capture::downmix_to_mono(V{}, 2), V{});
    // Summed in order into an f32: 1e8 + 1 + (-1e8) is 0 in f32, not 1.
    EXPECT_EQ(capture::downmix_to_mono(V{1e8f, 1.0f, -1e8f}, 3), V{0.0f});
}

TEST(CaptureAudioTest, ChunkThresholdIsAQuarterSecondAndAtLeast4000) {
    // The threshold is the rate divided by 4 in integers, with 4000 as the floor: 16003 / 4 is
    // still 4000, and 16004 / 4 is the first to exceed it.
    const std::pair<std::uint32_t, std::size_t> cases[] = {
        {0, 4000},     {8000, 4000},   {16000, 4000},  {16003, 4000},
        {16004, 4001}, {44100, 11025}, {48000, 12000}, {192000, 48000},
    };
    for (const auto& [rate, threshold] : cases) EXPECT_EQ(capture::chunk_threshold(rate), threshold) << rate;
}

TEST(CaptureAudioTest, PayloadKeepsDataThenRateInShortestFloatForm) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // JSON has no NaN or infinity, so both become null. Whole numbers keep their ".0", and
    // 32767/32768 is cut to the fewest digits that read back as the same float.
    EXPECT_EQ(capture::audio_chunk_payload(std::vector<float>{0.1f, -1.0f, 0.0f, 32767.0f / 32768.0f, nan, -inf}, 48000),
              R"({"data":[0.1,-1.0,0.0,0.9999695,null,null],"rate":48000})");
    EXPECT_EQ(capture::audio_chunk_payload({}, 16000), R"({"data":[],"rate":16000})");
}

}  // namespace
}  // namespace lumora
