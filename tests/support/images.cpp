/*
 * Builds image files for tests, some with real pixels and some with little more than a header.
 * Pixels go through the stb encoders, while put_u32 helps to assemble a bare PNG by hand and
 * write_sparse sets a length without writing data. Missing folders are made before a file is
 * opened.
 */
#include "support/images.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <stb/stb_image_write.h>

#include <fstream>
#include <stdexcept>

namespace lumora::test {
namespace fs = std::filesystem;

namespace {

void make_parent(const fs::path& file) {
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
}

// PNG stores integers with the highest byte first: 13 becomes 00 00 00 0D.
void put_u32(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

void write_bytes(const fs::path& file, const std::string& bytes) {
    make_parent(file);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

std::string png_bytes(const Pixels& p) {
    std::string out;
    // The encoder takes a plain function pointer, so the lambda captures nothing and reaches the
    // string through context.
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    };
    if (!stbi_write_png_to_func(append, &out, p.width, p.height, p.channels, p.bytes.data(), p.width * p.channels))
        throw std::runtime_error("cannot encode a PNG");
    return out;
}

void write_png(const fs::path& file, const Pixels& p) { write_bytes(file, png_bytes(p)); }

void write_jpg(const fs::path& file, const Pixels& p, int quality) {
    make_parent(file);
    if (!stbi_write_jpg(file.c_str(), p.width, p.height, p.channels, p.bytes.data(), quality))
        throw std::runtime_error("cannot write " + file.string());
}

void write_png_header_only(const fs::path& file, std::uint32_t width, std::uint32_t height) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    // Length of the IHDR data: 4 bytes of width, 4 of height and the 5 below.
    put_u32(out, 13);
    out += "IHDR";
    put_u32(out, width);
    put_u32(out, height);
    // The explicit 5 matters: without it the string would end at the first zero byte.
    out += std::string("\x08\x00\x00\x00\x00", 5);  // 8 bits, grey, deflate, no filter, no interlace
    put_u32(out, 0);                                  // CRC (not checked by the decoder)
    put_u32(out, 0);
    out += "IDAT";
    put_u32(out, 0);
    write_bytes(file, out);
}

void write_sparse(const fs::path& file, std::uint64_t size) {
    make_parent(file);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + file.string());
    // The result is kept so that the descriptor is closed before the throw.
    const bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot size " + file.string());
}

}  // namespace lumora::test
