// The hashes of a chat turn stored with its context bundle: SipHash with both 64-bit keys zero
// over the text's bytes followed by one 0xFF byte, written as an unsigned decimal number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumora::chat {

// SipHash with `c_rounds` compression and `d_rounds` finalisation rounds and the key (k0, k1).
// turn_hash uses 1 and 3; 2 and 4 is the published SipHash-2-4.
std::uint64_t siphash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds) noexcept;

// SipHash-1-3, keys zero, over text + "\xFF", as decimal digits.
std::string turn_hash(std::string_view text);

}  // namespace lumora::chat
