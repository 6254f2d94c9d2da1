#include "services/keyframes/hash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

namespace lumora::keyframes {
namespace {

AppError failed(std::string_view why) { return AppError::internal(std::string(kHashFailedPrefix) + std::string(why)); }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

double sinc(double x) {
    if (x == 0.0) return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double lanczos3(double x) {
    if (std::fabs(x) >= 3.0) return 0.0;
    return sinc(x) * sinc(x / 3.0);
}

// The taps of one output sample along an axis of `src` samples reduced to 8.
struct Taps {
    int first = 0;
    std::vector<float> weights;  // for source samples first, first + 1, …
};

std::array<Taps, 8> taps_for(int src) {
    std::array<Taps, 8> out;
    const double ratio = static_cast<double>(src) / 8.0;
    const double scale = std::max(ratio, 1.0);
    const double support = 3.0 * scale;
    for (int o = 0; o < 8; ++o) {
        const double centre = (o + 0.5) * ratio;
        const int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
        const int hi = std::min(src - 1, static_cast<int>(std::ceil(centre + support)));
        std::vector<double> w;
        double sum = 0.0;
        for (int i = lo; i <= hi; ++i) {
            const double v = lanczos3((i + 0.5 - centre) / scale);
            w.push_back(v);
            sum += v;
        }
        auto& t = out[o];
        t.first = lo;
        if (sum == 0.0) {
            // Cannot happen for a non-empty axis (the nearest sample lies within half a step
            // of the centre); the nearest sample keeps the result defined all the same.
            const int nearest = std::clamp(static_cast<int>(centre), lo, hi);
            t.weights.assign(w.size(), 0.0f);
            t.weights[nearest - lo] = 1.0f;
            continue;
        }
        t.weights.reserve(w.size());
        for (double v : w) t.weights.push_back(static_cast<float>(v / sum));
    }
    return out;
}

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// 8 x 8 grey values of a decoded image with `channels` interleaved 8-bit channels.
void grey_8x8(const std::uint8_t* pixels, int width, int height, int channels, std::uint8_t (&grey)[64]) {
    const std::size_t row_len = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    const auto vertical = taps_for(height);
    const auto horizontal = taps_for(width);

    // Vertical pass: every source row, converted once, is added into the output rows whose
    // taps cover it.
    std::vector<float> rows(8 * row_len, 0.0f);
    std::vector<float> src(row_len);
    for (int y = 0; y < height; ++y) {
        bool used = false;
        for (int o = 0; o < 8 && !used; ++o) {
            const auto& t = vertical[o];
            used = y >= t.first && y < t.first + static_cast<int>(t.weights.size());
        }
        if (!used) continue;
        const std::uint8_t* in = pixels + static_cast<std::size_t>(y) * row_len;
        for (std::size_t i = 0; i < row_len; ++i) src[i] = in[i];
        for (int o = 0; o < 8; ++o) {
            const auto& t = vertical[o];
            const int k = y - t.first;
            if (k < 0 || k >= static_cast<int>(t.weights.size())) continue;
            const float w = t.weights[static_cast<std::size_t>(k)];
            if (w == 0.0f) continue;
            float* acc = rows.data() + static_cast<std::size_t>(o) * row_len;
            for (std::size_t i = 0; i < row_len; ++i) acc[i] += w * src[i];
        }
    }

    // Horizontal pass, then the luma of each of the 64 pixels.
    for (int oy = 0; oy < 8; ++oy) {
        const float* row = rows.data() + static_cast<std::size_t>(oy) * row_len;
        for (int ox = 0; ox < 8; ++ox) {
            const auto& t = horizontal[ox];
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const float* px = row + static_cast<std::size_t>(t.first + static_cast<int>(k)) * channels;
                for (int c = 0; c < channels; ++c) acc[c] += t.weights[k] * px[c];
            }
            std::uint8_t value;
            if (channels >= 3) {
                const unsigned r = to_byte(acc[0]), g = to_byte(acc[1]), b = to_byte(acc[2]);
                // Integer weights summing to 10000: a grey pixel keeps its value exactly.
                value = static_cast<std::uint8_t>((2126 * r + 7152 * g + 722 * b) / 10000);
            } else {
                value = to_byte(acc[0]);
            }
            grey[oy * 8 + ox] = value;
        }
    }
}

struct StbFree {
    void operator()(unsigned char* p) const { stbi_image_free(p); }
};

}  // namespace

bool has_image_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const auto slash = name.find_last_of('/');
    if (slash != std::string_view::npos && slash > dot) return false;
    std::string ext;
    for (char c : name.substr(dot + 1)) ext.push_back(ascii_lower(c));
    static constexpr std::string_view kKnown[] = {"png", "jpg", "jpeg", "jpe", "jfif", "bmp", "gif",
                                                  "tga", "psd", "hdr", "pic", "pnm", "ppm", "pgm"};
    return std::find(std::begin(kKnown), std::end(kKnown), ext) != std::end(kKnown);
}

