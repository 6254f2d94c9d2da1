// The average hash of image files, its text form and the distance rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "services/keyframes/hash.hpp"
#include "support/images.hpp"
#include "support/temp_dir.hpp"

namespace lumora {
namespace {

using keyframes::average_hash_image;
using test::Pixels;

std::uint64_t first_bits(int n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

std::uint64_t hash_of(const std::filesystem::path& file) {
    auto h = average_hash_image(file.string());
    EXPECT_TRUE(h.ok()) << (h.ok() ? "" : h.error().display());
    return h.ok() ? *h : 0xdeadbeef;
}

std::string error_of(const std::filesystem::path& file) {
    auto h = average_hash_image(file.string());
    return h.ok() ? "hashed" : h.error().display();
}

// 8 x 8 grey images are taken as they are, so their hashes follow from the bit rule alone.
TEST(KeyframeHashTest, EightByEightGreyFollowsTheBitRule) {
    test::TempDir dir;
    struct Case {
        const char* name;
        test::Pixels pixels;
        std::uint64_t hash;
    };
    std::vector<Case> cases = {
        {"uniform", test::grey_8x8([](int) { return 100; }), 0},
        {"one bright pixel", test::grey_8x8([](int i) { return i == 5 ? 255 : 0; }), std::uint64_t{1} << 5},
        {"last pixel bright", test::grey_8x8([](int i) { return i == 63 ? 1 : 0; }), std::uint64_t{1} << 63},
        {"first 10 bright", test::grey_8x8([](int i) { return i < 10 ? 255 : 0; }), first_bits(10)},
        {"first 11 bright", test::grey_8x8([](int i) { return i < 11 ? 255 : 0; }), first_bits(11)},
        {"first 12 bright", test::grey_8x8([](int i) { return i < 12 ? 255 : 0; }), first_bits(12)},
        {"left half", test::grey_8x8([](int i) { return i % 8 < 4 ? 200 : 50; }), 0x0F0F0F0F0F0F0F0Full},
        {"top half", test::grey_8x8([](int i) { return i < 32 ? 180 : 20; }), 0x00000000FFFFFFFFull},
        // Exactly at the mean is not above it: 0 and 2 around a mean of 1.
        {"at the mean", test::grey_8x8([](int i) { return i < 32 ? 1 : (i < 48 ? 0 : 2); }), 0xFFFF000000000000ull},
    };
    for (auto& c : cases) {
        const auto file = dir / (std::string(c.name) + ".png");
        test::write_png(file, c.pixels);
        EXPECT_EQ(hash_of(file), c.hash) << c.name;
    }
    // Ten and eleven bits apart: below and at the scene-change distance.
    EXPECT_FALSE(keyframes::is_scene_change(keyframes::hamming_distance(first_bits(10), 0)));
    EXPECT_TRUE(keyframes::is_scene_change(keyframes::hamming_distance(first_bits(11), 0)));
    EXPECT_EQ(keyframes::hamming_distance(~std::uint64_t{0}, 0), 64u);
}

TEST(KeyframeHashTest, SizesColoursAndFormats) {
    test::TempDir dir;
    // 1 x 1: all 64 values equal.
    test::write_png(dir / "dot.png", Pixels(1, 1, 3, 200));
    EXPECT_EQ(hash_of(dir / "dot.png"), 0u);

    // A coarse pattern on a larger, non-square image: top half bright, then left half bright.
    Pixels top(640, 480, 1, 10);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 640; ++x) *top.at(x, y) = 240;
    test::write_png(dir / "top.png", top);
    EXPECT_EQ(hash_of(dir / "top.png"), 0x00000000FFFFFFFFull);
    Pixels left(96, 200, 3, 0);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 48; ++x) std::fill_n(left.at(x, y), 3, 250);
    test::write_png(dir / "left.png", left);
    EXPECT_EQ(hash_of(dir / "left.png"), 0x0F0F0F0F0F0F0F0Full);

    // Colour: Rec. 709 weights in R, G, B order (pure red 54 is above pure blue 18).
    Pixels rgb(8, 8, 3, 0);
    for (int i = 0; i < 64; ++i) {
        auto* px = rgb.at(i % 8, i / 8);
        (i % 8 < 4 ? px[2] : px[0]) = 255;
    }
    test::write_png(dir / "rgb.png", rgb);
    EXPECT_EQ(hash_of(dir / "rgb.png"), 0xF0F0F0F0F0F0F0F0ull);

    // Alpha is dropped, not composited: a fully transparent red pixel still counts as red.
    Pixels rgba(8, 8, 4, 0);
    for (int i = 0; i < 64; ++i) rgba.at(i % 8, i / 8)[3] = 255;
    rgba.at(0, 0)[0] = 255;
    rgba.at(0, 0)[3] = 0;
    test::write_png(dir / "rgba.png", rgba);
    EXPECT_EQ(hash_of(dir / "rgba.png"), 1u);

    // Grey with alpha: the grey channel alone.
    Pixels ga(8, 8, 2, 0);
    for (int i = 0; i < 64; ++i) {
        ga.bytes[2 * i] = i < 11 ? 255 : 0;
        ga.bytes[2 * i + 1] = i < 11 ? 0 : 255;
    }
    test::write_png(dir / "ga.png", ga);
    EXPECT_EQ(hash_of(dir / "ga.png"), first_bits(11));

