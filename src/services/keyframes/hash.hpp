// The 64-bit average hash of a frame image, its text form, and the distance between two
// hashes: what the key-frame decisions (frame_selector.hpp, scenes.hpp) compare.
//
//   LUMORA_TRY(std::uint64_t h, keyframes::average_hash_image("/…/Data/screenshots/a.png"));
//   keyframes::hash_text(h);                          // "0x00000000000000ff"
//   keyframes::read_hash_text("0x0x00ff");            // 255
//   keyframes::is_scene_change(keyframes::hamming_distance(h, previous));
//
// The hash: the image decoded in its own channels (grey, grey+alpha, RGB, RGBA), resized to
// 8 x 8 with a separable Lanczos3 filter (radius 3, widened by the reduction ratio), turned
// into grey with the Rec. 709 luma weights (alpha dropped, never composited); bit i (bit 0
// the least significant) is set when pixel i of the 8 x 8 image, row-major from the top left,
// is strictly above the mean of the 64 values. A single-colour image hashes to 0.
//
// Images come from outside (extension snapshots, files a page names): at most kMaxImageFileBytes
// are read, and the header is checked before any pixel memory is taken. Pure functions; safe
// on any thread.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"

namespace lumora::keyframes {

inline constexpr std::uint64_t kMaxImageFileBytes = 20u << 20;  // 20 MiB
inline constexpr std::uint64_t kMaxImagePixels = 50'000'000;
inline constexpr int kMaxImageSide = 16'384;

// Two hashes that differ in at least this many bits show different scenes.
inline constexpr unsigned kSceneChangeDistance = 11;

inline constexpr std::string_view kHashFailedPrefix = "Failed to open image for hashing: ";

// The average hash of the image file at `path`. Errors (Internal, kHashFailedPrefix + why):
// the system's text for a file that cannot be read, "the file is larger than 20 MiB",
// "unknown image format" for a name without a decodable extension, the decoder's reason
// ("corrupt JPEG", …), "the image is larger than 50 megapixels", "the image is wider or
// taller than 16384 pixels".
AppResult<std::uint64_t> average_hash_image(const std::string& path);

// The same for the bytes of a file named `name` (the name decides only whether the format is
// one the decoder knows: its extension, in any letter case; the format itself is read from
// the bytes). The bytes are not size-capped here.
AppResult<std::uint64_t> average_hash_bytes(std::string_view bytes, std::string_view name);

// Whether `name` ends in the extension of a format the decoder reads (png, jpg, jpeg, jpe,
// jfif, bmp, gif, tga, psd, hdr, pic, pnm, ppm, pgm), in any letter case.
bool has_image_extension(std::string_view name);

// The average hash of 8 x 8 grey values (row-major): the bit rule above.
std::uint64_t hash_of_grey(const std::uint8_t (&grey)[64]);

// "0x" and 16 lower-case hexadecimal digits, most significant first (18 characters).
std::string hash_text(std::uint64_t hash);

// A stored text form read back: every leading "0x" removed, then the rest read as a
// hexadecimal number of at most 64 bits in either letter case. Nothing for an empty rest, any
// other character (signs and blanks too) or a value beyond 64 bits.
std::optional<std::uint64_t> read_hash_text(std::string_view text);

inline unsigned hamming_distance(std::uint64_t a, std::uint64_t b) {
    return static_cast<unsigned>(std::popcount(a ^ b));
}
inline bool is_scene_change(unsigned distance) { return distance >= kSceneChangeDistance; }

}  // namespace lumora::keyframes