std::uint64_t hash_of_grey(const std::uint8_t (&grey)[64]) {
    double sum = 0.0;
    for (std::uint8_t v : grey) sum += v;
    const double mean = sum * (1.0 / 64.0);
    std::uint64_t hash = 0;
    for (int i = 0; i < 64; ++i)
        if (grey[i] > mean) hash |= std::uint64_t{1} << i;
    return hash;
}

namespace {

// Whether every chunk of a PNG fits in the bytes at hand. The decoder grows its buffer for the
// compressed data by the length a chunk declares before it reads the chunk, so one lying length
// would reserve gigabytes for a file of a few hundred bytes; such a file is refused first.
bool png_chunks_fit(std::string_view bytes) {
    static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    if (!bytes.starts_with(kSignature)) return true;  // not a PNG: nothing to check here
    std::size_t at = kSignature.size();
    // Each chunk: a 4-byte length, a 4-byte type, the data, a 4-byte check sum. The decoder
    // reserves room as soon as it has read the length and the type.
    while (bytes.size() - at >= 8) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        const std::uint64_t length = (std::uint64_t{p[0]} << 24) | (std::uint64_t{p[1]} << 16) |
                                     (std::uint64_t{p[2]} << 8) | std::uint64_t{p[3]};
        if (length > bytes.size() - at - 8) return false;
        if (std::string_view(bytes.data() + at + 4, 4) == "IEND") return true;
        const std::uint64_t next = at + 12 + length;
        if (next >= bytes.size()) return true;  // the check sum is cut: the decoder reports it
        at = static_cast<std::size_t>(next);
    }
    return true;  // too short for a chunk header: the decoder reports the truncation
}

}  // namespace

AppResult<std::uint64_t> average_hash_bytes(std::string_view bytes, std::string_view name) {
    if (!has_image_extension(name)) return Err{failed("unknown image format")};
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return Err{failed("the file is larger than 20 MiB")};
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int len = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, len, &width, &height, &channels)) {
        const char* why = stbi_failure_reason();
        return Err{failed(why ? why : "the image could not be decoded")};
    }
    if (width > kMaxImageSide || height > kMaxImageSide)
        return Err{failed("the image is wider or taller than 16384 pixels")};
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxImagePixels)
        return Err{failed("the image is larger than 50 megapixels")};
    if (!png_chunks_fit(bytes)) return Err{failed("a PNG chunk is longer than the file")};
    std::unique_ptr<unsigned char, StbFree> pixels(stbi_load_from_memory(data, len, &width, &height, &channels, 0));
    if (!pixels) {
        const char* why = stbi_failure_reason();
        return Err{failed(why ? why : "the image could not be decoded")};
    }
    // The decoder reads the header again; the pixels must agree with what was checked.
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide || channels < 1 || channels > 4)
        return Err{failed("the image could not be decoded")};
    std::uint8_t grey[64];
    grey_8x8(pixels.get(), width, height, channels, grey);
    return hash_of_grey(grey);
}

AppResult<std::uint64_t> average_hash_image(const std::string& path) {
    auto os_error = [](int err) { return failed(AppError::io_errno(err).message()); };
    if (path.find('\0') != std::string::npos) return Err{os_error(ENOENT)};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Err{os_error(errno)};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Err{os_error(errno)};
    if (S_ISDIR(st.st_mode)) return Err{os_error(EISDIR)};
    if (!S_ISREG(st.st_mode)) return Err{failed("not a regular file")};
    if (static_cast<std::uint64_t>(st.st_size) > kMaxImageFileBytes) return Err{failed("the file is larger than 20 MiB")};
    std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t held = 0;
    while (held < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + held, bytes.size() - held);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err{os_error(errno)};
        }
        if (n == 0) break;
        held += static_cast<std::size_t>(n);
        if (held > kMaxImageFileBytes) return Err{failed("the file is larger than 20 MiB")};  // it grew
        if (held == bytes.size()) bytes.resize(std::min<std::size_t>(bytes.size() * 2, kMaxImageFileBytes + 1));
    }
    bytes.resize(held);
    return average_hash_bytes(bytes, path);
}

std::string hash_text(std::uint64_t hash) {
    char buf[19];
    std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(hash));
    return std::string(buf, 18);
}

std::optional<std::uint64_t> read_hash_text(std::string_view text) {
    while (text.starts_with("0x")) text.remove_prefix(2);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace lumora::keyframes
