/*
 * Cuts a byte stream into length-prefixed frames and builds such frames for sending, keeping no
 * state between calls.
 */
#include "shell/native_host/frames.hpp"

#include <cerrno>
#include <cstring>

namespace lumora::native_host {
namespace {

// false at the end of input or on an error before `n` bytes were read.
bool read_exact(const ReadFn& read, char* buf, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        // A pipe may deliver less than asked: if 1 of 4 bytes arrives, the next call asks for 3 at
        // `buf + 1`.
        const ssize_t got = read(buf + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

FrameStatus read_frame(const ReadFn& read, std::string& body, std::uint32_t* announced) {
    char header[4];
    if (!read_exact(read, header, sizeof header)) return FrameStatus::End;
    std::uint32_t length = 0;
    std::memcpy(&length, header, sizeof length);
    if (announced) *announced = length;
    if (length > kMaxIncomingFrame) return FrameStatus::TooLarge;
    body.assign(length, '\0');
    // A length of 0 needs no read, so an empty frame is returned as Frame with an empty body.
    if (!read_exact(read, body.data(), length)) {
        body.clear();
        return FrameStatus::End;
    }
    return FrameStatus::Frame;
}

std::string encode_frame(std::string_view json) {
    const auto length = static_cast<std::uint32_t>(json.size());
    std::string out(sizeof length, '\0');
    // Five bytes of JSON give a nine-byte frame.
    std::memcpy(out.data(), &length, sizeof length);
    out.append(json);
    return out;
}

}  // namespace lumora::native_host
