// The native-messaging framing, both directions: a 4-byte unsigned length in native byte
// order (little-endian here), then exactly that many bytes of UTF-8 JSON. No delimiter.
//
// Reading is written against a plain read function so that it works on a descriptor, and on
// memory in the tests and the fuzz target. Incoming frames are limited to 52,428,800 bytes (a
// length equal to the limit is accepted); the limit is checked before anything is allocated.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace lumora::native_host {

inline constexpr std::uint32_t kMaxIncomingFrame = 52'428'800;

// Reads up to `n` bytes into `buf`: the count read, 0 at the end of input, -1 on an error
// (errno EINTR is retried by the caller).
using ReadFn = std::function<ssize_t(char* buf, std::size_t n)>;

enum class FrameStatus {
    Frame,     // `body` holds one complete frame's bytes
    End,       // end of input or a read error, also in the middle of a frame (the part is dropped)
    TooLarge,  // the announced length exceeds the limit; nothing of the body was read
};

// Reads one frame. On TooLarge, `announced` holds the length read.
FrameStatus read_frame(const ReadFn& read, std::string& body, std::uint32_t* announced = nullptr);

// The length header followed by `json`.
std::string encode_frame(std::string_view json);

}  // namespace lumora::native_host
