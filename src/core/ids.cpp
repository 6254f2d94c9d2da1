/*
 * Makes random identifiers from the kernel's random source and tests whether given ones fit as
 * names.
 */
#include "core/ids.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <stdexcept>

namespace lumora::ids {

std::string new_uuid_v4() {
    std::uint8_t b[16];
    std::size_t got = 0;
    while (got < sizeof b) {
        // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
        // continues from `got`.
        const ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("getrandom failed");
        }
        got += static_cast<std::size_t>(n);
    }
    // Sets the version nibble to 4 and, in the next line, the top two bits to 10: 0xAB becomes
    // 0x4B, and 0xFF becomes 0xBF.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string s;
    s.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes before these bytes give the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
        s.push_back(hex[b[i] >> 4]);
        s.push_back(hex[b[i] & 0xF]);
    }
    return s;
}

bool is_safe_path_component(std::string_view id) {
    if (id.empty() || id == "." || id == "..") return false;
    for (char c : id)
        if (c == '/' || c == '\0') return false;
    return true;
}

bool is_valid_session_id(std::string_view id) {
    if (id.empty() || id.size() > kMaxSessionIdBytes || id == "." || id == "..") return false;
    for (char ch : id) {
        // Without the cast, UTF-8 bytes from 0x80 up could be negative and fail the control
        // character test.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

}  // namespace lumora::ids