    // The decoder reads the format from the bytes: a JPEG stored under a ".png" name, and an
    // upper-case extension.
    test::write_jpg(dir / "photo.png", top);
    EXPECT_EQ(hash_of(dir / "photo.png"), 0x00000000FFFFFFFFull);
    test::write_png(dir / "LOUD.PNG", test::grey_8x8([](int i) { return i == 9 ? 9 : 0; }));
    EXPECT_EQ(hash_of(dir / "LOUD.PNG"), std::uint64_t{1} << 9);
}

TEST(KeyframeHashTest, FilesThatDoNotHash) {
    test::TempDir dir;
    const std::string prefix = "Internal error: Failed to open image for hashing: ";

    const auto whole = test::png_bytes(Pixels(64, 64, 3, 90));
    std::ofstream(dir / "cut.png", std::ios::binary) << whole.substr(0, whole.size() / 2);
    const auto cut = error_of(dir / "cut.png");
    EXPECT_TRUE(cut.starts_with(prefix)) << cut;
    EXPECT_GT(cut.size(), prefix.size()) << cut;

    test::write_png(dir / "frame", Pixels(8, 8, 1, 0));
    test::write_png(dir / "frame.webp", Pixels(8, 8, 1, 0));
    std::ofstream(dir / "empty.png").flush();
    // Beyond 50 megapixels, or a side beyond 16384, refused from the header alone.
    test::write_png_header_only(dir / "huge.png", 8000, 8000);
    test::write_png_header_only(dir / "wide.png", 16385, 1);
    test::write_png_header_only(dir / "tall.png", 1, 16385);
    test::write_sparse(dir / "big.png", keyframes::kMaxImageFileBytes + 1);
    std::filesystem::create_directories(dir / "folder.png");

    const std::pair<const char*, std::string> cases[] = {
        {"frame", prefix + "unknown image format"},
        {"frame.webp", prefix + "unknown image format"},
        {"missing.png", prefix + "No such file or directory (os error 2)"},
        {"folder.png", prefix + "Is a directory (os error 21)"},
        {"huge.png", prefix + "the image is larger than 50 megapixels"},
        {"wide.png", prefix + "the image is wider or taller than 16384 pixels"},
        {"tall.png", prefix + "the image is wider or taller than 16384 pixels"},
        {"big.png", prefix + "the file is larger than 20 MiB"},
    };
    for (const auto& [name, text] : cases) EXPECT_EQ(error_of(dir / name), text) << name;
    const auto empty = error_of(dir / "empty.png");
    EXPECT_TRUE(empty.starts_with(prefix) && empty.size() > prefix.size()) << empty;

    // A chunk that claims more bytes than the file holds is refused before the decoder reserves
    // room for them (a few hundred bytes once asked it for 2 GiB).
    auto lying = test::png_bytes(Pixels(8, 8, 1, 0));
    const auto idat = lying.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    lying.replace(idat - 4, 4, std::string("\x40\x00\x00\x00", 4));
    std::ofstream(dir / "lying.png", std::ios::binary) << lying;
    EXPECT_EQ(error_of(dir / "lying.png"), prefix + "a PNG chunk is longer than the file");
    // The same lie in the last chunk header, with nothing after it.
    std::ofstream(dir / "lying-last.png", std::ios::binary) << lying.substr(0, idat + 4);
    EXPECT_EQ(error_of(dir / "lying-last.png"), prefix + "a PNG chunk is longer than the file");

    // Just within the limits, the header check lets a real image through.
    Pixels line(16384, 1, 1, 0);
    for (int x = 0; x < 8192; ++x) line.bytes[static_cast<std::size_t>(x)] = 255;
    test::write_png(dir / "line.png", line);
    EXPECT_EQ(hash_of(dir / "line.png"), 0x0F0F0F0F0F0F0F0Full);
}

TEST(KeyframeHashTest, TextFormAndReader) {
    EXPECT_EQ(keyframes::hash_text(0), "0x0000000000000000");
    EXPECT_EQ(keyframes::hash_text(0xABCDEF), "0x0000000000abcdef");
    EXPECT_EQ(keyframes::hash_text(~std::uint64_t{0}), "0xffffffffffffffff");
    EXPECT_EQ(keyframes::hash_text(0x8000000000000001ull).size(), 18u);

    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"0x00000000000000ff", 255},
        {"0x0x0000000000000001", 1},
        {"0x0x0x1", 1},
        {"0xABCdef", 0xabcdef},
        {"ff", 255},
        {"0xffffffffffffffff", ~std::uint64_t{0}},
        {"0x00000000000000000001", 1},  // leading zeros: still 64 bits
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"0x0x", std::nullopt},
        {"0xzz", std::nullopt},
        {"0X1f", std::nullopt},
        {"0x-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"0x1 ", std::nullopt},
        {"0x10000000000000000", std::nullopt},  // 65 bits
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(keyframes::read_hash_text(text), value) << '"' << text << '"';
    for (std::uint64_t v : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0x0123456789abcdef}, ~std::uint64_t{0}})
        EXPECT_EQ(keyframes::read_hash_text(keyframes::hash_text(v)), v);
}

}  // namespace
}  // namespace lumora
