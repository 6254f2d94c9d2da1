/*
 * Fills 16 bytes from the kernel's random source, stamps the version and variant bits and formats
 * them as hex; a failed read aborts the process.
 */
#include "core/uuid.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

namespace lumora {

std::string new_uuid_v4() {
    std::array<std::uint8_t, 16> b{};
    std::size_t got = 0;
    while (got < b.size()) {
        const ssize_t n = ::getrandom(b.data() + got, b.size() - got, 0);
        if (n < 0) {
            // A signal interrupted the call before it gave any bytes, so `got` still holds.
            if (errno == EINTR) continue;
            std::fputs("getrandom failed; cannot make an id\n", stderr);
            std::abort();
        }
        got += static_cast<std::size_t>(n);
    }
    // Only the high bits are fixed: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF in byte 8.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 0x0F];
    }
    return out;
}

}  // namespace lumora
