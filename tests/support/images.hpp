// Synthetic image files for the key-frame and OCR tests, written with the same image library
// that decodes them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumora::test {

// Pixels of a w x h image with `channels` interleaved 8-bit channels, row-major.
struct Pixels {
    int width = 0;
    int height = 0;
    int channels = 1;
    std::vector<std::uint8_t> bytes;

    Pixels(int w, int h, int c, std::uint8_t fill = 0)
        : width(w), height(h), channels(c), bytes(static_cast<std::size_t>(w) * h * c, fill) {}
    std::uint8_t* at(int x, int y) { return bytes.data() + (static_cast<std::size_t>(y) * width + x) * channels; }
};

// The files are written whole (creating missing folders); each throws std::runtime_error on failure.
void write_png(const std::filesystem::path& file, const Pixels& pixels);
void write_jpg(const std::filesystem::path& file, const Pixels& pixels, int quality = 95);
std::string png_bytes(const Pixels& pixels);

// A PNG of signature, an IHDR declaring width x height (8-bit grey) and an empty IDAT: enough
// for a header check, and no pixel data to decode.
void write_png_header_only(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height);

// A sparse file of `size` bytes (holes, no disk use).
void write_sparse(const std::filesystem::path& file, std::uint64_t size);

// An 8 x 8 grey image whose pixel i (row-major) is value(i).
template <class F>
Pixels grey_8x8(F value) {
    Pixels p(8, 8, 1);
    for (int i = 0; i < 64; ++i) p.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value(i));
    return p;
}

}  // namespace lumora::test
