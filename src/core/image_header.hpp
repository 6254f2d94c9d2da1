// Image dimensions read from a PNG or JPEG header, without decoding: the check that outside
// images pass before anything decodes them (a small file can announce a huge picture).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumora::image {

struct Dimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Largest side and pixel count an outside image may announce.
inline constexpr std::uint32_t kMaxSide = 16384;
inline constexpr std::uint64_t kMaxPixels = 50'000'000;

// From the PNG IHDR chunk or the first JPEG start-of-frame segment; none for anything else or
// a header cut short.
std::optional<Dimensions> read_dimensions(std::string_view bytes);

// A PNG or JPEG whose announced size is not zero and within the limits above.
bool acceptable_for_decoding(std::string_view bytes);

}  // namespace lumora::image
