/*
 * Reads the announced size straight from the header bytes, so no picture data is decoded.
 * read_dimensions picks the format by its leading bytes and hands over to png, which reads fixed
 * offsets, or to jpeg, which walks the marker segments until it meets a frame header.
 * acceptable_for_decoding then applies the limits, and a header that yields no dimensions counts
 * as a refusal.
 */
#include "core/image_header.hpp"

namespace lumora::image {
namespace {

std::uint32_t be16(std::string_view b, std::size_t i) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])) << 8) |
           static_cast<unsigned char>(b[i + 1]);
}

std::uint32_t be32(std::string_view b, std::size_t i) { return (be16(b, i) << 16) | be16(b, i + 2); }

std::optional<Dimensions> png(std::string_view b) {
    // Signature, then the IHDR chunk: length 13, "IHDR", width, height.
    if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
    return Dimensions{be32(b, 16), be32(b, 20)};
}

// 0xC4, 0xC8 and 0xCC lie inside the frame range but mark a Huffman table, a reserved segment and
// arithmetic-coding conditioning, none of which holds a size.
bool is_start_of_frame(unsigned char m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

std::optional<Dimensions> jpeg(std::string_view b) {
    std::size_t i = 2;
    while (i + 4 <= b.size()) {
        if (static_cast<unsigned char>(b[i]) != 0xFF) return std::nullopt;
        const auto marker = static_cast<unsigned char>(b[i + 1]);
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            i += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // end, or scan data before a frame
        const std::uint32_t length = be16(b, i + 2);
        if (length < 2) return std::nullopt;
        if (is_start_of_frame(marker)) {
            if (length < 7 || i + 9 > b.size()) return std::nullopt;
            // After the marker and length come one precision byte, then height before width: with
            // i = 2, height is at 7 and width at 9.
            return Dimensions{be16(b, i + 7), be16(b, i + 5)};
        }
        // The length counts its own two bytes but not the marker: at i = 2 with length 16, the
        // next marker is at 20.
        i += 2 + length;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Dimensions> read_dimensions(std::string_view b) {
    static constexpr std::string_view kPng("\x89PNG\r\n\x1a\n", 8);
    if (b.starts_with(kPng)) return png(b);
    if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8)
        return jpeg(b);
    return std::nullopt;
}

bool acceptable_for_decoding(std::string_view bytes) {
    const auto d = read_dimensions(bytes);
    if (!d || d->width == 0 || d->height == 0) return false;
    if (d->width > kMaxSide || d->height > kMaxSide) return false;
    return static_cast<std::uint64_t>(d->width) * d->height <= kMaxPixels;
}

}  // namespace lumora::image
